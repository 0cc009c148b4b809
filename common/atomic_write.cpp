#include "common/atomic_write.h"

#include "common/path_parts.h"
#include "common/trace.h"
#include "platform/fs.h"

namespace {

constexpr const char kTempSuffix[] = ".tmp";

}  // namespace

bool BeginAtomicWrite(const char* target, DataFile& file, std::string& temp, int32_t level) {
  if (!target || !*target) return false;
  char escaped[kEscapedPathBytes];
  bool whole = false;
  EscapePathWhole(target, escaped, sizeof escaped, &whole);
  if (!whole) return false;
  temp = std::string(escaped) + kTempSuffix;
  MakeFileWritable(escaped);
  MakeFileWritable(temp.c_str());
  return file.OpenWrite(temp.c_str(), level, false, true);
}

void AbortAtomicWrite(DataFile& file, const std::string& temp) {
  file.Close();
  if (!temp.empty()) plat::RemoveFile(temp.c_str());
}

bool SealAtomicTemp(DataFile& file) {
  if (!file.IsOpen()) return false;
  if (file.level != 0) {
    // The length on disk is the compressed one; zlib's close reports a failed write.
    const bool closed = file.Close();
    return closed && plat::SyncFile(file.Path());
  }
  // A buffered write that failed earlier leaves nothing for the last flush to
  // report: the length on disk is what tells.
  const bool synced = file.SyncToDisk() && !file.WriteFailed();
  const int64_t length = file.Tell();
  const bool closed = file.Close();
  plat::DirEntry info;
  return synced && closed && length >= 0 && plat::GetFileInfo(file.Path(), info) && !info.is_dir &&
         info.size_bytes == length;
}

bool ReplaceWithTemp(const char* temp, const char* target) {
  if (!temp || !target || !plat::RenameFile(temp, target)) return false;
  // The rename itself lives in the folder's entries.
  if (!plat::SyncFolder(FolderOf(target, kAnySeparator).c_str())) SW_TRACE(1, "Could not flush the folder of %s", target);
  return true;
}

bool CommitAtomicWrite(DataFile& file, const std::string& temp, const char* target) {
  const bool sealed = SealAtomicTemp(file);
  char escaped[kEscapedPathBytes];
  bool whole = false;
  EscapePathWhole(target ? target : "", escaped, sizeof escaped, &whole);
  if (sealed && whole && ReplaceWithTemp(temp.c_str(), escaped)) return true;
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
  if (CopyFileBytes(source, temp.c_str()) && plat::SyncFile(temp.c_str()) && ReplaceWithTemp(temp.c_str(), disk.c_str()))
    return true;
  plat::RemoveFile(temp.c_str());
  return false;
}
