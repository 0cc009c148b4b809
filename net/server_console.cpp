/*
 * Lets an operator run the dedicated server through typed commands and prints its notices, chat
 * and status. Pass does one round: it confirms the start, polls for lines and stop signals, sends
 * each line through HandleLine to a handler in kCommands, then prints queued notices and, when
 * due, a status line. Handlers read and edit the shared pages through WithPages and leave work for
 * the server in queues that TakeCommands and TakeChatLines empty. Commands, chat lines, handshake
 * and page data have separate locks. Start opens the input before the worker runs, and Stop ends
 * the worker before closing it.
 */
#include "net/server_console.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/ban_list.h"
#include "net/chat_text.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/net.h"

namespace {

// The Allow values as the operator names them, in file order.
const char* const kAllowNames[ServerConfig::kAllowCount] = {
    "steerhelp", "brakehelp", "abs",       "traction",  "stability", "invulnerable",
    "spinrecover", "autoshift", "autoclutch", "autopace", "autopit",  "dupvehicles"};
// The display texts run parallel to kAllowNames and to ServerConfig::allow, so one index serves
// all three and a new switch needs an entry in each at the same place.
const char* const kAllowLabels[ServerConfig::kAllowCount] = {
    "Steering Help", "Braking Help",  "Anti-Lock Braking", "Traction Control", "Stability Control",
    "Invulnerability", "Spin Recovery", "Auto Shifting",   "Auto Clutch",      "Auto Pace Lap",
    "Auto Pit Stop", "Duplicate Vehicles"};

bool EqualNoCase(const std::string& a, const std::string& b) { return plat::CompareNoCase(a.c_str(), b.c_str()) == 0; }

// Moves both ends inward past spaces and tabs. Text made up only of blanks ends with b equal to e
// and gives an empty string.
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// A whole decimal number within lo..hi.
bool ParseInt(const std::string& text, int32_t lo, int32_t hi, int32_t& out) {
  // Without this test empty text would parse as 0, because strtol then leaves end at the
  // terminator, and it would be accepted wherever lo..hi contains 0.
  if (text.empty()) return false;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  // The whole text has to be used up, so "12x" fails at the x. A number too large for strtol comes
  // back as LONG_MAX or LONG_MIN, which falls outside the small ranges the commands pass. On
  // failure out is not written, and CmdOptionList relies on that to keep its -1.
  if (!end || *end != 0 || v < lo || v > hi) return false;
  out = static_cast<int32_t>(v);
  return true;
}

// Returns the index of the first entry that matches without regard to case, or -1. With duplicate
// names the later ones are reached only after the first has been moved away.
int32_t FindName(const std::vector<std::string>& list, const std::string& name) {
  for (size_t i = 0; i < list.size(); ++i)
    if (EqualNoCase(list[i], name)) return static_cast<int32_t>(i);
  return -1;
}

// Texts that DedicatedServer.ini could not give back: its reader cuts every line at
// "//" (even inside quotes) and ends a quoted text at the next double quote.
const char* UnkeepableReason(const std::string& text) {
  // The result is a phrase that CmdText puts after "cannot hold", or null when the text can be
  // kept.
  if (text.find('"') != std::string::npos) return "a double quote";
  if (text.find("//") != std::string::npos) return "\"//\"";
  // The cast matters where char is signed: bytes from 128 up would otherwise be negative and count
  // as control characters.
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 32) return "a control character";
  return nullptr;
}

// The attribute lets the compiler check the arguments of each call against its format string.
std::string Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Line(const char* format, ...) {
  char buf[512];
  va_list args;
  va_start(args, format);
  // Output longer than 511 characters is cut to fit. The line feed is added after formatting, so
  // even a cut line still ends properly.
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return std::string(buf) + "\n";
}

}  // namespace

int32_t ServerConsole::GetHandshake() {
  plat::MutexGuard guard(handshakeLock_);
  return handshake_;
}

// The value is stored before the wake-up, and the lock is released first, so a woken thread finds
// the new handshake and can read it without waiting for this one.
void ServerConsole::SetHandshake(int32_t value) {
  {
    plat::MutexGuard guard(handshakeLock_);
    handshake_ = value;
  }
  io_.Wake();
}

// Queues the command for TakeCommands and switches its button off at once. A second "nextevent"
// typed before the button is set again is therefore refused by CmdNext. Commands without a button,
// such as the boot codes, only enter the queue.
void ServerConsole::QueueCommand(int32_t command) {
  {
    plat::MutexGuard guard(commandLock_);
    commands_.push_back(command);
  }
  // The command lock was released at the end of the block above, so the two locks are never held
  // together here and no lock order has to be kept with other methods.
  plat::MutexGuard guard(pageLock_);
  if (command == kNextSession) pages_.buttons.nextSession = false;
  if (command == kNextEvent) pages_.buttons.nextEvent = false;
  if (command == kFinish) pages_.buttons.finish = false;
}

