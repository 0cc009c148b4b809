#include "shell/display_setup.h"

#include <cstddef>
#include <vector>

namespace {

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

std::string RecordDisplayDevice(const std::string& bytes, const std::string& guid, int driver) {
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

