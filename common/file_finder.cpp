#include "common/file_finder.h"

#include <cstring>
#include <vector>

#include "common/ascii.h"
#include "common/path_parts.h"
#include "common/trace.h"
#include "platform/fs.h"

FileFinder gFileFinder;

struct FileFinder::Record {
  FileFinder* owner = nullptr;
  FileFindData data;
  OwnedString folder;  // below the searched folder, ending in '\'; empty for its own files
};

namespace {

// Deeper folder trees are not searched: a link that points back up would
// otherwise recurse for ever.
constexpr int32_t kMaxSearchDepth = 32;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Windows counts two leading backslashes or a drive colon as absolute; on this
// machine a leading separator is a path from the root as well.
bool IsAbsoluteFolder(const char* folder) {
  return IsSeparator(folder[0]) || std::strchr(folder, ':') != nullptr;
}

// The folder text as the working folder would read after entering it: '\'
// separators, no repeated separators, no "." components, ".." taken back.
std::string NormalizeFolder(const std::string& text) {
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t next = pos;
    while (next < text.size() && !IsSeparator(text[next])) ++next;
    std::string part = text.substr(pos, next - pos);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    pos = next + 1;
  }
  std::string out = (!text.empty() && IsSeparator(text[0])) ? "\\" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '\\';
    out += parts[i];
  }
  return out;
}

// A folder text with '\' separators and no doubled ones (a leading pair, a
// network path, stays): how the working folder reads once entered, whatever
// separators the caller wrote.
std::string WindowsSeparators(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = IsSeparator(text[i]) ? '\\' : text[i];
    if (c == '\\' && i > 1 && out.back() == '\\') continue;
    out += c;
  }
  return out;
}

const FileFindData& DataOf(const void* record) {
  return static_cast<const FileFinder::Record*>(record)->data;
}

bool NameAscending(const void* a, const void* b) {
  return std::strcmp(DataOf(a).name.c_str(), DataOf(b).name.c_str()) < 0;  // unsigned bytes
}
bool NameDescending(const void* a, const void* b) {
  return std::strcmp(DataOf(a).name.c_str(), DataOf(b).name.c_str()) > 0;
}
bool NewestFirst(const void* a, const void* b) { return DataOf(a).write_time_ns > DataOf(b).write_time_ns; }
bool OldestFirst(const void* a, const void* b) { return DataOf(a).write_time_ns < DataOf(b).write_time_ns; }

}  // namespace

FileFinder::FileFinder() { path_[0] = 0; }

FileFinder::~FileFinder() { records_.DeleteAll(); }

void FileFinder::Reset() {
  records_.DeleteAll();
  depth_ = 0;
}

void FileFinder::ResetForTest() {
  Reset();
  path_[0] = 0;
  baseFolder_.Clear();
  rootGiven_.Clear();
  rootWalked_.Clear();
  relative_ = false;
  sortMode_ = kNameAscending;
}

void FileFinder::Search(const char* pattern, bool recurse, const char* folder, bool relative) {
  if (!pattern) return;
  const char* dir = folder ? folder : ".";
  Reset();
  relative_ = relative;
  if (relative) {
    std::string base = WindowsSeparators(dir);
    for (char& c : base) c = AsciiToUpper(c);
    baseFolder_.Assign(base.c_str());
  }
  // The searched folder as given heads its own files' paths; the folder as the
  // working folder reads once entered heads its sub-folders' (the root is kept once,
  // every record holds only the part below it).
  const std::string working = NormalizeFolder(plat::CurrentDir());
  const bool absolute = IsAbsoluteFolder(dir);
  const bool here_is_working = std::strcmp(dir, ".") == 0;
  const std::string here =
      absolute ? NormalizeFolder(dir) : here_is_working ? working : NormalizeFolder(working + "\\" + dir);
  std::string given = WindowsSeparators(absolute ? std::string(dir)
                                        : here_is_working ? working
                                                          : working + "\\" + dir);
  if (given.empty() || !IsSeparator(given.back())) given += '\\';
  rootGiven_.Assign(given.c_str());
  rootWalked_.Assign(WindowsSeparators(here + "\\").c_str());
  std::vector<FolderId> on_path;
  Walk(pattern, recurse, here, std::string(), on_path);
  First();
}

