// The server list as the game drives it: answering queries on the query port and
// reporting to a master server while this program hosts, and the list of servers
// a player's front end browses. The socket, the wire format and the budgets live in
// platform/serverlist; this side hands them the game's keys and players.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/net.h"
#include "platform/serverlist/lan_browser.h"
#include "platform/serverlist/query_port.h"

// The game's name as the server list knows it.
inline constexpr const char* kServerListGameId = "stellwyn2004";
// The master server to report to, "a.b.c.d:port"; unset, nothing is reported.
inline constexpr const char* kMasterEnvVar = "STELLWYN_MASTER";
// The master hears from us at most this often while nothing changes.
inline constexpr int64_t kHeartbeatInterval_us = 10000000;

// Tests hand the query port and the browser in-memory sockets through this; null
// puts real UDP sockets back.
using ServerListSocketFactory = std::function<std::unique_ptr<plat::slist::DatagramSocket>()>;
void SetServerListSocketFactory(ServerListSocketFactory factory);
// A socket that never opens: unit tests that install none open no port.
std::unique_ptr<plat::slist::DatagramSocket> MakeNoServerListSocket();

// "a.b.c.d:port" to join a listed server at: its address with the port its answer
// names as "hostport" (digits only, 1..65535). False, with `out` empty, otherwise.
bool JoinAddressOf(const plat::slist::ListedServer& server, char* out, size_t size);

// The answer's server keys and players from the host's records, on the game thread.
class HostResponder : public plat::slist::QueryResponder {
 public:
  void ServerKeys(std::vector<plat::slist::KeyValue>& out) override;
  void Players(std::vector<std::string>& out) override;
};

class ServerBrowser {
 public:
  ServerBrowser() = default;
  // The sockets close with their owners; nothing is sent from a destructor.
  ~ServerBrowser() = default;
  ServerBrowser(const ServerBrowser&) = delete;
  ServerBrowser& operator=(const ServerBrowser&) = delete;

  // At NetComm::Enter: the query port setting and the browser.
  void Init();
  // At NetComm::Init on a server: (re)opens the query port and reports to the master.
  void StartReporting();
  // At NetComm::Restart: a heartbeat when the last is ten seconds old.
  void Heartbeat();
  // Every NetComm::Update on a server: answers what waits on the query port.
  void ProcessQueries();
  // At NetComm::Post: tells the master we leave and closes the query port.
  void StopReporting();
  // At NetComm::Exit.
  void Shutdown();

  bool IsReporting() const { return reporting_; }
  bool IsAnnounced() const { return announced_; }
  uint16_t QueryPort() const { return queryPort_; }
  // The setting's first port: what a LAN update scans from.
  int32_t QueryPortSetting() const { return queryPortCopy_; }
  plat::slist::QueryPort* Port() { return port_.get(); }
  plat::slist::LanBrowser* Browser() { return browser_.get(); }
  // Set by every list event; the front end redraws and PollServerListUpdate clears it.
  uint8_t listChanged = 0;
  // The list's order: the current column's direction.
  bool sortAscending = true;

  // Where operator notices go (the dedicated server's console by default).
  void SetNoticeSink(std::function<void(const std::string&)> sink) { noticeSink_ = std::move(sink); }

 private:
  void Notice(const std::string& text);
  // The master's address from the environment; false (said once) when unset or unreadable.
  bool ReadMaster();
  void SendToMaster(uint8_t type);

  bool reporting_ = false;
  bool announced_ = true;
  uint16_t queryPort_ = 13333;
  uint16_t queryPortCopy_ = 13333;
  uint16_t noticedPort_ = 0;
  std::unique_ptr<plat::slist::QueryPort> port_;
  std::unique_ptr<plat::slist::LanBrowser> browser_;
  HostResponder responder_;
  plat::NetAddress master_;
  bool hasMaster_ = false;
  bool unlistedNoticeShown_ = false;
  int64_t lastHeartbeat_us_ = 0;
  std::function<void(const std::string&)> noticeSink_;
};