// Swapping with an empty vector hands over all waiting commands in the order they were queued and
// leaves the queue empty. No command can be taken twice; with nothing waiting the result is empty.
std::vector<int32_t> ServerConsole::TakeCommands() {
  plat::MutexGuard guard(commandLock_);
  std::vector<int32_t> out;
  out.swap(commands_);
  return out;
}

std::vector<std::string> ServerConsole::TakeChatLines() {
  plat::MutexGuard guard(chatLock_);
  std::vector<std::string> out;
  out.swap(chatLines_);
  return out;
}

// Adds a line to the chat view and also queues it as a notice for the console. The view keeps the
// text as given, while the notice holds the terminal form; StatusPageText converts the view's
// lines when it prints them.
void ServerConsole::AddChatLine(const std::string& text) {
  {
    plat::MutexGuard guard(pageLock_);
    // Makes room before the append: a view that is exactly full loses its one oldest line, and a
    // longer one loses enough to end at kChatViewLines after the push.
    if (chatView_.size() >= chat::kChatViewLines)
      chatView_.erase(chatView_.begin(), chatView_.begin() + static_cast<std::ptrdiff_t>(chatView_.size() + 1 - chat::kChatViewLines));
    chatView_.push_back(text);
    notices_.push_back(chat::TerminalSafe(text) + "\n");
  }
  io_.Wake();
}

std::vector<std::string> ServerConsole::ChatView() {
  plat::MutexGuard guard(pageLock_);
  return chatView_;
}

// Only queues the text. Printing is left to Pass, or to Stop for what remains at the end, so a
// caller on another thread does not write to the console itself.
void ServerConsole::Notice(const std::string& text) {
  {
    plat::MutexGuard guard(pageLock_);
    notices_.push_back(text + "\n");
  }
  io_.Wake();
}

// Counts the selected events that exist among the scenes in matching and returns the names of the
// others, joined by commas. With A, B and X selected and scenes A and B, matching is 2 and the
// result is "X". Finish uses only the count.
std::string ServerConsole::SelectedMatchCount(const ServerPages& p, int32_t& matching) const {
  matching = 0;
  std::string unknown;
  for (const std::string& e : p.selected) {
    if (FindName(p.sceneEvents, e) >= 0) {
      ++matching;
    } else {
      unknown += unknown.empty() ? "" : ", ";
      unknown += e;
    }
  }
  return unknown;
}

// Run by Pass when the handshake is found at kFilled. One matching event is enough to start;
// unknown ones are reported but do not block it. With none, nothing is queued and the operator has
// to choose events and type "finish".
std::string ServerConsole::ConfirmAtStart() {
  int32_t matching = 0;
  std::string unknown;
  WithPages([&](ServerPages& p) { unknown = SelectedMatchCount(p, matching); });
  std::string out;
  if (!unknown.empty()) out += Line("These selected events match no scene of the season and are skipped: %s", unknown.c_str());
  if (matching == 0) {
    out += Line("No selected event matches a scene of the season: the server waits for the operator.");
    out += Line("Use \"events\" and \"add <event>\", then \"finish\" (\"help\" lists the commands).");
    return out;
  }
  // Queued directly, without the state and button tests that Finish makes for a typed command.
  QueueCommand(kFinish);
  out += Line("Configuration confirmed (%d event%s): starting the server.", matching, matching == 1 ? "" : "s");
  return out;
}

std::string ServerConsole::EventsText(const ServerPages& p) const {
  // The event's details as its page shows them: its track, then "Track Type, Length".
  const auto details = [&](const std::string& e) {
    const int32_t i = FindName(p.sceneEvents, e);
    // Tracks and details are parallel to sceneEvents but may be shorter, so the index is tested
    // against both. An event without a scene, or without these texts, is listed by its name alone.
    if (i < 0 || static_cast<size_t>(i) >= p.sceneTracks.size() || static_cast<size_t>(i) >= p.sceneDetails.size())
      return std::string();
    return Line("      %s; %s", p.sceneTracks[static_cast<size_t>(i)].c_str(),
                p.sceneDetails[static_cast<size_t>(i)].c_str());
  };
  std::string out = "Available events:\n";
  for (const std::string& e : p.available) out += "  " + e + "\n" + details(e);
  if (p.available.empty()) out += "  (none)\n";
  out += "Selected events:\n";
  // Numbers start at 1 and follow the running order that "up" and "down" change.
  for (size_t i = 0; i < p.selected.size(); ++i)
    out += Line("  %zu. %s", i + 1, p.selected[i].c_str()) + details(p.selected[i]);
  if (p.selected.empty()) out += "  (none)\n";
  const int32_t type = p.stored.connectionType;
  // The stored type can come from a hand-edited file, so it is range-checked before it indexes the
  // table.
  out += Line("Connection type: %d %s", type,
              type >= 0 && type < kConnectionTypeCount ? kConnectionTypes[type].text : "(unknown)");
  out += Line("Upload speed: %d kbits/s%s", p.uploadSlider, type == kCustomConnection ? "" : " (set by the type)");
  out += Line("Players: %d (2..%d)", p.playersSlider, p.playersLimit);
  return out;
}

