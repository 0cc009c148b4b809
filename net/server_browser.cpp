/*
 * Drives both sides of the server list. While hosting, ServerBrowser owns a query port that
 * answers through HostResponder, and it sends heartbeats to a master server over that same port.
 * For browsing, NetComm's list operations work on the LanBrowser made in Init; its events come
 * back through OnServerListEvent, which sets the status text and listChanged for
 * PollServerListUpdate to report. Init must run before browsing, StartReporting before queries are
 * answered, and the leaving message must go out before the port stops.
 */
#include "net/server_browser.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/ascii.h"
#include "common/trace.h"
#include "net/NetComm.h"
#include "net/dedicated_server.h"
#include "net/net_comm_impl.h"
#include "net/player_slot_info.h"
#include "net/server_scenes.h"
#include "net/session_settings.h"
#include "platform/clock.h"
#include "shell/plrfile.h"

namespace {

constexpr float kVersion = 1.002f;
ServerListSocketFactory gSocketFactory;

std::unique_ptr<plat::slist::DatagramSocket> NewSocket() {
  return gSocketFactory ? gSocketFactory() : plat::slist::MakeUdpSocket();
}

std::string Number(int32_t v) { return std::to_string(v); }

// True, with the host's record, when it can be read; `dedicated` either way.
bool ReadRecord(SessionSettings& record, uint16_t& port, bool& dedicated) {
  const bool ok = gNetComm.ReadHostSessionSettings(record, &port);
  // Without a readable record the program's own state decides, so callers may use `dedicated` even
  // when the result is false.
  dedicated = ok ? record.HasFlag(SessionSettings::kDedicated) : gNetComm.IsDedicatedServer();
  return ok;
}

}  // namespace

// Affects only sockets made afterwards: the browser takes its socket in Init, the query port at
// the first StartReporting.
void SetServerListSocketFactory(ServerListSocketFactory factory) { gSocketFactory = std::move(factory); }

// Open returns false and each operation with a result reports EBADF, so callers take their
// ordinary error paths.
std::unique_ptr<plat::slist::DatagramSocket> MakeNoServerListSocket() {
  class NoSocket : public plat::slist::DatagramSocket {
   public:
    bool Open() override { return false; }
    int Bind(uint16_t) override { return EBADF; }
    int SetBroadcast(bool) override { return EBADF; }
    plat::NetResult RecvFrom(void*, size_t, plat::NetAddress&) override { return Fail(); }
    plat::NetResult SendTo(const void*, size_t, const plat::NetAddress&) override { return Fail(); }
    void Close() override {}

   private:
    static plat::NetResult Fail() {
      plat::NetResult r;
      r.error = EBADF;
      return r;
    }
  };
  return std::make_unique<NoSocket>();
}

// Builds the key list for query answers and for heartbeats alike. Without a readable host record
// the name, port, map and player counts are left out, while game, version, mode and password state
// are still given.
void HostResponder::ServerKeys(std::vector<plat::slist::KeyValue>& out) {
  SessionSettings r;
  uint16_t port = 0;
  bool dedicated = false;
  const bool ok = ReadRecord(r, port, dedicated);
  char version[16];
  std::snprintf(version, sizeof version, "%1.3f", static_cast<double>(kVersion));
  // strnlen bounds the read to the array, in case the text fills it without a terminator.
  if (ok) out.push_back({"hostname", std::string(r.hostName, strnlen(r.hostName, sizeof r.hostName))});
  out.push_back({"gamename", kServerListGameId});
  out.push_back({"gamever", version});
  if (ok) {
    out.push_back({"hostport", Number(port)});
    std::string map = gServerScenes.Current().eventName;
    if (map.empty()) map.assign(r.track, strnlen(r.track, sizeof r.track));
    out.push_back({"mapname", map});
    // A dedicated host reports its players as they are. Otherwise opponents and one more are
    // added: 5 opponents and 2 players give 5 + 2 + 1 = 8.
    out.push_back({"numplayers", Number(dedicated ? r.players : r.opponents + r.players + 1)});
    // A dedicated host reports one place fewer, 12 becoming 11. The test above 0 keeps an unset
    // maximum at 0 instead of -1.
    out.push_back({"maxplayers", Number(dedicated && r.maxPlayers > 0 ? r.maxPlayers - 1 : r.maxPlayers)});
  }
  out.push_back({"gamemode", gNetComm.AreJoinsOpen() ? "openplaying" : "closedplaying"});
  const char* password = gNetComm.GetSessionPassword();
  // Tells only whether a password is set, never its text.
  out.push_back({"password", password && password[0] ? "1" : "0"});
}

