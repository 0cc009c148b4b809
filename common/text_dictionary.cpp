#include "common/text_dictionary.h"

#include "common/owned_string.h"

TextDictionary gTextDictionary;

// Stand-in until the dictionary issue: no file is read.
int32_t TextDictionary::Load(const char*, const char*) { return -1; }

const char* TextDictionary::Translate(const char* key) {
  CopyBounded(buffer_, key ? key : "", sizeof buffer_ - 1);
  return buffer_;
}
