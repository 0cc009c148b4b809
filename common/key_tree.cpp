/*
 * Reads brace-structured text files into one in-memory tree and looks keys up by name without
 * regard to case. Load opens a file and hands it to Parse, which turns key lines into AddNode
 * calls and calls itself for a block it keeps, all levels reading on from the same file position.
 * Top-level nodes hang in hash chains, children in their parent's list, and both grow at the tail,
 * so the order of loading decides which duplicate a lookup finds. LoadGameDatabase fills the
 * shared gGameDatabase this way, using the shared gFileFinder to list the season files.
 */
#include "common/key_tree.h"

#include <cstring>
#include <vector>

#include "common/ascii.h"
#include "common/data_file.h"
#include "common/file_finder.h"
#include "common/trace.h"

KeyTree gGameDatabase;

namespace {

// Lines arrive in pieces of at most 511 characters.
constexpr int32_t kLineBytes = 512;

bool IsBlankByte(char c) { return static_cast<unsigned char>(c) <= 32; }

// Drops leading bytes <= 32, cuts at the first "//", drops trailing bytes <= 32.
// Returns the start of the trimmed text inside `text`.
char* TrimInPlace(char* text) {
  while (*text && IsBlankByte(*text)) ++text;
  // Cuts at the first "//" wherever it stands, so a value can't contain one.
  if (char* comment = std::strstr(text, "//")) *comment = 0;
  size_t n = std::strlen(text);
  while (n > 0 && IsBlankByte(text[n - 1])) --n;
  text[n] = 0;
  return text;
}

// Trims `src` into `dest` (kMaxTextChars + 1 bytes); a longer text is cut.
void TrimInto(char (&dest)[KeyTree::kMaxTextChars + 1], const char* src, bool* cut) {
  while (*src && IsBlankByte(*src)) ++src;
  size_t n = 0;
  for (; src[n] && !(src[n] == '/' && src[n + 1] == '/'); ++n) {
    // Reached only with a 256th character in hand, so a text of exactly 255 is kept whole and not
    // reported.
    if (n == KeyTree::kMaxTextChars) {
      *cut = true;
      break;
    }
    dest[n] = src[n];
  }
  while (n > 0 && IsBlankByte(dest[n - 1])) --n;
  dest[n] = 0;
}

}  // namespace

// ---- KeyTreeNode ------------------------------------------------------------------

int32_t KeyTreeNode::CountChildren() const {
  int32_t n = 0;
  for (const KeyTreeNode* c = child; c; c = c->next) ++n;
  return n;
}

KeyTreeNode* KeyTreeNode::GetChild(int32_t n) const {
  KeyTreeNode* c = child;
  for (int32_t i = 0; c && i < n; ++i) c = c->next;
  return c;
}

KeyTreeNode* KeyTreeNode::FindChild(const char* child_name) const {
  if (!child_name) return nullptr;
  for (KeyTreeNode* c = child; c; c = c->next)
    if (AsciiEqualNoCase(c->name.CStr(), child_name)) return c;
  return nullptr;
}

// ---- KeyTree ------------------------------------------------------------------------

KeyTree::~KeyTree() {
  Clear();
  files_.DeleteAll();
}

void KeyTree::FreeChain(KeyTreeNode* node) {
  std::vector<KeyTreeNode*> pending{node};  // no recursion, however deep the tree
  while (!pending.empty()) {
    KeyTreeNode* n = pending.back();
    pending.pop_back();
    // Each round frees one sibling chain and sets aside the child chains it meets; next and child
    // are read before the delete.
    while (n) {
      KeyTreeNode* next = n->next;
      if (n->child) pending.push_back(n->child);
      delete n;
      n = next;
    }
  }
}

void KeyTree::Clear() {
  for (int32_t b = 0; b < kBuckets; ++b) {
    FreeChain(buckets_[b]);
    buckets_[b] = bucketTails_[b] = nullptr;
  }
}

void KeyTree::ResetForTest() {
  Clear();
  files_.DeleteAll();
  nextFileIndex_ = 0;
}

int32_t KeyTree::HashName(const char* name) {
  if (!name) return -1;
  const int32_t n = static_cast<int32_t>(std::strlen(name));
  if (n == 0) return 0;
  // Each character upper-cased in the C locale and taken as a signed byte.
  auto u = [&](int32_t i) { return static_cast<int32_t>(static_cast<signed char>(AsciiToUpper(name[i]))); };
  // For "ab" the sum is 65 + 715 + 62370 + 666402 = 729552, and % 9 gives bucket 3. Bytes >= 128
  // count as negative, which can make the remainder negative too.
  return (u(0) + 11 * u(n / 6) + 945 * u(n / 2) + 10097 * u(n - 1)) % kBuckets;
}

int32_t KeyTree::FileIndexOf(const char* file_path) {
  if (!file_path) return -1;
  for (PtrList::Node* node = files_.head; node; node = node->next) {
    const auto* rec = static_cast<const FileRecord*>(node->item);
    if (AsciiEqualNoCase(rec->path.CStr(), file_path)) return rec->index;
  }
  auto* rec = new FileRecord;
  rec->path.Assign(file_path);
  rec->index = nextFileIndex_++;
  files_.Append(rec, true);
  return rec->index;
}

bool KeyTree::RegisterFile(const DataFile& file) {
  for (PtrList::Node* node = files_.head; node; node = node->next)
    if (AsciiEqualNoCase(static_cast<const FileRecord*>(node->item)->path.CStr(), file.Path())) return false;
  FileIndexOf(file.Path());
  return true;
}