void HostResponder::Players(std::vector<std::string>& out) {
  // A dedicated server's own "[Server]" record is no player.
  SessionSettings r;
  uint16_t port = 0;
  bool dedicated = false;
  ReadRecord(r, port, dedicated);
  const int32_t own = gNetComm.LocalNodeId();
  for (int32_t i = 0; i < gNetComm.SlotCount(); ++i) {
    PlayerSlotInfo info;
    int32_t node = -1;
    if (!gNetComm.GetSlotInfo(i, info, node)) continue;
    if (dedicated && node == own) continue;
    out.push_back(std::string(info.name, strnlen(info.name, sizeof info.name)));
  }
}

void ServerBrowser::Init() {
  // The two start equal, but StartReporting later sets queryPort_ to the port really bound.
  // queryPortCopy_ keeps the setting, from which each new start and LAN scan begins.
  queryPort_ = queryPortCopy_ = static_cast<uint16_t>(gPlayerFile.gamespyQueryPortStart.value);
  browser_ = std::make_unique<plat::slist::LanBrowser>(
      NewSocket(), gPlayerFile.concurrentServerUpdates.value,
      [](int32_t event, const plat::slist::ListedServer* server, const std::string& text) {
        // Goes through the global NetComm, so status text and listChanged are updated in one place
        // for every kind of event.
        gNetComm.OnServerListEvent(event, server, text);
      });
}

// An installed sink replaces both the console and the trace line.
void ServerBrowser::Notice(const std::string& text) {
  if (noticeSink_) {
    noticeSink_(text);
    return;
  }
  DedicatedServer& ds = GetDedicatedServer();
  if (ds.IsRunning()) ds.Console().Notice(text);
  NC_TRACE(1, "%s", text.c_str());
}

// Works out the master afresh on each StartReporting. hasMaster_ is cleared first, so a setting
// that has become unusable also ends the heartbeats.
bool ServerBrowser::ReadMaster() {
  hasMaster_ = false;
  const char* why = nullptr;
  std::string value;
  if (gPlayerFile.announceHost.value == 0) {
    why = "\"Announce Host\" is 0";
  } else if (const char* env = std::getenv(kMasterEnvVar); !env || !env[0]) {
    why = "no master server is set";
  } else {
    value = env;
    const size_t colon = value.find(':');
    uint32_t ip = 0;
    const std::string host = value.substr(0, colon);
    // No colon gives port 0, which the range check below refuses: the master's port has no
    // default.
    const int32_t port = colon == std::string::npos ? 0 : plat::slist::SaturatedNumber(value.substr(colon + 1));
    // Needs at least one character after the colon and nothing but digits, so signs, spaces and
    // trailing text are refused.
    const bool digits = colon != std::string::npos && colon + 1 < value.size() &&
                        value.find_first_not_of("0123456789", colon + 1) == std::string::npos;
    // The range is checked on the int32_t, before the cast to 16 bits: 70000 would otherwise
    // become 4464.
    if (!plat::ParseIpv4(host.c_str(), ip) || !digits || port < 1 || port > 65535) {
      why = "the master server is not a.b.c.d:port";
    } else {
      master_ = plat::NetAddress{ip, static_cast<uint16_t>(port)};
      hasMaster_ = true;
      return true;
    }
  }
  // The flag is not reset, so repeated session starts do not repeat the notice.
  if (!unlistedNoticeShown_) {
    unlistedNoticeShown_ = true;
    Notice(std::string("Not listed on the internet: ") + why);
  }
  return false;
}

// Sends over the query port's own socket, so it does nothing once that port has stopped. The
// message carries queryPort_, the bound port, which may differ from the setting.
void ServerBrowser::SendToMaster(uint8_t type) {
  if (!hasMaster_ || !port_ || !port_->IsRunning()) return;
  std::vector<plat::slist::KeyValue> keys;
  responder_.ServerKeys(keys);
  uint8_t out[plat::slist::kMaxAnswerBytes];
  const size_t n = plat::slist::BuildHeartbeat(type, kServerListGameId, queryPort_, keys, out, sizeof out);
  if (n > 0) port_->SendTo(out, n, master_);
}

