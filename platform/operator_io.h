// The dedicated server's operator channels on Linux, in place of its dialog
// windows: lines typed on standard input (only when it is a terminal), lines sent
// to a local Unix-domain control socket (owner-only; nothing listens on a network
// port), and the stop signals SIGINT and SIGTERM.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace plat {

// Installs the SIGINT and SIGTERM handlers. A handler only writes to a pipe that
// OperatorIo reads (it takes no lock); the second stop signal ends the process at
// once with status 128 + the signal number. Safe to call more than once.
void InstallStopSignals();
// Stop signals received so far (tests).
int32_t StopSignalCount();

// Standard output and standard error, written without stdio (no stream lock).
enum StandardStream : int32_t { kStandardOutput = 1, kStandardError = 2 };
// Writes all of the text, waiting as long as the stream needs: for threads that serve
// no peer and answer no signal. False on an error.
bool WriteWaiting(StandardStream stream, const char* text, size_t length);
// Writes what the stream takes at once and drops the rest, never waiting (a pipe or
// terminal nobody reads, a stopped terminal). The rest starts at a line of its own
// where the text allows. True when all was written.
bool WriteNoWait(StandardStream stream, const char* text, size_t length);

struct OperatorLine {
  int32_t source = 0;  // 0 standard input, else a control-socket connection
  std::string text;
};

// Splits a byte stream into lines (a "\r" before the line feed is dropped). A line
// longer than the limit is dropped whole, up to its line feed: no piece of it ever
// becomes a line of its own.
class LineSplitter {
 public:
  // Appends bytes; complete lines go to `lines`. False when an overlong line was met.
  bool Append(const char* bytes, size_t count, int32_t source, std::vector<OperatorLine>& lines);
  // What came after the last line feed (a last line without one), emptied.
  std::string TakeRest();

 private:
  std::string pending_;
  bool discarding_ = false;  // inside an overlong line
};

class OperatorIo {
 public:
  static constexpr size_t kMaxLineBytes = 1024;
  static constexpr int32_t kMaxConnections = 8;

  OperatorIo() = default;
  ~OperatorIo() { Close(); }
  OperatorIo(const OperatorIo&) = delete;
  OperatorIo& operator=(const OperatorIo&) = delete;

  // Opens the channels. `socket_path` is a real path (null or empty: no socket).
  // `message` says why a channel could not open; the others still work.
  void Open(bool read_stdin, const char* socket_path, std::string& message);
  // Waits up to timeout_ms for input or a Wake. Appends every complete line, and
  // adds the stop signals that arrived to `signals`.
  void Poll(int32_t timeout_ms, std::vector<OperatorLine>& lines, int32_t& signals);
  // Ends the current or next Poll at once; from any thread, between Open and Close.
  void Wake();
  // Sends text to a source (0: standard output). A connection that cannot take it
  // at once is closed: a slow reader never blocks the caller.
  void Reply(int32_t source, const std::string& text);
  // Writes to standard output without waiting: what it cannot take at once is dropped
  // and counted, and the next line that goes out says how many lines were lost.
  void Print(const std::string& text);
  int64_t DroppedLines() const { return dropped_lines_total_; }
  // Closes every channel and removes the socket file.
  void Close();

  bool SocketOpen() const { return listen_fd_ >= 0; }
  bool StdinOpen() const { return stdin_open_; }

 private:
  struct Connection {
    int32_t id = 0;
    int fd = -1;
    bool ended = false;  // the peer sent all it will; replies may still go out
    LineSplitter pending;
  };

  void Accept();
  void ReadConnection(Connection& c, std::vector<OperatorLine>& lines);
  void ReadStdin(std::vector<OperatorLine>& lines);
  void CloseConnection(size_t index);

  bool stdin_open_ = false;
  LineSplitter stdin_pending_;
  int listen_fd_ = -1;
  // Wake comes from other threads: the pipe is made, written and closed under this lock.
  std::mutex wake_mutex_;
  int wake_fds_[2] = {-1, -1};
  std::string socket_path_;
  std::vector<Connection> connections_;
  int32_t next_id_ = 1;
  int64_t dropped_lines_ = 0;  // not yet reported
  int64_t dropped_lines_total_ = 0;
};

}  // namespace plat
