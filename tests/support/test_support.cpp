/*
 * Gives test programs scratch folders, file and command helpers, and sample trees made by the
 * project's own tools. The tree builders go through RunCommand, find their tools with SourceDir
 * and BinaryDir, and report just success or failure. Entering a ScopedTempDir moves the working
 * folder of the whole process, so nested ones must end in reverse order.
 */
#include "tests/support/test_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/fs.h"

namespace swtest {

namespace {
// The game escapes reserved device names wherever they stand in a path, so a
// random folder name holding one would hide the files below it.
bool HoldsReservedName(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* word : {"con", "prn", "aux", "nul", "com", "lpt"})
    if (name.find(word) != std::string::npos) return true;
  return false;
}
}  // namespace

ScopedTempDir::ScopedTempDir() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "stellwyn-test-XXXXXX").string();
    char* made = mkdtemp(tmpl.data());
    if (!made) continue;
    std::string name = std::filesystem::path(made).filename().string();
    // Only the six characters filled in by mkdtemp are tested. A suffix such as "aCoN1x" holds
    // "con" in lower case, so that folder is removed and another name tried.
    if (HoldsReservedName(name.substr(name.size() - 6))) {
      rmdir(made);
      continue;
    }
    path_ = made;
    return;
  }
  path_ = (std::filesystem::temp_directory_path() / "stellwyn-test-fallback").string();
  std::filesystem::create_directories(path_);
}

ScopedTempDir::~ScopedTempDir() {
  // The old folder is saved only by Enter(), so an empty string means there is nothing to go back
  // to. Leaving comes before the removal, so the process does not stand in a deleted folder.
  if (!old_cwd_.empty()) {
    if (chdir(old_cwd_.c_str()) != 0) std::perror("chdir");
    plat::ClearPathCache();
  }
  // With an error code a failed removal does not throw, which in a destructor would end the
  // program.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void ScopedTempDir::Enter() {
  // Only the first call saves the folder; a second would otherwise record the temporary folder as
  // the way back.
  if (old_cwd_.empty()) old_cwd_ = std::filesystem::current_path().string();
  if (chdir(path_.c_str()) != 0) std::perror("chdir");
  plat::ClearPathCache();
}

bool WriteFile(const std::string& path, const std::string& content) {
  std::error_code ec;
  auto parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  return static_cast<bool>(out);
}

bool ReadFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

int RunCommand(const std::string& command, std::string* output) {
  FILE* p = popen(command.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  // The pipe is read to its end even when no output is wanted, so the command cannot block on a
  // full pipe. Output is appended to what the string already holds.
  while ((n = fread(buf, 1, sizeof buf, p)) > 0)
    if (output) output->append(buf, n);
  int status = pclose(p);
  // A shell ended by a signal has no exit status and gives -1, as a failed popen does.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunPythonCheck(const std::string& script, const std::vector<std::string>& args, std::string* output) {
  // Single quotes pass blanks and $ through unchanged, but an argument must not contain a single
  // quote itself.
  std::string command = "/usr/bin/python3 '" + SourceDir() + "/" + script + "'";
  for (const std::string& a : args) command += " '" + a + "'";
  return RunCommand(command + " 2>&1", output);
}

unsigned TestSeed(unsigned fixed) {
  unsigned seed = fixed;
  // Base 0 accepts prefixes: "0x1F" gives 31 and "010" gives 8.
  if (const char* text = std::getenv("SW_TEST_SEED")) seed = static_cast<unsigned>(std::strtoul(text, nullptr, 0));
  std::printf("seed %u (SW_TEST_SEED overrides)\n", seed);
  return seed;
}

std::string SourceDir() {
  const char* env = std::getenv("SW_SOURCE_DIR");
  return env ? env : SW_SOURCE_DIR;
}
std::string BinaryDir() {
  const char* env = std::getenv("SW_BINARY_DIR");
  return env ? env : SW_BINARY_DIR;
}

bool WriteOval(const std::string& root) {
  // Writing the empty file is what creates the track folder before trackgen runs.
  if (!WriteFile(root + "/Season04/Tracks/Oval/.keep", "")) return false;
  return RunCommand("'" + BinaryDir() + "/tools/trackgen' '" + root + "/Season04/Tracks/Oval' --name Oval --terrain-ini '" +
                    root + "/Season04/Tracks/terrain.ini' >/dev/null") == 0;
}

bool WriteOvalAndCars(const std::string& root) {
  // The typed .veh files come from the sample tree's sources; cargen writes the rest.
  return WriteOval(root) &&
         RunCommand("cd '" + SourceDir() + "/data/sample' && find Season04/Vehicles -name '*.veh' -exec cp --parents {} '" +
                    root + "' ';'") == 0 &&
         RunCommand("'" + BinaryDir() + "/tools/cargen' '" + root + "' >/dev/null") == 0;
}

bool LayOutSampleTree(const std::string& dest) {
  // Both statics are set up on the first call, and the folder lasts until the program ends. A
  // failed build is remembered too, so later calls return false without another try.
  static ScopedTempDir cache;
  static const bool made = RunCommand("bash '" + SourceDir() + "/tools/make-sample.sh' '" + BinaryDir() + "' '" +
                                      cache.path() + "/tree' >/dev/null") == 0;
  return made && RunCommand("mkdir -p '" + dest + "' && cp -R '" + cache.path() + "/tree/.' '" + dest + "'") == 0;
}

size_t CountOccurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  if (what.empty()) return 0;
  // Moving on by one character counts overlaps: "aa" stands twice in "aaa".
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::string HexBytes(const uint8_t* bytes, size_t n) {
  std::string out;
  char pair[4];
  for (size_t i = 0; i < n; ++i) {
    // The longest piece is a blank, two digits and the terminator, which fills the four bytes
    // exactly.
    std::snprintf(pair, sizeof pair, i ? " %02X" : "%02X", bytes[i]);
    out += pair;
  }
  return out;
}

}  // namespace swtest
