// The display set-up program the server starts, built beside it as "3DCONFIG.EXE".
//   3DCONFIG.EXE [PROGRAM] [config=FILE]
// Records this machine's display adapter (the headless one, VIDEODRIVER 0) in the
// [COMPONENTS] section of Config.ini in the working folder (or FILE): its VIDEOGUID
// and VIDEODRIVER lines are replaced, missing ones added at the section's end; every
// other byte stays. The new text is written beside the file and renamed
// over it, so a crash leaves the old file or the new one, never half of either.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/device.h"
#include "engine/engine.h"
#include "platform/fs.h"

namespace {

constexpr size_t kMaxConfigBytes = 1 << 20;  // a Config.ini is a few kilobytes
constexpr int kDriver = 0;

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// The key of an ini line (upper case, blanks trimmed) or "" when it has no '='.
std::string KeyOf(const std::string& line) {
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return "";
  size_t b = 0, e = eq;
  while (b < e && (line[b] == ' ' || line[b] == '\t')) ++b;
  while (e > b && (line[e - 1] == ' ' || line[e - 1] == '\t')) --e;
  return Upper(line.substr(b, e - b));
}

// As the server reads Config.ini: a blank line ends a section, and only outside one
// does a line (its text before any "//") open a section.
bool IsBlank(const std::string& line) { return line.find_first_not_of(" \t\r\f\v") == std::string::npos; }
std::string Header(const std::string& line) {
  const std::string text = Upper(line.substr(0, line.find("//")));
  for (const char* h : {"[COMPONENTS]", "[INSTALL]", "[AUTOLAUNCH]", "[VERSION]"})
    if (text.find(h) != std::string::npos) return h;
  return "";
}

struct Line {
  std::string text;  // without its ending
  std::string end;   // "\r\n", "\n" or "" for a last line without one
};

std::vector<Line> SplitLines(const std::string& bytes) {
  std::vector<Line> lines;
  size_t at = 0;
  while (at < bytes.size()) {
    const size_t nl = bytes.find('\n', at);
    Line l;
    if (nl == std::string::npos) {
      l.text = bytes.substr(at);
      at = bytes.size();
    } else {
      size_t stop = nl;
      if (stop > at && bytes[stop - 1] == '\r') --stop;
      l.text = bytes.substr(at, stop - at);
      l.end = bytes.substr(stop, nl + 1 - stop);
      at = nl + 1;
    }
    lines.push_back(std::move(l));
  }
  return lines;
}

}  // namespace

// The new text of a Config.ini: VIDEOGUID and VIDEODRIVER set in [COMPONENTS]. Every
// such line the server reads is replaced (it takes the last of several), missing ones
// are added at the end of the last [COMPONENTS] section.
std::string RecordDevice(const std::string& bytes, const std::string& guid, int driver) {
  std::vector<Line> lines = SplitLines(bytes);
  const std::string eol = !lines.empty() && lines[0].end == "\r\n" ? "\r\n" : "\n";
  const std::string guid_line = "VIDEOGUID=" + guid;
  const std::string driver_line = "VIDEODRIVER=" + std::to_string(driver);
  bool guid_done = false, driver_done = false;
  std::string section;
  size_t last_end = lines.size() + 1;  // where the last [COMPONENTS] section ends; none yet
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& text = lines[i].text;
    if (section.empty()) {
      section = Header(text);
      if (section == "[COMPONENTS]") last_end = i + 1;
      continue;
    }
    if (IsBlank(text)) {
      section.clear();
      continue;
    }
    if (section != "[COMPONENTS]") continue;
    last_end = i + 1;
    const std::string key = KeyOf(text);
    if (key == "VIDEOGUID") lines[i].text = guid_line, guid_done = true;
    else if (key == "VIDEODRIVER") lines[i].text = driver_line, driver_done = true;
  }
  std::vector<Line> added;
  if (!guid_done) added.push_back({guid_line, eol});
  if (!driver_done) added.push_back({driver_line, eol});
  if (!added.empty()) {
    if (last_end > lines.size()) {
      // No section yet: a new one at the end of the file, after a blank line that ends any other.
      if (!lines.empty() && lines.back().end.empty()) lines.back().end = eol;
      if (!lines.empty() && !IsBlank(lines.back().text)) lines.push_back({"", eol});
      lines.push_back({"[COMPONENTS]", eol});
      lines.insert(lines.end(), added.begin(), added.end());
    } else {
      if (lines[last_end - 1].end.empty()) lines[last_end - 1].end = eol;
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last_end), added.begin(), added.end());
    }
  }
  std::string out;
  for (const Line& l : lines) out += l.text + l.end;
  return out;
}

int main(int argc, char** argv) {
  const char* program = "(unknown)";
  std::string config = "Config.ini";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "config=", 7) == 0 && argv[i][7]) config = argv[i] + 7;
    else program = argv[i];
  }
  std::printf("3DCONFIG: display set-up for %s\n", program);

  VornEngine* engine = nullptr;
  const AdapterIdentity* id = nullptr;
  if (VornEngine::Create(&engine, nullptr, 0, 0, 0) == 0 && kDriver < VornEngine::GetAdapterCount())
    id = gVornDevice.GetIdentifiedAdapter(kDriver);
  if (!id) {
    if (engine) VornEngine::Destroy(&engine);
    std::fprintf(stderr, "3DCONFIG: this machine has no display adapter: nothing written\n");
    return 1;
  }
  const std::string guid = FormatGuid(id->guid);
  const std::string description = id->description;
  VornEngine::Destroy(&engine);

  const std::string path = plat::ResolvePath(config.c_str());
  struct stat st {};
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) close(fd);
    std::fprintf(stderr, "3DCONFIG: no %s in %s: nothing written\n", config.c_str(), plat::CurrentDir().c_str());
    return 1;
  }
  if (static_cast<uint64_t>(st.st_size) > kMaxConfigBytes) {
    close(fd);
    std::fprintf(stderr, "3DCONFIG: %s is larger than %zu bytes: nothing written\n", config.c_str(), kMaxConfigBytes);
    return 1;
  }
  std::string bytes;
  char buf[8192];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      close(fd);
      std::fprintf(stderr, "3DCONFIG: %s cannot be read: nothing written\n", config.c_str());
      return 1;
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
    if (bytes.size() > kMaxConfigBytes) break;  // grew while we read
  }
  close(fd);
  if (bytes.size() > kMaxConfigBytes) {
    std::fprintf(stderr, "3DCONFIG: %s is larger than %zu bytes: nothing written\n", config.c_str(), kMaxConfigBytes);
    return 1;
  }

  const std::string text = RecordDevice(bytes, guid, kDriver);
  const std::string temp = path + ".3dconfig-new";
  const int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 07777);
  bool ok = out >= 0;
  for (size_t done = 0; ok && done < text.size();) {
    const ssize_t n = write(out, text.data() + done, text.size() - done);
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  if (ok) ok = fsync(out) == 0;
  if (out >= 0 && close(out) != 0) ok = false;
  if (ok) ok = rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    unlink(temp.c_str());
    std::fprintf(stderr, "3DCONFIG: %s cannot be written: nothing changed\n", config.c_str());
    return 1;
  }
  std::printf("3DCONFIG: adapter %d \"%s\" (%s) recorded in %s\n", kDriver, description.c_str(), guid.c_str(),
              config.c_str());
  return 0;
}