KeyTreeNode* KeyTree::AddNode(const char* name, const char* value, const char* file_path, KeyTreeNode* parent) {
  if (!name) return nullptr;
  char name_buf[kMaxTextChars + 1];
  char value_buf[kMaxTextChars + 1];
  bool cut = false;
  TrimInto(name_buf, name, &cut);
  value_buf[0] = 0;
  if (value) TrimInto(value_buf, value, &cut);
  if (cut) SW_TRACE(1, "Key tree text longer than %d characters cut: %.40s...", kMaxTextChars, name_buf);

  // The bucket is worked out even for a child, which sits in no bucket, so a name with a negative
  // hash is refused at every depth.
  const int32_t bucket = HashName(name_buf);
  if (bucket < 0 || bucket >= kBuckets) return nullptr;

  auto* node = new KeyTreeNode;
  node->parent = parent;
  // A child takes its parent's index; file_path counts only for a top-level node.
  node->fileIndex = parent ? parent->fileIndex : FileIndexOf(file_path);
  node->name.Assign(name_buf);
  if (value_buf[0]) node->value.Assign(value_buf);

  // The references let one append serve both kinds of list. Adding at the front instead would make
  // lookups find the newest duplicate.
  KeyTreeNode*& head = parent ? parent->child : buckets_[bucket];
  KeyTreeNode*& tail = parent ? parent->lastChild : bucketTails_[bucket];
  node->previous = tail;
  if (tail) tail->next = node;
  else head = node;
  tail = node;
  return node;
}

KeyTreeNode* KeyTree::FindInBucket(const char* name, int32_t bucket) const {
  if (!name) return nullptr;
  if (bucket == -1) bucket = HashName(name);
  if (bucket < 0 || bucket >= kBuckets) return nullptr;
  for (KeyTreeNode* n = buckets_[bucket]; n; n = n->next)
    if (AsciiEqualNoCase(n->name.CStr(), name)) return n;
  return nullptr;
}

KeyTreeNode* KeyTree::Find(const char* name) const { return FindInBucket(name, -1); }

bool KeyTree::Load(const char* path, KeyTreeNode* parent) {
  DataFile file;
  if (!file.OpenRead(path, true)) return false;
  RegisterFile(file);  // a file already listed is read again all the same
  const bool read = Parse(file, parent, 0);
  file.Close();
  return read;
}

void KeyTree::SkipBlock(DataFile& file) {
  char buf[kLineBytes];
  // Starts at 1 because the caller has already read the opening line; inner blocks raise and lower
  // the count, and the end of the file also stops the loop.
  int32_t open = 1;
  while (open > 0 && file.ReadLine(buf, sizeof buf)) {
    const char* s = TrimInPlace(buf);
    if (*s == '{') ++open;
    else if (*s == '}') --open;
  }
}

bool KeyTree::Parse(DataFile& file, KeyTreeNode* parent, int32_t depth) {
  char buf[kLineBytes];
  bool read_any = false;
  // The key that a following block belongs to. It is kept after the block, so a second block in a
  // row adds to the same key.
  KeyTreeNode* last = nullptr;
  bool last_dropped = false;  // the previous key line added no node
  while (file.ReadLine(buf, sizeof buf)) {
    read_any = true;
    char* s = TrimInPlace(buf);
    if (!*s) continue;
    if (*s == '}') break;
    if (*s == '{') {
      if (last_dropped) {
        SkipBlock(file);  // a dropped key's children go with it, not to the top level
      } else if (depth + 1 > kMaxDepth) {
        // The top level is depth 0, so the 32nd nested block is still read and the 33rd is
        // skipped. This bounds the recursion, each level of which holds its own line buffer.
        SW_TRACE(1, "Blocks nested deeper than %d skipped in %s", kMaxDepth, file.Path());
        SkipBlock(file);
      } else {
        Parse(file, last, depth + 1);  // no key before it: its keys join the top level
      }
      continue;
    }
    // Only the first '=' splits: "Gear = a=b" gives the name "Gear" and the value "a=b" once
    // AddNode has trimmed both. Without '=' the value stays null.
    char* eq = std::strchr(s, '=');
    const char* value = nullptr;
    if (eq) {
      *eq = 0;
      value = eq + 1;
    }
    last = AddNode(s, value, file.Path(), parent);
    last_dropped = last == nullptr;
  }
  return read_any;
}

bool LoadGameDatabase(const char* season_dir, const char* database_name) {
  char path[512];
  bool loaded = false;
  if (FormatBounded(path, sizeof path - 1, "%s%s", season_dir ? season_dir : "",
                    database_name ? database_name : "") < 0)
    SW_TRACE(1, "Game database path too long");
  else
    loaded = gGameDatabase.Load(path, nullptr);
  // Paths below the season folder, as every other scan forms them: a full path
  // would carry the install's own folder through the file-name escaper, and a
  // folder named "Deacon" or "Café" would then hide every season file.
  const bool below = season_dir && *season_dir;
  // The order settles duplicates at the top level: keys from the database file come before those
  // of *.rcd, and these before *.pit.
  for (const char* pattern : {"*.rcd", "*.pit"}) {
    gFileFinder.Search(pattern, true, season_dir, below);
    for (bool more = gFileFinder.First(); more; more = gFileFinder.Next()) {
      const char* found = gFileFinder.GetPath();
      if (!found) continue;
      if (!below) {
        gGameDatabase.Load(found, nullptr);
      } else if (FormatBounded(path, sizeof path - 1, "%s%s", season_dir, found) >= 0) {
        gGameDatabase.Load(path, nullptr);
      } else {
        SW_TRACE(1, "Season file path too long: %.200s", found);
      }
    }
    gFileFinder.Reset();
  }
  return loaded;
}
