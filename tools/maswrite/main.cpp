// maswrite: writes, lists and extracts MAS archives.
//   maswrite create OUT.MAS [--flags N] [-z] FILE... [-z] FILE...  (-z packs the files after it)
//   maswrite list ARCHIVE
//   maswrite extract ARCHIVE OUTDIR [NAME...]
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/mas.h"
#include "engine/mas_writer.h"

namespace {

bool ReadAll(const std::string& path, std::vector<uint8_t>& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out.clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) out.insert(out.end(), buf, buf + n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

bool WriteAll(const std::string& path, const std::vector<uint8_t>& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size();
  return std::fclose(f) == 0 && ok;
}

uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

int Usage() {
  std::fprintf(stderr,
               "usage: maswrite create OUT.MAS [--flags N] [-z|--plain] FILE...\n"
               "       maswrite list ARCHIVE\n"
               "       maswrite extract ARCHIVE OUTDIR [NAME...]\n");
  return 2;
}

int Create(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string out_path = argv[2];
  uint32_t flags = 0;
  bool pack = false;
  std::vector<MasWriteEntry> entries;
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--flags" && i + 1 < argc) {
      flags = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 0));
    } else if (a == "-z") {
      pack = true;
    } else if (a == "--plain") {
      pack = false;
    } else {
      MasWriteEntry e;
      e.name = a;
      e.compress = pack;
      if (!ReadAll(a, e.data)) {
        std::fprintf(stderr, "maswrite: cannot read %s\n", a.c_str());
        return 1;
      }
      entries.push_back(std::move(e));
    }
  }
  std::vector<uint8_t> bytes;
  std::string error;
  if (!BuildMasArchive(entries, flags, bytes, &error)) {
    std::fprintf(stderr, "maswrite: %s\n", error.c_str());
    return 1;
  }
  if (!WriteAll(out_path, bytes)) {
    std::fprintf(stderr, "maswrite: cannot write %s\n", out_path.c_str());
    return 1;
  }
  return 0;
}

struct Listing {
  uint32_t flags = 0;
  std::vector<MasEntry> entries;
  size_t data_base = 0;
};

bool ReadListing(const std::vector<uint8_t>& a, Listing& l, std::string& error) {
  if (a.size() < mas::kHeaderBytes || std::memcmp(a.data(), mas::kMagic, mas::kMagicBytes) != 0) {
    error = "not a VORNMAS4.10 archive";
    return false;
  }
  l.flags = U32(a.data() + 12);
  const uint32_t count = U32(a.data() + 16);
  if (count > (a.size() - mas::kHeaderBytes) / mas::kEntryBytes) {
    error = "directory runs past the end of the file";
    return false;
  }
  l.data_base = mas::kHeaderBytes + static_cast<size_t>(count) * mas::kEntryBytes;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* p = a.data() + mas::kHeaderBytes + static_cast<size_t>(i) * mas::kEntryBytes;
    MasEntry e;
    e.flags = U32(p);
    e.offset = U32(p + 4);
    e.size = U32(p + 8);
    e.stored_size = U32(p + 12);
    std::memcpy(e.name, p + 20, mas::kNameBytes);
    e.name[mas::kNameBytes - 1] = '\0';
    l.entries.push_back(e);
  }
  return true;
}

bool EntryBytes(const std::vector<uint8_t>& a, const Listing& l, const MasEntry& e, std::vector<uint8_t>& out) {
  const bool packed = e.flags & mas::kEntryCompressed;
  const uint64_t start = l.data_base + static_cast<uint64_t>(e.offset);
  const uint64_t n = packed ? e.stored_size : e.size;
  if (start > a.size() || n > a.size() - start) return false;
  if (!packed) {
    out.assign(a.begin() + static_cast<long>(start), a.begin() + static_cast<long>(start + n));
    return true;
  }
  out.resize(e.size);
  uLongf got = e.size;
  Bytef empty = 0;
  if (uncompress(out.empty() ? &empty : out.data(), &got, a.data() + start, static_cast<uLong>(n)) != Z_OK) return false;
  out.resize(got);
  return true;
}

int List(const std::string& path) {
  std::vector<uint8_t> a;
  Listing l;
  std::string error;
  if (!ReadAll(path, a) || !ReadListing(a, l, error)) {
    std::fprintf(stderr, "maswrite: %s: %s\n", path.c_str(), error.empty() ? "cannot read" : error.c_str());
    return 1;
  }
  std::printf("flags %u, %zu entries\n", l.flags, l.entries.size());
  for (const MasEntry& e : l.entries)
    std::printf("%-40s %10u %10u %s\n", e.name, e.size, e.stored_size, (e.flags & mas::kEntryCompressed) ? "zlib" : "plain");
  return 0;
}

int Extract(int argc, char** argv) {
  if (argc < 4) return Usage();
  std::vector<uint8_t> a;
  Listing l;
  std::string error;
  if (!ReadAll(argv[2], a) || !ReadListing(a, l, error)) {
    std::fprintf(stderr, "maswrite: %s: %s\n", argv[2], error.empty() ? "cannot read" : error.c_str());
    return 1;
  }
  const std::string dir = argv[3];
  int failures = 0;
  for (const MasEntry& e : l.entries) {
    bool wanted = argc == 4;
    for (int i = 4; i < argc; ++i) wanted = wanted || UpperCopy(argv[i]) == e.name;
    if (!wanted) continue;
    const std::string name = e.name;
    // Entry names become file names: refuse anything that could leave the folder.
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos) {
      std::fprintf(stderr, "maswrite: refusing entry name %s\n", name.c_str());
      ++failures;
      continue;
    }
    std::vector<uint8_t> bytes;
    if (!EntryBytes(a, l, e, bytes) || !WriteAll(dir + "/" + name, bytes)) {
      std::fprintf(stderr, "maswrite: cannot extract %s\n", name.c_str());
      ++failures;
    }
  }
  return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string cmd = argv[1];
  if (cmd == "create") return Create(argc, argv);
  if (cmd == "list") return List(argv[2]);
  if (cmd == "extract") return Extract(argc, argv);
  return Usage();
}