std::string ServerConsole::OptionsText(const ServerPages& p) const {
  std::string out;
  out += Line("Race name: \"%s\"", p.raceNameEdit.c_str());
  // The password itself is not printed, only whether there is one.
  out += Line("Password: %s", p.passwordEdit.empty() ? "(none)" : "(set)");
  // The order must be that of kOptionLists, since the loop below pairs values[i] with
  // kOptionLists[i]. CmdOptionList builds its own array in the same order.
  const int32_t values[kOptionListCount] = {p.stored.flagRules, p.stored.fuelUsage, p.stored.tireUsage,
                                            p.stored.mechFailures, p.stored.weather};
  for (int32_t i = 0; i < kOptionListCount; ++i) {
    const OptionList& list = kOptionLists[i];
    const int32_t v = values[i];
    out += Line("%s (%s): %d %s", list.label, list.name, v, v >= 0 && v < list.count ? list.items[v] : "(unknown)");
  }
  for (int32_t i = 0; i < ServerConfig::kAllowCount; ++i)
    out += Line("%s (allow %s): %d", kAllowLabels[i], kAllowNames[i], p.stored.allow[i] ? 1 : 0);
  out += Line("Race length: %d%%", p.raceLengthSlider);
  out += Line("Damage: %d%%", p.damageSlider);
  return out;
}

// Checks in turn that the server can take a new configuration, that an earlier Finish is not
// pending and that some selected event can run; the first failed test decides the reply. State 0
// is the wait for a configuration, while in state 4 the command moves the server to its next
// event.
std::string ServerConsole::Finish() {
  int32_t state = 0;
  bool enabled = false;
  int32_t matching = 0;
  // The values are copied out and judged after the callback has returned, because QueueCommand
  // takes the page lock itself.
  WithPages([&](ServerPages& p) {
    state = p.status.state;
    enabled = p.buttons.finish;
    SelectedMatchCount(p, matching);
  });
  if (state != 0 && state != 4) return Line("Finish is not available now (the server is busy).");
  if (!enabled) return Line("Finish is not available now: the last Finish is still being applied.");
  if (matching == 0) return Line("Finish needs at least one selected event that matches a scene of the season.");
  QueueCommand(kFinish);
  if (state == 0) return Line("Configuration applied: starting the server.");
  return Line("Configuration applied: the server moves on to the next event now.");
}

// The operator's commands: the words, the handlers and the help come from this one list.
struct ServerConsole::CommandRow {
  const char* word;
  const char* alias;  // or null
  const char* usage;
  const char* help;
  // The handler gets the row's own word, so several commands can share one method and tell
  // themselves apart by it.
  std::string (ServerConsole::*handler)(const std::string& word, const std::string& arg);
};

