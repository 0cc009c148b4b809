#include "frontend/delete_folder_tree.h"

#include <cstring>
#include <string>
#include <vector>

#include "common/trace.h"
#include "platform/fs.h"

namespace {
constexpr size_t kMaxPath = 1024;
constexpr int kMaxDepth = 64;

bool DeleteLevel(const std::string& folder, int depth) {
  if (depth > kMaxDepth) {
    SW_TRACE(1, "DeleteFolderTree: \"%s\" nests deeper than %d folders", folder.c_str(), kMaxDepth);
    return false;
  }
  // A read-only folder keeps its entries on Linux: it is opened up before emptying.
  plat::SetWritable(folder.c_str());
  std::vector<plat::DirEntry> entries;
  if (!plat::ListDir(folder.c_str(), entries)) return false;
  for (const plat::DirEntry& e : entries) {
    // The resolver reads '\' as a separator: such a name cannot be addressed safely.
    if (e.name.find('\\') != std::string::npos) {
      SW_TRACE(1, "DeleteFolderTree: cannot remove \"%s\" in \"%s\"", e.name.c_str(), folder.c_str());
      return false;
    }
    const std::string path = folder + e.name;
    bool ok;
    if (e.is_link) {
      ok = plat::RemoveFile(path.c_str());
    } else if (e.is_dir) {
      ok = DeleteLevel(path + "\\", depth + 1);
    } else {
      plat::SetWritable(path.c_str());
      ok = plat::RemoveFile(path.c_str());
    }
    if (!ok) return false;
  }
  return plat::RemoveDir(folder.c_str());
}
}  // namespace

bool DeleteFolderTree(const char* folder) {
  if (!folder || !*folder) return false;
  const size_t n = std::strlen(folder);
  if (n >= kMaxPath) return false;
  std::string path(folder, n);
  if (path.back() != '\\' && path.back() != '/') path += '\\';
  // A link given as the folder itself is not walked into either.
  plat::DirEntry top;
  const std::string bare = path.substr(0, path.size() - 1);
  if (!plat::GetFileInfo(bare.c_str(), top) || !top.is_dir) return false;
  if (top.is_link) {
    SW_TRACE(1, "DeleteFolderTree: \"%s\" is a link, not a folder", folder);
    return false;
  }
  return DeleteLevel(path, 0);
}