void ServerBrowser::StartReporting() {
  // A restart while reporting goes through the full stop first, including the leaving message, and
  // then announces itself again.
  if (reporting_) StopReporting();
  // The port object outlives StopReporting and is started again here, so its socket and log hook
  // are set up once until Shutdown.
  if (!port_) {
    port_ = std::make_unique<plat::slist::QueryPort>(NewSocket());
    port_->SetLog([](const std::string& line) { NC_TRACE(1, "%s", line.c_str()); });
  }
  uint16_t bound = 0;
  // The search starts at the setting each time, not at the port bound last. On failure reporting_
  // stays false, which turns ProcessQueries and Heartbeat into no-ops.
  const int err = port_->Start(queryPortCopy_, plat::slist::kPortRange, bound);
  if (err != 0) {
    NC_TRACE(1, "Couldn't init Gamespy query and reporting engine (err=%d)", err);
    return;
  }
  reporting_ = true;
  queryPort_ = bound;
  // The operator is told only when the port differs from the last one announced, not at every
  // session change.
  if (bound != noticedPort_) {
    noticedPort_ = bound;
    Notice("Answering server queries on UDP port " + std::to_string(bound));
  }
  announced_ = gPlayerFile.announceHost.value != 0;
  if (ReadMaster()) {
    SendToMaster(plat::slist::kHeartbeatType);
    // The interval counts from this first report, so the next Heartbeat does not send again at
    // once.
    lastHeartbeat_us_ = plat::NowMicros();
  }
}

void ServerBrowser::Heartbeat() {
  if (!reporting_ || !announced_ || !hasMaster_) return;
  const int64_t now = plat::NowMicros();
  // Sends only after the full interval: 9999999 microseconds wait, 10000000 send.
  if (now - lastHeartbeat_us_ < kHeartbeatInterval_us) return;
  SendToMaster(plat::slist::kHeartbeatType);
  lastHeartbeat_us_ = now;
}

// Answers and heartbeats both depend on this being called regularly; nothing here runs on a timer
// of its own.
void ServerBrowser::ProcessQueries() {
  if (!reporting_ || !port_) return;
  port_->Process(plat::NowMicros(), responder_);
  // A race may run far longer than a session change comes round.
  Heartbeat();
}

void ServerBrowser::StopReporting() {
  // Must come before Stop, because SendToMaster needs the running port. The reporting_ test keeps
  // a second call, such as the one from Shutdown, from sending the message twice.
  if (reporting_ && announced_) SendToMaster(plat::slist::kLeavingType);
  if (port_) port_->Stop();
  reporting_ = false;
}

// After this Browser() is null, and the list operations answer 0 or false or do nothing until Init
// runs again.
void ServerBrowser::Shutdown() {
  StopReporting();
  port_.reset();
  browser_.reset();
}

// ---- Browsing (NetComm's list operations) ----

namespace {

// All bits set is IPv4's limited broadcast: it reaches the local network and is not forwarded by
// routers.
constexpr uint32_t kBroadcastIp = 0xFFFFFFFF;

plat::slist::LanBrowser* BrowserOf(NetCommImpl& impl) { return impl.serverBrowser.Browser(); }

}  // namespace

void NetComm::OnServerListEvent(int32_t event, const plat::slist::ListedServer*, const std::string& text) {
  using B = plat::slist::LanBrowser;
  std::string status;
  switch (event) {
    case B::kAdded: status = "Added " + text; break;
    case B::kUpdated: status = "Updated " + text; break;
    case B::kFailed: status = "Couldn't update " + text; break;
    case B::kRemoved: status = "Server deleted from list"; break;
    case B::kComplete: status = "Update Complete"; break;
    case B::kQueryError: status = "Query Error: " + text; break;
    // An event not listed here changes neither the status text nor listChanged.
    default: return;
  }
  SetStatusText(status.c_str());
  impl_->serverBrowser.listChanged = 1;
}