// Rows are searched from the top and the first match wins. The option commands depend on their
// word being the same as a name in kOptionLists, and CmdMoveEvent, CmdReorderEvent, CmdText,
// CmdPercent and CmdNext compare it with fixed words, so renaming a row means changing its handler
// too.
const ServerConsole::CommandRow ServerConsole::kCommands[] = {
    {"help", "?", "help", "this list", &ServerConsole::CmdHelp},
    {"status", nullptr, "status", "the status page", &ServerConsole::CmdStatus},
    {"events", nullptr, "events", "available and selected events", &ServerConsole::CmdEvents},
    {"add", nullptr, "add <event>", "select an available event", &ServerConsole::CmdMoveEvent},
    {"remove", nullptr, "remove <event>", "give a selected event back", &ServerConsole::CmdMoveEvent},
    {"up", nullptr, "up <event>", "move a selected event one place up", &ServerConsole::CmdReorderEvent},
    {"down", nullptr, "down <event>", "move a selected event one place down", &ServerConsole::CmdReorderEvent},
    {"connection", nullptr, "connection [0-5]", "connection type (5 = Custom)", &ServerConsole::CmdConnection},
    {"upload", nullptr, "upload <22-10000>", "upload speed in kbit/s (Custom only)", &ServerConsole::CmdUpload},
    {"players", nullptr, "players <n>", "player limit", &ServerConsole::CmdPlayers},
    {"options", nullptr, "options", "the event options", &ServerConsole::CmdOptions},
    {"racename", nullptr, "racename [text]", "race name (at most 23 characters)", &ServerConsole::CmdText},
    {"password", nullptr, "password [text]", "session password (at most 15 characters)", &ServerConsole::CmdText},
    {"flagrules", nullptr, "flagrules [value]", "flag rules", &ServerConsole::CmdOptionList},
    {"fuel", nullptr, "fuel [value]", "fuel usage", &ServerConsole::CmdOptionList},
    {"tires", nullptr, "tires [value]", "tire usage", &ServerConsole::CmdOptionList},
    {"failures", nullptr, "failures [value]", "mechanical failures", &ServerConsole::CmdOptionList},
    {"weather", nullptr, "weather [value]", "weather", &ServerConsole::CmdOptionList},
    {"allow", nullptr, "allow [name 0|1]", "allowed driving aids and duplicate vehicles", &ServerConsole::CmdAllow},
    {"racelength", nullptr, "racelength <3-100>", "race length in percent", &ServerConsole::CmdPercent},
    {"damage", nullptr, "damage <0-100>", "damage in percent", &ServerConsole::CmdPercent},
    {"finish", nullptr, "finish", "apply the configuration (start the server, or go on to the next event)",
     &ServerConsole::CmdFinish},
    {"back", nullptr, "back", "the events page", &ServerConsole::CmdEvents},
    {"nextsession", nullptr, "nextsession", "move on to the next session", &ServerConsole::CmdNext},
    {"nextevent", nullptr, "nextevent", "move on to the next event", &ServerConsole::CmdNext},
    {"say", nullptr, "say <text>", "chat to the players (at most 80 characters)", &ServerConsole::CmdSay},
    {"boot", nullptr, "boot <id> | boot node <n>",
     "boot the client with this id, or the node with this number (see \"status\"); its address is refused for 10 minutes",
     &ServerConsole::CmdBoot},
    {"unban", nullptr, "unban <address>", "let a booted address join again", &ServerConsole::CmdUnban},
    {"exit", "quit", "exit", "stop the server", &ServerConsole::CmdExit},
};

// Splits the line at its first space and trims the rest. For "  ADD  Foo Bar " the word is "ADD"
// and the argument "Foo Bar", so names with blanks need no quotes. An empty line gives an empty
// reply.
std::string ServerConsole::HandleLine(const std::string& raw) {
  const std::string line = Trim(raw);
  if (line.empty()) return {};
  const size_t blank = line.find(' ');
  const std::string word = line.substr(0, blank);
  const std::string arg = blank == std::string::npos ? std::string() : Trim(line.substr(blank + 1));
  for (const CommandRow& c : kCommands) {
    // The table's spelling is passed on instead of the typed one: "ADD" arrives as "add" and
    // "quit" as "exit", which lets handlers compare with plain ==.
    if (EqualNoCase(word, c.word) || (c.alias && EqualNoCase(word, c.alias))) return (this->*c.handler)(c.word, arg);
  }
  return Line("Unknown command \"%s\" (\"help\" lists the commands).", word.c_str());
}

std::string ServerConsole::CmdHelp(const std::string&, const std::string&) {
  std::string out = "Commands:\n";
  for (const CommandRow& c : kCommands) out += Line("  %-27s %s", c.usage, c.help);
  return out;
}

std::string ServerConsole::CmdStatus(const std::string&, const std::string&) { return StatusPageText(); }

// Only marks the handshake as closed; the server's loop has to notice it. The same mark makes Pass
// print its closing message.
std::string ServerConsole::CmdExit(const std::string&, const std::string&) {
  SetHandshake(kClosed);
  return Line("Stopping the server.");
}

std::string ServerConsole::CmdFinish(const std::string&, const std::string&) { return Finish(); }

std::string ServerConsole::CmdSay(const std::string&, const std::string& arg) {
  bool hosting = false;
  WithPages([&](ServerPages& p) { hosting = p.buttons.hosting; });
  if (!hosting) return Line("The server is not hosting yet: the line was not sent.");
  const std::string text = chat::CleanPeerText(arg.data(), arg.size(), arg.size());
  if (text.empty()) return Line("Use \"say <text>\": the line was empty and was not sent.");
  // The limit applies to the typed argument, before cleaning. A longer line is refused as a whole
  // and not shortened.
  if (arg.size() > kSayChars) return Line("A chat line holds at most %zu characters: the line was not sent.", kSayChars);
  {
    plat::MutexGuard guard(chatLock_);
    // The queue is bounded, so typing faster than the server collects cannot grow it without end.
    // A refused line returns here and is not echoed in the chat view.
    if (chatLines_.size() >= kChatQueue) return Line("Too many chat lines are waiting: the line was not sent.");
    chatLines_.push_back(text);
  }
  AddChatLine("> " + text);
  // The reply is empty because AddChatLine has already queued the line as a notice, which Pass
  // prints after the replies.
  return {};
}

