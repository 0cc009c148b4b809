/*
 * Hands out a data file's lines one by one, normalized, until the file or the line bound ends.
 */
#include "vehicle/data_lines.h"

int DataLineReader::Next(ConfigLine& cl) {
  if (line_ >= kMaxLines) {
    capped_ = true;
    return kEnd;
  }
  if (!file_.ReadLine(cl.line, static_cast<int32_t>(ConfigLine::kLineChars))) return kEnd;
  ++line_;
  const int kind = cl.Normalize();
  if (indexKeys_) cl.IndexKeys();
  return kind;
}

// capped_ is kept, so it still tells of an earlier pass.
bool DataLineReader::Rewind() {
  line_ = 0;
  return file_.Rewind();
}