void FileFinder::Walk(const char* pattern, bool recurse, const std::string& here, const std::string& below,
                      std::vector<FolderId>& on_path) {
  if (depth_ >= kMaxSearchDepth) {
    SW_TRACE(1, "Folders nested too deep, not searched: %.200s", here.c_str());
    return;
  }
  const char* listed = here.empty() ? "." : here.c_str();
  // A link back to a folder already being walked would repeat it for ever (and two
  // such links double the work at every level): skip it.
  plat::DirEntry self;
  if (!plat::GetFileInfo(listed, self)) return;
  const FolderId id{self.device, self.inode};
  for (const FolderId& up : on_path)
    if (up == id) {
      SW_TRACE(2, "Folder leads back into the search, skipped: %.200s", here.c_str());
      return;
    }
  std::vector<plat::DirEntry> entries;
  if (!plat::ListDir(listed, entries)) return;  // cannot be entered
  ++depth_;
  on_path.push_back(id);
  if (recurse)
    for (const auto& e : entries)
      if (e.is_dir) Walk(pattern, recurse, here + "\\" + e.name, below + e.name + "\\", on_path);
  for (const auto& e : entries) {
    // A '\' in a Linux name would read as a separator in every game path.
    if (e.is_dir || e.name.find('\\') != std::string::npos || !MatchWildcard(pattern, e.name.c_str())) continue;
    auto* record = new Record;
    record->owner = this;
    record->data.name = e.name;
    record->data.is_dir = false;
    record->data.size_bytes = e.size_bytes;
    record->data.write_time_ns = e.mtime_ns;
    record->folder.Assign(below.c_str());
    records_.Append(record, true);
  }
  on_path.pop_back();
  --depth_;
}

bool FileFinder::First() { return records_.First() != nullptr; }

bool FileFinder::Next() { return records_.Next() != nullptr; }

int32_t FileFinder::GetCount() const { return records_.Count(); }

const FileFindData* FileFinder::GetFindData() const {
  if (!records_.cursor) return nullptr;
  return &static_cast<const Record*>(records_.cursor->item)->data;
}

const char* FileFinder::GetPath() {
  if (!records_.cursor) return nullptr;
  const auto* record = static_cast<const Record*>(records_.cursor->item);
  const char* below = record->folder.CStr();
  const char* root = *below ? rootWalked_.CStr() : rootGiven_.CStr();
  if (FormatBounded(path_, sizeof path_ - 1, "%s%s%s", root, below, record->data.name.c_str()) < 0) {
    SW_TRACE(1, "Path too long: %.200s%.200s%.200s", root, below, record->data.name.c_str());
    return nullptr;  // a cut path would name another file
  }
  // Relative paths are the part below the searched folder: a join, never a search
  // for the folder's name (the install's own path may hold that name too).
  return relative_ ? path_ + std::strlen(root) : path_;
}

const char* FileFinder::GetBaseName() {
  const char* p = GetPath();
  if (!p) return nullptr;
  return FileNamePart(p);
}

void FileFinder::Sort(int32_t mode) {
  sortMode_ = mode;
  PtrList::Precedes precedes = NameAscending;
  if (mode == kNameDescending) precedes = NameDescending;
  else if (mode == kNewestFirst) precedes = NewestFirst;
  else if (mode == kOldestFirst) precedes = OldestFirst;
  records_.Sort(precedes);
  First();
}

const char* FindNoCase(const char* text, const char* pattern) {
  if (!text || !pattern || !*pattern) return nullptr;
  for (const char* start = text; *start; ++start) {
    const char* t = start;
    const char* p = pattern;
    while (*t && *p && (*t == AsciiToUpper(*p) || *t == AsciiToLower(*p))) {
      ++t;
      ++p;
    }
    if (!*p) return start;
    if (!*t) return nullptr;
  }
  return nullptr;
}

char* FindNoCase(char* text, const char* pattern) {
  return const_cast<char*>(FindNoCase(static_cast<const char*>(text), pattern));
}

bool MatchWildcard(const char* pattern, const char* name) {
  if (!pattern || !name) return false;
  if (std::strcmp(pattern, "*.*") == 0) return true;
  const char* p = pattern;
  const char* n = name;
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*n) {
    if (*p == '?' || (*p && *p != '*' && AsciiToLower(*p) == AsciiToLower(*n))) {
      ++p;
      ++n;
    } else if (*p == '*') {
      star = p++;
      resume = n;
    } else if (star) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (*p == '*') ++p;
  return *p == 0;
}