// Accepts either a client id or "node" and a number, and queues a boot only for an id in the
// current status snapshot. The id travels inside the command code: node 3 is queued as kBootNode +
// 3.
std::string ServerConsole::CmdBoot(const std::string&, const std::string& arg) {
  // The status line of the client whose id (in `ids`, one per line) is `id`.
  const auto listed_as = [this](std::vector<int32_t> StatusSnapshot::*ids, int32_t id, std::string& name) {
    bool listed = false;
    WithPages([&](ServerPages& p) {
      const std::vector<int32_t>& v = p.status.*ids;
      // Ids and client lines are parallel lists; the second bound keeps the index valid if they
      // differ in length.
      for (size_t i = 0; i < v.size() && i < p.status.clients.size(); ++i)
        if (v[i] == id) {
          listed = true;
          name = p.status.clients[i];
        }
    });
    return listed;
  };
  std::string name;
  int32_t id = -1;
  // More than five characters means something follows "node ". A bare "node" goes to the other
  // branch, where it fails as a number.
  if (arg.size() > 5 && EqualNoCase(arg.substr(0, 5), "node ")) {
    // The upper limit keeps kBootNode + id within the codes set aside for nodes; the other branch
    // does the same for places.
    if (!ParseInt(Trim(arg.substr(5)), 0, kBootNodes - 1, id) || !listed_as(&StatusSnapshot::clientNodes, id, name))
      return Line("No node has the id \"%s\" (\"status\" lists the nodes).", arg.c_str());
    QueueCommand(kBootNode + id);
  } else {
    if (!ParseInt(arg, 0, kBootPlaces - 1, id) || !listed_as(&StatusSnapshot::clientPlaces, id, name))
      return Line("No client has the id \"%s\" (\"status\" lists the clients).", arg.c_str());
    QueueCommand(kBootPlace + id);
  }
  // The name comes from the client list, so it is made fit for the terminal before it is printed.
  return Line("Booting %s.", chat::TerminalSafe(name).c_str());
}

std::string ServerConsole::CmdUnban(const std::string&, const std::string& arg) {
  uint32_t ip = 0;
  // Drops a port, so a.b.c.d:port can be pasted as it is. Without a colon, find returns npos and
  // the whole text is kept.
  const std::string host = arg.substr(0, arg.find(':'));
  if (!plat::ParseIpv4(host.c_str(), ip)) return Line("\"%s\" is no address of the form a.b.c.d.", arg.c_str());
  std::string name;
  if (!gBanList.Lift(ip, &name)) return Line("No ban holds %s.", host.c_str());
  if (name.empty()) return Line("%s may join again.", host.c_str());
  return Line("%s (%s) may join again.", host.c_str(), chat::TerminalSafe(name).c_str());
}

// Serves both commands. The button tells whether the step is possible now, and QueueCommand clears
// it, so typing the command twice does not move on twice.
std::string ServerConsole::CmdNext(const std::string& word, const std::string&) {
  const bool session = word == "nextsession";
  bool enabled = false;
  WithPages([&](ServerPages& p) { enabled = session ? p.buttons.nextSession : p.buttons.nextEvent; });
  if (!enabled)
    return session ? Line("Next Session is not available now (only while a session other than the race runs with cars on track).")
                   : Line("Next Event is not available now (only while the server runs a session).");
  QueueCommand(session ? kNextSession : kNextEvent);
  return session ? Line("Moving on to the next session.") : Line("Moving on to the next event.");
}

std::string ServerConsole::CmdEvents(const std::string&, const std::string&) {
  std::string out;
  WithPages([&](ServerPages& p) { out = EventsText(p); });
  return out;
}

std::string ServerConsole::CmdOptions(const std::string&, const std::string&) {
  std::string out;
  WithPages([&](ServerPages& p) { out = OptionsText(p); });
  return out;
}

std::string ServerConsole::CmdMoveEvent(const std::string& word, const std::string& arg) {
  std::string out;
  WithPages([&](ServerPages& p) {
    const bool add = word == "add";
    // One body serves both directions: "add" moves from available to selected and "remove" the
    // other way. An added event goes to the end of the running order.
    std::vector<std::string>& from = add ? p.available : p.selected;
    std::vector<std::string>& to = add ? p.selected : p.available;
    const int32_t i = FindName(from, arg);
    if (i < 0) {
      out = Line("No %s event is named \"%s\" (see \"events\").", add ? "available" : "selected", arg.c_str());
      return;
    }
    // The name is copied before the erase, and the reply reads it from its new place, so it shows
    // the stored spelling instead of the typed one.
    to.push_back(from[static_cast<size_t>(i)]);
    from.erase(from.begin() + i);
    out = Line("%s \"%s\".", add ? "Added" : "Removed", to.back().c_str());
  });
  return out;
}

