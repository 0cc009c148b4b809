#include "platform/operator_io.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace plat {
namespace {

int g_signal_pipe[2] = {-1, -1};
volatile sig_atomic_t g_signal_count = 0;
std::atomic<bool> g_signals_installed{false};

void OnStopSignal(int signo) {
  g_signal_count = g_signal_count + 1;
  if (g_signal_count >= 2) _exit(128 + signo);
  const int saved = errno;
  const char byte = 1;
  if (g_signal_pipe[1] >= 0) {
    const ssize_t ignored = write(g_signal_pipe[1], &byte, 1);
    (void)ignored;
  }
  errno = saved;
}

// A server started in the background of an interactive shell must leave the terminal
// to the shell: a read there would stop the whole process (SIGTTIN) at the next line
// the operator types. True when the terminal is not our controlling one, or we are
// its foreground group.
bool StdinInForeground() {
  const pid_t foreground = tcgetpgrp(STDIN_FILENO);
  return foreground < 0 || foreground == getpgrp();
}

// A control-socket reply: what the peer cannot take at once closes its connection.
bool SendAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = send(fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// How a standard stream is written without waiting, found once per stream.
struct NoWaitTarget {
  enum Kind { kPlain, kSocket, kOwnDescription, kPolled };
  Kind kind = kPlain;
  int fd = -1;
  bool found = false;
  dev_t dev = 0;  // what the stream was when found: a redirection finds it again
  ino_t ino = 0;
};

NoWaitTarget FindNoWaitTarget(int fd, const struct stat& st) {
  NoWaitTarget t;
  t.fd = fd;
  t.found = true;
  t.dev = st.st_dev;
  t.ino = st.st_ino;
  if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) return t;  // a file never keeps us long
  if (S_ISSOCK(st.st_mode)) {
    t.kind = NoWaitTarget::kSocket;
    return t;
  }
  // A pipe or terminal: a description of our own opened non-blocking, so the flag
  // never reaches the one we share with the parent and the other processes on it.
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  const int own = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (own >= 0) {
    t.kind = NoWaitTarget::kOwnDescription;
    t.fd = own;
    return t;
  }
  t.kind = NoWaitTarget::kPolled;
  return t;
}

// Where to cut a piece of at most `limit` bytes: after its last line feed when it has one.
size_t PieceLength(const char* p, size_t n, size_t limit) {
  if (n <= limit) return n;
  for (size_t k = limit; k > 0; --k)
    if (p[k - 1] == '\n') return k;
  return limit;
}

bool WriteNoWaitTo(const NoWaitTarget& t, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w;
    if (t.kind == NoWaitTarget::kSocket) {
      w = send(t.fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    } else if (t.kind == NoWaitTarget::kPolled) {
      // A pipe with room takes a piece of up to PIPE_BUF whole.
      pollfd pfd{t.fd, POLLOUT, 0};
      if (poll(&pfd, 1, 0) != 1 || !(pfd.revents & POLLOUT)) return false;
      w = write(t.fd, p, PieceLength(p, n, PIPE_BUF));
    } else {
      w = write(t.fd, p, t.kind == NoWaitTarget::kPlain ? n : PieceLength(p, n, PIPE_BUF));
    }
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (w == 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

bool WriteWaiting(StandardStream stream, const char* text, size_t length) {
  const int fd = static_cast<int>(stream);
  while (length > 0) {
    const ssize_t w = write(fd, text, length);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text += w;
    length -= static_cast<size_t>(w);
  }
  return true;
}

bool WriteNoWait(StandardStream stream, const char* text, size_t length) {
  static std::mutex locks[2];  // held only around writes that never wait
  static NoWaitTarget targets[2];
  const int k = stream == kStandardOutput ? 0 : 1;
  const int fd = static_cast<int>(stream);
  std::lock_guard<std::mutex> guard(locks[k]);
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  NoWaitTarget& t = targets[k];
  if (!t.found || t.dev != st.st_dev || t.ino != st.st_ino) {
    if (t.kind == NoWaitTarget::kOwnDescription) close(t.fd);
    t = FindNoWaitTarget(fd, st);
  }
  return WriteNoWaitTo(t, text, length);
}

bool LineSplitter::Append(const char* bytes, size_t count, int32_t source, std::vector<OperatorLine>& lines) {
  bool ok = true;
  for (size_t i = 0; i < count; ++i) {
    const char c = bytes[i];
    if (c == '\n') {
      if (!discarding_) {
        if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
        if (pending_.size() <= OperatorIo::kMaxLineBytes)
          lines.push_back({source, std::move(pending_)});
        else
          ok = false;
      }
      pending_.clear();
      discarding_ = false;
      continue;
    }
    if (discarding_) continue;
    // Room for the "\r" of a full-length line; anything beyond is dropped unkept.
    if (pending_.size() > OperatorIo::kMaxLineBytes) {
      pending_.clear();
      discarding_ = true;
      ok = false;
      continue;
    }
    pending_.push_back(c);
  }
  return ok;
}

std::string LineSplitter::TakeRest() {
  std::string rest;
  if (!discarding_ && pending_.size() <= OperatorIo::kMaxLineBytes) rest.swap(pending_);
  pending_.clear();
  discarding_ = false;
  return rest;
}

void InstallStopSignals() {
  if (g_signals_installed.exchange(true)) return;
  if (pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_signal_pipe[0] = g_signal_pipe[1] = -1;
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

int32_t StopSignalCount() { return static_cast<int32_t>(g_signal_count); }

void OperatorIo::Open(bool read_stdin, const char* socket_path, std::string& message) {
  message.clear();
  {
    std::lock_guard<std::mutex> lock(wake_mutex_);
    if (wake_fds_[0] < 0 && pipe2(wake_fds_, O_CLOEXEC | O_NONBLOCK) != 0) wake_fds_[0] = wake_fds_[1] = -1;
  }
  stdin_open_ = read_stdin && isatty(STDIN_FILENO) == 1;
  // A read that still races a move to the background then fails (EIO) instead of
  // stopping the process.
  if (stdin_open_) signal(SIGTTIN, SIG_IGN);
  if (!socket_path || !*socket_path) return;

  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (std::strlen(socket_path) >= sizeof addr.sun_path) {
    message = "The control socket path is too long for a Unix-domain socket (at most " +
              std::to_string(sizeof addr.sun_path - 1) + " characters): " + socket_path +
              "; operator commands are read from standard input only";
    return;
  }
  std::memcpy(addr.sun_path, socket_path, std::strlen(socket_path) + 1);

  // A socket left by an earlier run is replaced; any other kind of file is kept.
  struct stat st {};
  if (lstat(socket_path, &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      message = std::string("A file that is not a socket is in the way of the control socket: ") + socket_path;
      return;
    }
    unlink(socket_path);
  }
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    message = std::string("The control socket could not be created: ") + std::strerror(errno);
    return;
  }
  // Created owner-only: no moment exists in which another user could connect.
  const mode_t old_mask = umask(0177);
  const int bound = bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  umask(old_mask);
  if (bound != 0 || listen(fd, 4) != 0) {
    message = std::string("The control socket could not be opened at ") + socket_path + ": " + std::strerror(errno);
    close(fd);
    return;
  }
  listen_fd_ = fd;
  socket_path_ = socket_path;
}

void OperatorIo::Poll(int32_t timeout_ms, std::vector<OperatorLine>& lines, int32_t& signals) {
  // Connections whose peer finished got their replies since the last poll: close them now.
  for (size_t k = connections_.size(); k-- > 0;)
    if (connections_[k].ended) CloseConnection(k);
  std::vector<pollfd> fds;
  const int signal_fd = g_signal_pipe[0];
  if (signal_fd >= 0) fds.push_back({signal_fd, POLLIN, 0});
  const int wake_fd = wake_fds_[0];
  if (wake_fd >= 0) fds.push_back({wake_fd, POLLIN, 0});
  const bool poll_stdin = stdin_open_ && StdinInForeground();
  if (poll_stdin) fds.push_back({STDIN_FILENO, POLLIN, 0});
  if (listen_fd_ >= 0) fds.push_back({listen_fd_, POLLIN, 0});
  const size_t first_connection = fds.size();
  for (const Connection& c : connections_) fds.push_back({c.fd, POLLIN, 0});
  const int ready = poll(fds.data(), fds.size(), timeout_ms);
  if (ready <= 0) return;

  size_t i = 0;
  if (signal_fd >= 0) {
    if (fds[i].revents & POLLIN) {
      char buf[16];
      ssize_t n;
      while ((n = read(signal_fd, buf, sizeof buf)) > 0) signals += static_cast<int32_t>(n);
    }
    ++i;
  }
  if (wake_fd >= 0) {
    if (fds[i].revents & POLLIN) {
      char buf[64];
      while (read(wake_fd, buf, sizeof buf) > 0) {
      }
    }
    ++i;
  }
  if (poll_stdin) {
    if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) ReadStdin(lines);
    ++i;
  }
  if (listen_fd_ >= 0) {
    if (fds[i].revents & POLLIN) Accept();
    ++i;
  }
  // Read every connection that was ready; closing one shifts the list, so go by id.
  std::vector<int32_t> ready_ids;
  for (size_t k = first_connection; k < fds.size(); ++k)
    if (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) ready_ids.push_back(connections_[k - first_connection].id);
  for (const int32_t id : ready_ids) {
    for (size_t k = 0; k < connections_.size(); ++k) {
      if (connections_[k].id != id) continue;
      ReadConnection(connections_[k], lines);
      if (connections_[k].fd < 0) CloseConnection(k);
      break;
    }
  }
}

void OperatorIo::ReadStdin(std::vector<OperatorLine>& lines) {
  char buf[512];
  const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
  if (n <= 0) {
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    // Moved to the background between the poll and the read (a hung-up terminal
    // gives EIO too, and ends the reading).
    if (n < 0 && errno == EIO && !StdinInForeground()) return;
    // End of input is not an exit request: the server keeps running.
    stdin_open_ = false;
    return;
  }
  stdin_pending_.Append(buf, static_cast<size_t>(n), 0, lines);  // an overlong line is dropped
}

void OperatorIo::Accept() {
  for (;;) {
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    // Only the server's own user (or root) may administer it.
    ucred cred{};
    socklen_t len = sizeof cred;
    const bool own = getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 &&
                     (cred.uid == geteuid() || cred.uid == 0);
    if (!own || static_cast<int32_t>(connections_.size()) >= kMaxConnections) {
      close(fd);
      continue;
    }
    connections_.push_back({next_id_++, fd, false, {}});
  }
}

void OperatorIo::ReadConnection(Connection& c, std::vector<OperatorLine>& lines) {
  char buf[512];
  for (;;) {
    const ssize_t n = recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      if (!c.pending.Append(buf, static_cast<size_t>(n), c.id, lines)) {
        close(c.fd);
        c.fd = -1;
        return;
      }
      continue;
    }
    if (n < 0 && (errno == EINTR)) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // The peer closed its end: a last line without its line feed still counts, and
    // the connection stays until its replies are written.
    std::string rest = c.pending.TakeRest();
    if (!rest.empty()) lines.push_back({c.id, std::move(rest)});
    c.ended = true;
    return;
  }
}

void OperatorIo::CloseConnection(size_t index) {
  if (connections_[index].fd >= 0) close(connections_[index].fd);
  connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(index));
}

void OperatorIo::Reply(int32_t source, const std::string& text) {
  if (source == 0) {
    Print(text);
    return;
  }
  for (size_t k = 0; k < connections_.size(); ++k) {
    if (connections_[k].id != source) continue;
    if (!SendAll(connections_[k].fd, text.data(), text.size())) CloseConnection(k);
    return;
  }
}

void OperatorIo::Print(const std::string& text) {
  if (text.empty()) return;
  if (dropped_lines_ > 0) {
    char note[96];
    const int n = std::snprintf(note, sizeof note, "(%lld lines of output were dropped: standard output was full)\n",
                                static_cast<long long>(dropped_lines_));
    if (!WriteNoWait(kStandardOutput, note, static_cast<size_t>(n))) {
      const int64_t lines = std::max<int64_t>(1, std::count(text.begin(), text.end(), '\n'));
      dropped_lines_ += lines;
      dropped_lines_total_ += lines;
      return;
    }
    dropped_lines_ = 0;
  }
  if (WriteNoWait(kStandardOutput, text.data(), text.size())) return;
  const int64_t lines = std::max<int64_t>(1, std::count(text.begin(), text.end(), '\n'));
  dropped_lines_ += lines;
  dropped_lines_total_ += lines;
}

void OperatorIo::Wake() {
  std::lock_guard<std::mutex> lock(wake_mutex_);
  if (wake_fds_[1] < 0) return;
  const char byte = 1;
  const ssize_t ignored = write(wake_fds_[1], &byte, 1);  // a full pipe wakes the poll as well
  (void)ignored;
}

void OperatorIo::Close() {
  while (!connections_.empty()) CloseConnection(connections_.size() - 1);
  if (listen_fd_ >= 0) {
    close(listen_fd_);
    listen_fd_ = -1;
    unlink(socket_path_.c_str());
  }
  std::lock_guard<std::mutex> lock(wake_mutex_);
  for (int& fd : wake_fds_) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  stdin_open_ = false;
}

}  // namespace plat
