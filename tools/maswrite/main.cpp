// maswrite: writes, lists and extracts MAS archives.
//   maswrite create OUT.MAS [--flags N] [-z] FILE... [-z] FILE...  (-z packs the files after it)
//   maswrite list ARCHIVE
//   maswrite extract ARCHIVE OUTDIR [NAME...]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/mas.h"
#include "engine/mas_writer.h"

namespace {

// Reads in 64 KiB blocks until fread returns 0. That happens at end of file and on a read error
// alike, so ferror decides the result. After a read error, out holds the part read so far.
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

// Replaces a file already at path. An empty vector skips fwrite and leaves a file of zero length.
bool WriteAll(const std::string& path, const std::vector<uint8_t>& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size();
  // fclose comes first in the test so that it runs even after a short write. It also flushes
  // buffered bytes, so its own failure means the file is incomplete.
  return std::fclose(f) == 0 && ok;
}

// Exit status 2 marks a wrong command line; work that fails returns 1.
int Usage() {
  std::fprintf(stderr,
               "usage: maswrite create OUT.MAS [--flags N] [-z|--plain] FILE...\n"
               "       maswrite list ARCHIVE\n"
               "       maswrite extract ARCHIVE OUTDIR [NAME...]\n");
  return 2;
}

// Holds every input and the finished archive in memory and opens OUT.MAS last, so an unreadable
// input or a failed build leaves an existing output file untouched.
int Create(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string out_path = argv[2];
  uint32_t flags = 0;
  bool pack = false;
  std::vector<MasWriteEntry> entries;
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--flags" && i + 1 < argc) {
      // Base 0 lets the prefix choose the radix: 16 and 0x10 give the same value. The flags belong
      // to the whole archive, so the option's place among the files does not matter.
      flags = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 0));
    } else if (a == "-z") {
      // The switch holds until the opposite one: "A -z B C --plain D" packs B and C only.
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

// Archives are read through the engine's own reader, with its checks of the
// directory, of each entry's place in the file and of its unpacked size.
bool OpenArchive(const char* path, VornMasFile& archive) {
  // A file that opens but has another version is still open here, which is how the message below
  // tells it from a failed open.
  if (archive.Open(path) != 0 || !archive.IsCurrentVersion()) {
    std::fprintf(stderr, "maswrite: %s: %s\n", path,
                 archive.IsOpen() ? "not a VORNMAS4.10 archive" : VornEngine::LastErrorText());
    return false;
  }
  return true;
}

int List(const char* path) {
  VornMasFile archive;
  if (!OpenArchive(path, archive)) return 1;
  std::printf("flags %u, %d entries\n", archive.Flags(), archive.Count());
  // A damaged entry does not stop the listing; it only turns the exit status to 1.
  int damaged = 0;
  for (int i = 0; i < archive.Count(); ++i) {
    const MasEntry& e = archive.Entry(i);
    std::printf("%-40s %10u %10u %s\n", e.name, e.size, e.stored_size, (e.flags & mas::kEntryCompressed) ? "zlib" : "plain");
    if (!archive.EntryReadable(i)) {
      std::fprintf(stderr, "maswrite: %s: entry %s lies outside the file or claims too much\n", path, e.name);
      ++damaged;
    }
  }
  return damaged ? 1 : 0;
}

int Extract(int argc, char** argv) {
  if (argc < 4) return Usage();
  VornMasFile archive;
  if (!OpenArchive(argv[2], archive)) return 1;
  const std::string dir = argv[3];
  int failures = 0;
  for (int i = 0; i < archive.Count(); ++i) {
    const MasEntry& e = archive.Entry(i);
    // With no NAME arguments argc is 4 and every entry is wanted.
    bool wanted = argc == 4;
    // Only the argument is upper-cased, so "car.dds" finds an entry stored as "CAR.DDS".
    for (int k = 4; k < argc; ++k) wanted = wanted || UpperCopy(argv[k]) == e.name;
    if (!wanted) continue;
    const std::string name = e.name;
    // Entry names become file names: refuse anything that could leave the folder.
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos) {
      std::fprintf(stderr, "maswrite: refusing entry name %s\n", name.c_str());
      ++failures;
      continue;
    }
    std::vector<uint8_t> bytes;
    // The tests run left to right, so no output file is created unless the entry was readable and
    // unpacked. A failure is counted and the remaining entries are still tried.
    if (!archive.EntryReadable(i) || archive.ReadEntry(name.c_str(), bytes) != 0 || !WriteAll(dir + "/" + name, bytes)) {
      std::fprintf(stderr, "maswrite: cannot extract %s\n", name.c_str());
      ++failures;
    }
  }
  return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Guarantees argv[2] for List; Create and Extract check their own counts.
  if (argc < 3) return Usage();
  const std::string cmd = argv[1];
  if (cmd == "create") return Create(argc, argv);
  if (cmd == "list") return List(argv[2]);
  if (cmd == "extract") return Extract(argc, argv);
  return Usage();
}