std::string ServerConsole::CmdReorderEvent(const std::string& word, const std::string& arg) {
  std::string out;
  WithPages([&](ServerPages& p) {
    const int32_t i = FindName(p.selected, arg);
    if (i < 0) {
      out = Line("No selected event is named \"%s\" (see \"events\").", arg.c_str());
      return;
    }
    const int32_t j = word == "up" ? i - 1 : i + 1;
    // At either end j falls outside the list and nothing moves: "up" on the first event gives j =
    // -1. The list is printed all the same, so the operator sees the order.
    if (j >= 0 && j < static_cast<int32_t>(p.selected.size())) std::swap(p.selected[i], p.selected[j]);
    out = EventsText(p);
  });
  return out;
}

std::string ServerConsole::CmdConnection(const std::string&, const std::string& arg) {
  std::string out;
  WithPages([&](ServerPages& p) {
    int32_t type = 0;
    // An empty argument skips both the parse and the change and only lists the types, with a star
    // at the current one.
    if (!arg.empty() && !ParseInt(arg, 0, kConnectionTypeCount - 1, type)) {
      out = Line("The connection type is a number from 0 to %d.", kConnectionTypeCount - 1);
      return;
    }
    if (!arg.empty()) p.SetConnectionType(type);
    for (int32_t k = 0; k < kConnectionTypeCount; ++k)
      out += Line("%s %d %s", k == p.stored.connectionType ? "*" : " ", k, kConnectionTypes[k].text);
    out += Line("Upload speed: %d kbits/s; players: %d (2..%d)", p.uploadSlider, p.playersSlider, p.playersLimit);
  });
  return out;
}

std::string ServerConsole::CmdUpload(const std::string&, const std::string& arg) {
  std::string out;
  WithPages([&](ServerPages& p) {
    int32_t kbps = 0;
    if (p.stored.connectionType != kCustomConnection) {
      out = Line("The upload speed follows the connection type; choose \"connection %d\" (Custom) first.",
                 kCustomConnection);
    } else if (!ParseInt(arg, kMinUpload_kbps, kMaxUpload_kbps, kbps)) {
      out = Line("The upload speed is a number from %d to %d (kbits/s).", kMinUpload_kbps, kMaxUpload_kbps);
    } else {
      p.stored.uploadSpeed_kbps = kbps;
      // Must follow the store and precede the reply, which prints the speed and player limit from
      // the sliders.
      p.SetupSliders();
      out = Line("Upload speed: %d kbits/s; players: %d (2..%d)", p.uploadSlider, p.playersSlider, p.playersLimit);
    }
  });
  return out;
}

std::string ServerConsole::CmdPlayers(const std::string&, const std::string& arg) {
  std::string out;
  WithPages([&](ServerPages& p) {
    int32_t n = 0;
    // The upper bound is the page's current limit, so a count allowed at one connection setting
    // can be refused at another.
    if (!ParseInt(arg, 2, p.playersLimit, n)) {
      out = Line("Players is a number from 2 to %d for this upload speed.", p.playersLimit);
    } else {
      p.playersSlider = n;
      // The slider and the stored value are set together, as the pages show the one and the saved
      // configuration holds the other.
      p.stored.maxPlayers = n;
      out = Line("Players: %d", n);
    }
  });
  return out;
}

std::string ServerConsole::CmdText(const std::string& word, const std::string& arg) {
  std::string out;
  WithPages([&](ServerPages& p) {
    const bool name = word == "racename";
    const size_t limit = name ? kRaceNameChars : kPasswordChars;
    // The text is checked on entry, because a forbidden one would be accepted now and come back
    // changed after the next start.
    const char* reason = UnkeepableReason(arg);
    if (arg.size() > limit) {
      out = Line("The %s holds at most %zu characters.", name ? "race name" : "password", limit);
    } else if (reason) {
      out = Line("The %s cannot hold %s: DedicatedServer.ini could not keep it.", name ? "race name" : "password",
                 reason);
    } else if (name) {
      p.raceNameEdit = arg;
      // The edit text and the fixed-size field are kept equal; snprintf bounds the copy and
      // terminates it.
      std::snprintf(p.stored.raceName, sizeof p.stored.raceName, "%s", arg.c_str());
      out = Line("Race name: \"%s\"", arg.c_str());
    } else {
      p.passwordEdit = arg;
      std::snprintf(p.stored.password, sizeof p.stored.password, "%s", arg.c_str());
      // The reply does not repeat the password, unlike the one for the race name. An empty
      // argument clears it.
      out = Line(arg.empty() ? "Password cleared." : "Password set.");
    }
  });
  return out;
}