void NetComm::StartServerListUpdate() {
  ServerBrowser& sb = impl_->serverBrowser;
  plat::slist::LanBrowser* b = sb.Browser();
  // Only a browser in state 0 starts anew, so a call during an update does not clear the list
  // being filled.
  if (!b || b->State() != 0) return;
  b->Clear();
  if (gPlayerFile.multiplayerEnumType.value == 1) {
    // No internet list exists to ask: the update ends at once with that error.
    const int err = 1;
    NC_TRACE(2, "Starting Internet update... (err=%d)", err);
    OnServerListEvent(plat::slist::LanBrowser::kQueryError, nullptr, "no internet server list is available");
  } else {
    const int32_t first = sb.QueryPortSetting();
    const int err = b->StartLan(kBroadcastIp, static_cast<uint16_t>(first), plat::slist::kPortRange);
    NC_TRACE(2, "Starting LAN update on ports %d - %d... (err=%d)", first, first + plat::slist::kPortRange - 1, err);
  }
  // Set even when no event has come yet, so the front end also redraws the list just emptied.
  sb.listChanged = 1;
}

// Takes "a.b.c.d" or "a.b.c.d:port", where the port is the server's query port, not the one to
// join; without it the setting's port is used. True means the address was handed to the browser,
// not that a server answered.
bool NetComm::MatcherAddServer(const char* address) {
  plat::slist::LanBrowser* b = BrowserOf(*impl_);
  if (!b || !address) return false;
  const std::string text = address;
  const size_t colon = text.find(':');
  // Without a colon find returns npos and substr then takes the whole text.
  const std::string host = text.substr(0, colon);
  int32_t port = impl_->serverBrowser.QueryPortSetting();
  if (colon != std::string::npos) {
    const std::string digits = text.substr(colon + 1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    port = plat::slist::SaturatedNumber(digits);
  }
  uint32_t ip = 0;
  if (!plat::ParseIpv4(host.c_str(), ip) || port < 1 || port > 65535) {
    NC_TRACE(1, "MatcherAddServer(): \"%s\" is not an address", text.c_str());
    return false;
  }
  NC_TRACE(2, "MatcherAddServer(): Adding \"%s\" @ port %d", host.c_str(), port);
  b->AddServer(plat::NetAddress{ip, static_cast<uint16_t>(port)});
  return true;
}

bool JoinAddressOf(const plat::slist::ListedServer& server, char* out, size_t size) {
  if (!out || size == 0) return false;
  out[0] = 0;
  const std::string text = server.answer.Get("hostport");
  // At most five digits: the work stays bounded whatever the answer holds.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  // Five digits reach 99999 at most, which fits an int; the range check then refuses values such
  // as 70000.
  const int32_t port = std::atoi(text.c_str());
  if (port < 1 || port > 65535) return false;
  const plat::NetAddress& a = server.address;
  const int n = std::snprintf(out, size, "%u.%u.%u.%u:%d", a.Byte(0), a.Byte(1), a.Byte(2), a.Byte(3), port);
  // A cut text is refused because it could still look valid: a port 2345 losing its last digit
  // would read as 234.
  if (n < 0 || static_cast<size_t>(n) >= size) {
    out[0] = 0;
    return false;
  }
  return true;
}

// Joins at the host port from the server's answer, since the listed address carries the port for
// queries.
bool SendJoinRequest(int32_t server_index, const char* password) {
  NetCommImpl& impl = gNetComm.Impl();
  plat::slist::LanBrowser* b = BrowserOf(impl);
  const plat::slist::ListedServer* s = b ? b->Get(server_index) : nullptr;
  if (!s) {
    NC_TRACE(1, "SendJoinRequest(): no listed server %d", server_index);
    return false;
  }
  // Room enough: 15 characters of address, a colon, 5 digits and the terminator make 22.
  char address[32];
  if (!JoinAddressOf(*s, address, sizeof address)) {
    NC_TRACE(1, "SendJoinRequest(): the server at %u.%u.%u.%u:%d named no host port to join", s->address.Byte(0),
             s->address.Byte(1), s->address.Byte(2), s->address.Byte(3), s->address.port);
    return false;
  }
  NC_TRACE(1, "Sending Join Request to \"%s\"", address);
  // Reset only after the checks, so a refused request leaves the earlier state in place, and
  // before Join starts the new attempt.
  impl.vehicleRequestState = 0;
  return gNetComm.Join(address, password);
}

int32_t NetComm::ServerCount() {
  plat::slist::LanBrowser* b = BrowserOf(*impl_);
  return b ? b->Count() : 0;
}

void NetComm::ClearServerList() {
  if (plat::slist::LanBrowser* b = BrowserOf(*impl_)) b->Clear();
}

// 0 without a browser, the same value that lets StartServerListUpdate and SortServerList go ahead
// when there is one.
int32_t NetComm::ServerListState() {
  plat::slist::LanBrowser* b = BrowserOf(*impl_);
  return b ? b->State() : 0;
}

int32_t NetComm::ServerListCounter() {
  plat::slist::LanBrowser* b = BrowserOf(*impl_);
  return b ? b->Counter() : 0;
}

// Fills only the fields the answer covers; the rest of `record` keeps the caller's values.
bool NetComm::GetServerInfo(int32_t n, SessionSettings& record, char* map_name, size_t map_size, bool& closed) {
  plat::slist::LanBrowser* b = BrowserOf(*impl_);
  const plat::slist::ListedServer* s = b ? b->Get(n) : nullptr;
  if (!s) return false;
  const plat::slist::Answer& a = s->answer;
  // A server that sends no mode counts as open, and one that sends no password key as having none.
  const std::string mode = a.Get("gamemode", "openplaying");
  // Such servers are passed over before anything is written to the outputs.
  if (AsciiEqualNoCase(mode.c_str(), "openstaging")) return false;
  closed = !AsciiEqualNoCase(mode.c_str(), "openplaying");
  record.SetFlag(SessionSettings::kPasswordRequired, a.Get("password", "0") != "0");
  std::snprintf(record.hostName, sizeof record.hostName, "%s", a.Get("hostname").c_str());
  // Holds each number within its field before the narrowing cast: 300 players would otherwise turn
  // into 44 in a uint8_t, and a negative ping into a large one.
  auto clamp = [](int32_t v, int32_t hi) { return v < 0 ? 0 : v > hi ? hi : v; };
  record.ping_ms = static_cast<uint16_t>(clamp(s->ping_ms, 65535));
  record.hostPort = static_cast<uint16_t>(clamp(plat::slist::SaturatedNumber(a.Get("hostport")), 65535));
  record.players = static_cast<uint8_t>(clamp(plat::slist::SaturatedNumber(a.Get("numplayers")), 255));
  record.maxPlayers = static_cast<uint8_t>(clamp(plat::slist::SaturatedNumber(a.Get("maxplayers")), 255));
  if (map_name && map_size > 0) std::snprintf(map_name, map_size, "%s", a.Get("mapname").c_str());
  // A server without a name gives false, although the record has been filled by then.
  return record.hostName[0] != 0;
}

bool NetComm::PollServerListUpdate() {
  ServerBrowser& sb = impl_->serverBrowser;
  plat::slist::LanBrowser* b = sb.Browser();
  // Think comes before the flag is read, so changes it reports are seen in this same poll.
  if (b) b->Think(plat::NowMicros());
  if (!sb.listChanged) return false;
  // While an update runs the flag stays set and every poll returns true. It is cleared once the
  // state is 0, so the final state is still reported once.
  if (!b || b->State() == 0) sb.listChanged = 0;
  return true;
}

void NetComm::SortServerList(int32_t column, bool toggle, bool redraw) {
  ServerBrowser& sb = impl_->serverBrowser;
  plat::slist::LanBrowser* b = sb.Browser();
  if (!b) return;
  IntSetting& method = gPlayerFile.gameListSortMethod;
  // Must run before SetClamped, as it compares with the previous column: the same column flips the
  // direction, a new one starts ascending.
  if (toggle) sb.sortAscending = column != method.value ? true : !sb.sortAscending;
  method.SetClamped(column);
  // During an update only the choice is stored and a redraw requested; the list is not sorted by
  // this call.
  if (b->State() == 0) {
    switch (method.value) {
      // The second argument is true for the two number keys, ping and numplayers, and false for
      // the text keys.
      case 1: b->Sort("ping", true, sb.sortAscending); break;
      case 2: b->Sort("mapname", false, sb.sortAscending); break;
      case 3: b->Sort("numplayers", true, sb.sortAscending); break;
      default: b->Sort("hostname", false, sb.sortAscending); break;
    }
    if (!redraw) return;
  }
  sb.listChanged = 1;
}
