/*
 * Turns the text of an input script into a list of commands, or refuses it at the first bad line.
 * ParseScript walks the text line by line, cuts comments, splits what is left into words and picks
 * a branch by the first word; small checkers then vet the arguments. The words are views into the
 * caller's text, so nothing is copied until a name is stored in its command. Commands gather in a
 * local vector that reaches the caller only once the whole text has passed.
 */
#include "tools/frontend_harness/script.h"

#include <cerrno>
#include <cstdlib>

namespace harness {

namespace {

// The views share the line's storage, which RestAfterVerb relies on. Trailing blanks leave an
// empty last word, which the start check drops.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// A whole decimal or 0x... number within [lo, hi].
bool Number(std::string_view word, int64_t lo, int64_t hi, int32_t* out) {
  if (word.empty() || word.size() > 20) return false;
  // strtoll needs a terminated string, which a view doesn't promise.
  const std::string text(word);
  // Base 16 is chosen only for an unsigned 0x prefix. "-0x10" is read in base 10, stops at the x
  // and is refused.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  // strtoll sets errno on overflow but never clears it, so an old value would refuse a good
  // number.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, hex ? 16 : 10);
  if (errno != 0 || !end || *end != '\0' || end == text.c_str()) return false;
  if (!hex && text[0] == '+') return false;
  // Checked while still 64 bits wide, so the narrowing below can't change a value within the
  // callers' limits.
  if (v < lo || v > hi) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// With no dot, slash or backslash allowed, the name can't carry a folder or an extension.
bool ShotName(std::string_view word) {
  if (word.empty() || word.size() > kMaxNameChars) return false;
  for (char c : word) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// A gizmo's name as screen files write it: printable, inner spaces allowed.
bool GizmoName(std::string_view name) {
  if (name.empty() || name.size() > kMaxGizmoNameChars) return false;
  for (char c : name)
    if (c < ' ' || c > '~') return false;
  return true;
}

// The line's text after its first word, without the blanks around it.
std::string_view RestAfterVerb(std::string_view line, std::string_view verb) {
  // Pointer subtraction finds where the verb ends, so verb must be a view into this same line.
  std::string_view rest = line.substr(static_cast<size_t>(verb.data() - line.data()) + verb.size());
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
  return rest;
}

// The key's code in its low byte, flag bits only from the four known.
bool KeyCode(std::string_view word, int32_t* out) {
  if (!Number(word, 0, 0xFFFF, out)) return false;
  // Bits 0x0F00 must be clear: 0x1041 passes, 0x0141 is refused.
  return (*out & ~0xF0FF) == 0;
}

}  // namespace

bool ParseScript(std::string_view text, std::vector<Command>* out, int32_t* error_line, std::string* error) {
  std::vector<Command> commands;
  int32_t line_no = 0;
  auto fail = [&](const char* why) {
    *error_line = line_no;
    *error = why;
    return false;
  };
  size_t pos = 0;
  while (pos < text.size()) {
    // The line count is bounded by the text: a line ends at '\n' or the end.
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // Without a final newline this goes one past the size, which still ends the loop.
    pos = end + 1;
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > kMaxLineBytes) return fail("line longer than 255 bytes");
    // A zero inside a number would look like its end to strtoll.
    if (line.find('\0') != std::string_view::npos) return fail("a zero byte");
    const size_t hash = line.find('#');
    if (hash != std::string_view::npos) line = line.substr(0, hash);
    const std::vector<std::string_view> w = Words(line);
    if (w.empty()) continue;
    // Blank and comment lines have been skipped by now, so they don't count towards the limit.
    if (commands.size() >= kMaxCommands) return fail("more than 10000 commands");
    Command c;
    c.line = line_no;
    const std::string_view verb = w[0];
    const size_t args = w.size() - 1;
    if (verb == "frames") {
      if (args != 1 || !Number(w[1], 1, kMaxFrames, &c.a)) return fail("frames takes a count from 1 to 100000");
      c.kind = Command::kFrames;
    } else if (verb == "key") {
      if (args != 1 || !KeyCode(w[1], &c.a)) return fail("key takes a key code (0-255) with flag bits 0x1000-0x8000");
      c.kind = Command::kKey;
    } else if (verb == "down" || verb == "up") {
      if (args != 1 || !KeyCode(w[1], &c.a)) return fail("down and up take a key code (0-255) with flag bits 0x1000-0x8000");
      c.kind = verb == "down" ? Command::kKeyDown : Command::kKeyUp;
    } else if (verb == "mouse") {
      if (args != 2 || !Number(w[1], 0, 799, &c.a) || !Number(w[2], 0, 599, &c.b))
        return fail("mouse takes X 0-799 and Y 0-599");
      c.kind = Command::kMouse;
    } else if (verb == "click" || verb == "rclick") {
      if (args != 0) return fail("click takes nothing");
      c.kind = verb == "click" ? Command::kClick : Command::kRightClick;
    } else if (verb == "press" || verb == "release") {
      if (args != 0) return fail("press and release take nothing");
      c.kind = verb == "press" ? Command::kPress : Command::kRelease;
    } else if (verb == "wheel") {
      // The zero test comes last because Number must first have filled c.a.
      if (args != 1 || !Number(w[1], -kMaxWheel, kMaxWheel, &c.a) || c.a == 0)
        return fail("wheel takes notches from -100 to 100, not 0");
      c.kind = Command::kWheel;
    } else if (verb == "shot") {
      if (args != 1 || !ShotName(w[1])) return fail("shot takes one file name of letters, digits, _ and -");
      c.kind = Command::kShot;
      c.name.assign(w[1]);
    } else if (verb == "rows") {
      // Taken from the line, not the words, so inner runs of blanks survive; a "#" still cuts the
      // name short.
      const std::string_view name = RestAfterVerb(line, verb);
      if (args < 1 || !GizmoName(name)) return fail("rows takes a gizmo name (up to 127 printable characters)");
      c.kind = Command::kRows;
      c.name.assign(name);
    } else if (verb == "quit") {
      if (args != 0) return fail("quit takes nothing");
      c.kind = Command::kQuit;
    } else {
      return fail("unknown command");
    }
    commands.push_back(std::move(c));
  }
  *out = std::move(commands);
  return true;
}

}  // namespace harness