std::string ServerConsole::CmdAllow(const std::string&, const std::string& arg) {
  std::string out;
  WithPages([&](ServerPages& p) {
    const size_t sp = arg.find(' ');
    const std::string name = arg.substr(0, sp);
    const std::string value = sp == std::string::npos ? std::string() : Trim(arg.substr(sp + 1));
    int32_t k = -1;
    // For "abs 1" the name is "abs", k becomes 2 and the value is "1". A name without a value
    // fails ParseInt and gets the usage line.
    for (int32_t i = 0; i < ServerConfig::kAllowCount; ++i)
      if (EqualNoCase(name, kAllowNames[i])) k = i;
    int32_t on = 0;
    if (arg.empty()) {
      out = OptionsText(p);
    } else if (k < 0 || !ParseInt(value, 0, 1, on)) {
      out = Line("Use \"allow <name> 0|1\"; the names are shown by \"options\".");
    } else {
      p.stored.allow[k] = on != 0;
      out = Line("%s: %d", kAllowLabels[k], on);
    }
  });
  return out;
}

std::string ServerConsole::CmdPercent(const std::string& word, const std::string& arg) {
  std::string out;
  WithPages([&](ServerPages& p) {
    const bool length = word == "racelength";
    int32_t v = 0;
    // The race length starts at 3 percent and damage at 0; both end at 100.
    if (!ParseInt(arg, length ? 3 : 0, 100, v)) {
      out = Line("%s is a percentage from %d to 100.", length ? "The race length" : "Damage", length ? 3 : 0);
    } else if (length) {
      p.raceLengthSlider = v;
      // The race length is stored as a fraction, so 50 becomes about 0.5, while damage keeps the
      // whole percentage.
      p.stored.raceLength = static_cast<float>(v) * 0.01f;
      out = Line("Race length: %d%%", v);
    } else {
      p.damageSlider = v;
      p.stored.damageMultiplier = v;
      out = Line("Damage: %d%%", v);
    }
  });
  return out;
}

std::string ServerConsole::CmdOptionList(const std::string& word, const std::string& arg) {
  std::string out;
  WithPages([&](ServerPages& p) {
    ServerConfig& s = p.stored;
    int32_t* values[kOptionListCount] = {&s.flagRules, &s.fuelUsage, &s.tireUsage, &s.mechFailures, &s.weather};
    for (int32_t i = 0; i < kOptionListCount; ++i) {
      const OptionList& list = kOptionLists[i];
      if (word != list.name) continue;
      int32_t v = -1;
      // A number is tried first, then the item's name. "9" in a list of three is out of range and
      // matches no name, so v stays -1.
      if (!ParseInt(arg, 0, list.count - 1, v)) {
        for (int32_t k = 0; k < list.count; ++k)
          if (EqualNoCase(arg, list.items[k])) v = k;
      }
      // An empty argument shows the choices without changing anything; an unknown one gets the
      // same list under a heading.
      if (arg.empty() || v < 0) {
        out = arg.empty() ? std::string() : Line("Choose one of:");
        for (int32_t k = 0; k < list.count; ++k) out += Line("%s %d %s", k == *values[i] ? "*" : " ", k, list.items[k]);
        return;
      }
      *values[i] = v;
      out = Line("%s: %s", list.label, list.items[v]);
      return;
    }
  });
  return out;
}

std::string ServerConsole::StatusPageText() {
  StatusSnapshot st;
  // The snapshot is copied so that formatting runs after the callback. ChatView, called further
  // down, takes the page lock itself.
  WithPages([&](ServerPages& p) { st = p.status; });
  std::string out;
  out += Line("Game Name:    %s", st.hostName.c_str());
  out += Line("Game Version: %s", st.version.c_str());
  out += Line("Connection:   %s", st.connection.c_str());
  out += Line("Frame Rate:   %s", st.frameRate.c_str());
  out += Line("Clients:      %s", st.players.c_str());
  out += Line("Track:        %s", st.track.c_str());
  out += Line("Event:        %s", st.event.c_str());
  out += Line("Session Info: %s", st.session.c_str());
  out += Line("Vote Status:  %s", st.vote.c_str());
  out += Line("Uptime:       %s", st.uptime.c_str());
  out += "Client list:\n";
  for (const std::string& c : st.clients) out += "  " + chat::TerminalSafe(c) + "\n";
  if (st.clients.empty()) out += "  (none)\n";
  out += "Chat:\n";
  for (const std::string& c : ChatView()) out += "  " + chat::TerminalSafe(c) + "\n";
  return out;
}

