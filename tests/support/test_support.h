// Helpers shared by every test program.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace swtest {

// A fresh folder under the system's temporary folder, removed with its contents
// at the end of the scope. Enter() makes it the working folder until the scope ends
// (and clears the path resolver's cache, which is keyed by relative folders).
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::string& path() const { return path_; }  // no trailing '/'
  std::string Join(const std::string& rel) const { return path_ + "/" + rel; }
  void Enter();

 private:
  std::string path_;
  std::string old_cwd_;
};

// Writes `content` to `path`, creating the parent folders.
bool WriteFile(const std::string& path, const std::string& content);
// Reads a whole file; false when it cannot be read.
bool ReadFile(const std::string& path, std::string& out);
// How often `what` stands in `text` (overlapping places counted).
size_t CountOccurrences(const std::string& text, const std::string& what);
// Runs a command through /bin/sh (test tooling only: gzip, python3, ...). Returns its exit status.
int RunCommand(const std::string& command, std::string* output = nullptr);
// Runs the source tree's `script` (a path under it) with Debian's python3 over
// `args`, each quoted; its exit status, with standard output and error in *output.
int RunPythonCheck(const std::string& script, const std::vector<std::string>& args, std::string* output);
// Bytes as upper-case hex pairs joined by blanks ("40 01 46"), as the tests write
// the bytes Python's struct makes.
std::string HexBytes(const uint8_t* bytes, size_t n);
// The source tree (for fixtures under tests/).
std::string SourceDir();
std::string BinaryDir();
// The seed of a randomized test: `fixed`, or SW_TEST_SEED from the environment when
// set; printed either way, so a failure can be rerun with the same draws.
unsigned TestSeed(unsigned fixed);
// Writes the generated oval (Season04/Tracks/Oval, with the terrain file that gives
// it a height tree) under `root`, as the sample tree has it.
bool WriteOval(const std::string& root);
// The oval and the sample cars (their .veh files and cargen's files) under `root`,
// as the sample tree has them.
bool WriteOvalAndCars(const std::string& root);
// Copies the sample tree of tools/make-sample.sh into `dest`. The tree is laid out
// once per test program (seconds under the sanitizers) and copied for each caller.
bool LayOutSampleTree(const std::string& dest);

}  // namespace swtest
