// The dedicated server's operator stand-in: the UI thread of the server's pages,
// reading operator commands from standard input (a terminal) and from the local
// control socket, and the stop signals. It shares four locked items with the game
// thread: the handshake word, the command queue and the operator's chat lines, and
// the page state (stored values, controls, buttons and status texts). The game
// thread never waits on a terminal or a socket: it only takes these locks briefly.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "net/server_pages.h"
#include "platform/operator_io.h"
#include "platform/thread.h"

class ServerConsole {
 public:
  enum Handshake : int32_t { kStarting = 0, kCreated = 1, kFilled = 2, kClosed = 3, kEnded = 4 };
  enum Command : int32_t { kNextSession = 1, kNextEvent = 2, kFinish = 3, kBootPlace = 100, kBootNode = 1'000'000 };
  // A boot is queued as kBootPlace + the place the client list shows, or as
  // kBootNode + the node id it shows for a node without a car.
  static constexpr int32_t kBootPlaces = 48;
  static constexpr int32_t kBootNodes = 65536;
  // Operator chat lines waiting for the game thread; a full queue refuses "say".
  static constexpr size_t kChatQueue = 8;
  static constexpr size_t kSayChars = 80;
  static constexpr int64_t kStatusLineInterval_us = 10000000;

  ServerConsole() = default;
  ~ServerConsole() { Stop(); }
  ServerConsole(const ServerConsole&) = delete;
  ServerConsole& operator=(const ServerConsole&) = delete;

  int32_t GetHandshake();
  void SetHandshake(int32_t value);
  // Appends a command and disables the button that sent it.
  void QueueCommand(int32_t command);
  std::vector<int32_t> TakeCommands();
  // The operator's chat lines, oldest first.
  std::vector<std::string> TakeChatLines();
  // A line for the chat view (at most 128, oldest dropped); the UI thread prints it.
  void AddChatLine(const std::string& text);
  std::vector<std::string> ChatView();
  // A line for the operator from the game thread; the UI thread prints it.
  void Notice(const std::string& text);

  // Runs `f(pages)` under the page lock.
  template <typename F>
  void WithPages(F&& f) {
    plat::MutexGuard guard(pageLock_);
    f(pages_);
  }

  // One operator command line; the reply to show (several lines, each ending in '\n').
  std::string HandleLine(const std::string& line);
  // The non-interactive start, once the pages are filled: confirms the configuration
  // (as Finish would) when a selected event matches a scene of the season; otherwise
  // says so and waits for the operator. Returns what to show.
  std::string ConfirmAtStart();

  // Starts the UI thread over the operator channels; false when it cannot start.
  // The thread marks the handshake 1 once running.
  bool Start(bool read_stdin, const std::string& socket_path);
  // The closing notice: ends the UI thread (handshake 4). Safe to call twice.
  void Stop();
  // One pass of the UI thread (poll the channels, run the commands, print the
  // status line when it changed or its interval passed). Public for tests.
  void Pass(int32_t timeout_ms);

  std::string StatusPageText();
  // Back to the constructed state; the UI thread must be stopped.
  void ResetForTest();
  std::string StatusLineText();

 private:
  // The UI thread sleeps in its poll until input, a signal, a Wake from the game
  // thread (a notice, a handshake, the stop) or this time: an idle server wakes it
  // once a second, for the status line.
  static constexpr int32_t kPollWait_ms = 1000;
  static void WorkerBody(void* self) {
    ServerConsole* console = static_cast<ServerConsole*>(self);
    if (!console->stopping_.load()) console->Pass(kPollWait_ms);
  }

  std::string EventsText(const ServerPages& p) const;
  std::string OptionsText(const ServerPages& p) const;
  std::string Finish();
  std::string SelectedMatchCount(const ServerPages& p, int32_t& matching) const;

  // The command table (word, alias, usage, help, handler) and its handlers; a
  // handler gets the table's word and the rest of the line.
  struct CommandRow;
  static const CommandRow kCommands[];
  std::string CmdHelp(const std::string& word, const std::string& arg);
  std::string CmdStatus(const std::string& word, const std::string& arg);
  std::string CmdExit(const std::string& word, const std::string& arg);
  std::string CmdFinish(const std::string& word, const std::string& arg);
  std::string CmdSay(const std::string& word, const std::string& arg);
  std::string CmdBoot(const std::string& word, const std::string& arg);
  std::string CmdUnban(const std::string& word, const std::string& arg);
  std::string CmdNext(const std::string& word, const std::string& arg);
  std::string CmdEvents(const std::string& word, const std::string& arg);
  std::string CmdOptions(const std::string& word, const std::string& arg);
  std::string CmdMoveEvent(const std::string& word, const std::string& arg);
  std::string CmdReorderEvent(const std::string& word, const std::string& arg);
  std::string CmdConnection(const std::string& word, const std::string& arg);
  std::string CmdUpload(const std::string& word, const std::string& arg);
  std::string CmdPlayers(const std::string& word, const std::string& arg);
  std::string CmdText(const std::string& word, const std::string& arg);
  std::string CmdAllow(const std::string& word, const std::string& arg);
  std::string CmdPercent(const std::string& word, const std::string& arg);
  std::string CmdOptionList(const std::string& word, const std::string& arg);

  plat::Mutex handshakeLock_;
  int32_t handshake_ = kStarting;
  plat::Mutex commandLock_;
  std::vector<int32_t> commands_;
  plat::Mutex chatLock_;
  std::vector<std::string> chatLines_;
  plat::Mutex pageLock_;
  ServerPages pages_;
  std::vector<std::string> notices_;  // under the page lock
  std::vector<std::string> chatView_;  // under the page lock

  // UI-thread state.
  plat::OperatorIo io_;
  plat::Worker worker_;
  bool started_ = false;
  std::atomic<bool> stopping_{false};
  bool confirmed_ = false;
  bool closeNoticeShown_ = false;
  std::string lastStatusKey_;
  int64_t lastStatusLine_us_ = 0;
};
