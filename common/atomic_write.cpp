#include "common/atomic_write.h"

#include "platform/fs.h"

namespace {

constexpr const char kTempSuffix[] = ".tmp";

}  // namespace

bool BeginAtomicWrite(const char* target, DataFile& file, std::string& temp) {
  if (!target || !*target) return false;
  char escaped[kEscapedPathBytes];
  bool whole = false;
  EscapePathWhole(target, escaped, sizeof escaped, &whole);
  if (!whole) return false;
  temp = std::string(escaped) + kTempSuffix;
  MakeFileWritable(escaped);
  MakeFileWritable(temp.c_str());
  return file.OpenWrite(temp.c_str(), 0, false, true);
}

bool CommitAtomicWrite(DataFile& file, const std::string& temp, const char* target) {
  const bool flushed = file.Flush();
  const bool closed = file.Close();
  char escaped[kEscapedPathBytes];
  bool whole = false;
  EscapePathWhole(target ? target : "", escaped, sizeof escaped, &whole);
  if (flushed && closed && whole && plat::RenameFile(temp.c_str(), escaped)) return true;
  plat::RemoveFile(temp.c_str());
  return false;
}

bool CopyFileAtomic(const char* source, const char* dest) {
  if (!source || !dest || !*dest) return false;
  // The temporary file and the target by the names DataFile gives them.
  const std::string disk = DataFile::DiskName(dest);
  if (disk.empty()) return false;
  const std::string temp = disk + kTempSuffix;
  MakeFileWritable(disk.c_str());
  if (CopyFileBytes(source, temp.c_str()) && plat::RenameFile(temp.c_str(), disk.c_str())) return true;
  plat::RemoveFile(temp.c_str());
  return false;
}