std::string ServerConsole::StatusLineText() {
  StatusSnapshot st;
  WithPages([&](ServerPages& p) { st = p.status; });
  if (st.state == 0) return Line("[status] waiting for the configuration");
  return Line("[status] %s | %s | %s | players %s | %s | %s | %s | up %s | %s", st.hostName.c_str(),
              st.connection.c_str(), st.frameRate.c_str(), st.players.c_str(), st.track.c_str(), st.event.c_str(),
              st.session.c_str(), st.uptime.c_str(), st.vote.c_str());
}

// Opening problems are printed but do not fail the start; only a worker that cannot be created
// does. A second call while running returns true and changes nothing.
bool ServerConsole::Start(bool read_stdin, const std::string& socket_path) {
  if (started_) return true;
  std::string message;
  io_.Open(read_stdin, socket_path.c_str(), message);
  if (!message.empty()) io_.Print(message + "\n");
  if (io_.SocketOpen()) io_.Print("Operator commands: " + socket_path + "\n");
  if (!worker_.Start(&ServerConsole::WorkerBody, this, 0)) return false;
  started_ = true;
  // Set before Resume, so the worker's first look at the handshake cannot find an older value, and
  // this call cannot overwrite one the worker sets.
  SetHandshake(kCreated);
  worker_.Resume();
  return true;
}

void ServerConsole::Stop() {
  if (!started_) return;
  // The flag goes up before the wake-up, so a worker roused from its wait finds it set. It is
  // lowered again after the worker has ended, which leaves the console ready for another Start.
  stopping_.store(true);
  io_.Wake();
  worker_.Stop();
  stopping_.store(false);
  std::vector<std::string> notices;
  {
    plat::MutexGuard guard(pageLock_);
    notices.swap(notices_);
  }
  // Notices queued after the worker's last round are printed here, before the output closes.
  for (const std::string& n : notices) io_.Print(n);
  io_.Close();
  started_ = false;
  SetHandshake(kEnded);
}

void ServerConsole::ResetForTest() {
  // The worker has to be gone first, because the fields below are then reset without their locks.
  Stop();
  handshake_ = kStarting;
  commands_.clear();
  chatLines_.clear();
  notices_.clear();
  chatView_.clear();
  pages_ = ServerPages{};
  confirmed_ = false;
  closeNoticeShown_ = false;
  lastStatusKey_.clear();
  lastStatusLine_us_ = 0;
}

void ServerConsole::Pass(int32_t timeout_ms) {
  if (!confirmed_) {
    const int32_t handshake = GetHandshake();
    // A handshake already beyond kFilled also counts as confirmed, but then ConfirmAtStart is
    // skipped and no start is queued. The flag makes this happen once per run.
    if (handshake >= kFilled) {
      confirmed_ = true;
      if (handshake == kFilled) io_.Print(ConfirmAtStart());
    }
  }
  std::vector<plat::OperatorLine> lines;
  int32_t signals = 0;
  io_.Poll(timeout_ms, lines, signals);
  // A stop signal has the same effect as "exit". Lines that arrived with it are still answered
  // below.
  if (signals > 0) {
    SetHandshake(kClosed);
    io_.Print("Stop requested: the server stops once the running step or event load is done.\n");
  }
  for (const plat::OperatorLine& l : lines) io_.Reply(l.source, HandleLine(l.text));
  std::vector<std::string> notices;
  {
    plat::MutexGuard guard(pageLock_);
    // Taking the list out keeps the page lock short, since printing may be slow. It comes after
    // the replies, so the echo of a "say" line appears in the same round.
    notices.swap(notices_);
  }
  for (const std::string& n : notices) io_.Print(n);
  if (GetHandshake() == kClosed && !closeNoticeShown_) {
    closeNoticeShown_ = true;
    io_.Print("Closing Stellwyn Dedicated Server...\n");
  }
  // Until the start is confirmed no status line is printed, though commands and notices already
  // work.
  if (!confirmed_) return;
  // The status line: at once when what it shows changed (uptime and frame rate
  // aside), else at a steady interval.
  std::string key;
  WithPages([&](ServerPages& p) {
    const StatusSnapshot& s = p.status;
    key = std::to_string(s.state) + "|" + s.hostName + "|" + s.players + "|" + s.track + "|" + s.event + "|" + s.session +
          "|" + s.vote;
  });
  const int64_t now = plat::NowMicros();
  // The key contains separators even when its texts are empty, so it differs from the initial
  // empty key and the first confirmed round prints at once. The connection text is not part of the
  // key; a change there waits for the interval.
  if (key != lastStatusKey_ || now - lastStatusLine_us_ >= kStatusLineInterval_us) {
    lastStatusKey_ = key;
    lastStatusLine_us_ = now;
    io_.Print(StatusLineText());
  }
}
