// The scene-file tokenizer: one scene text held whole in memory, read line by
// line with the format's own normalisation and key matching.
#pragma once
#include <cstddef>
#include <string>

// File names that data files carry (scene keys, material stage textures) stay
// inside the data tree: relative and without "..". False, with the message
// "File name %s leaves the data folder", otherwise.
bool DataFileNameConfined(const std::string& name);

class VornSceneReader {
 public:
  static constexpr int kContent = 0, kClosing = 1, kBlank = 2, kEnd = 3;
  static constexpr size_t kLineChars = 1023;

  VornSceneReader(const char* text, size_t size) : text_(text), size_(size) {}
  int ReadLine();
  int state() const { return state_; }
  const std::string& line() const { return line_; }
  // Text: the value up to the first comma (upper-cased), and the part after it.
  bool GetText(const char* key, std::string* first, std::string* second = nullptr) const;
  bool GetInts(const char* key, int* a, int* b = nullptr, int* c = nullptr, int* d = nullptr) const;
  bool GetFloats(const char* key, float* a, float* b = nullptr, float* c = nullptr, float* d = nullptr) const;
  bool GetBool(const char* key, bool* value) const;  // "TRUE" is true, any other text false
  // The raw value of a key: `numbers` forces the space-separated pair rule.
  bool MatchKey(const char* key, bool numbers, std::string& value) const;

 private:
  const char* text_;
  size_t size_;
  size_t pos_ = 0;
  int state_ = kBlank;
  std::string line_;
};
