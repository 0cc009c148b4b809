/*
 * Turns POSIX socket calls into methods on one owned descriptor, where -1 means closed. A server
 * opens, binds, listens and accepts; a client opens, connects and asks ConnectResult until the
 * attempt settles. Setup calls hand back 0 or errno, while transfers hand back a NetResult holding
 * a byte count or the error. Readiness questions go through a zero-wait poll, so a caller can loop
 * over sockets without being held up. Addresses change between host and network byte order only at
 * the two sockaddr converters.
 */
#include "platform/net.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace plat {
namespace {

sockaddr_in ToSockaddr(const NetAddress& a) {
  sockaddr_in s{};
  s.sin_family = AF_INET;
  s.sin_port = htons(a.port);
  s.sin_addr.s_addr = htonl(a.ip);
  return s;
}

NetAddress FromSockaddr(const sockaddr_in& s) { return NetAddress{ntohl(s.sin_addr.s_addr), ntohs(s.sin_port)}; }

bool MakeNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL, 0);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool PollFor(int fd, short events) {
  if (fd < 0) return false;
  pollfd p{fd, events, 0};
  int r;
  do {
    r = poll(&p, 1, 0);
  } while (r < 0 && errno == EINTR);
  // An error or hang-up also counts: the next call reports it.
  return r > 0 && (p.revents & (events | POLLERR | POLLHUP)) != 0;
}

int SetIntOption(int fd, int level, int name, int value) {
  return setsockopt(fd, level, name, &value, sizeof value) == 0 ? 0 : errno;
}

}  // namespace

bool NetResult::WouldBlock() const { return error == EAGAIN || error == EWOULDBLOCK; }

bool Socket::OpenUdp() {
  Close();
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // Close resets fd_ to -1, so a socket that would block is reported as not opened.
  if (fd_ >= 0 && !MakeNonBlocking(fd_)) Close();
  return fd_ >= 0;
}

bool Socket::OpenTcp() {
  Close();
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ >= 0 && !MakeNonBlocking(fd_)) Close();
  return fd_ >= 0;
}

void Socket::Adopt(Socket& other) {
  // Without this test, adopting itself would close the descriptor and then lose it.
  if (&other == this) return;
  Close();
  fd_ = other.fd_;
  // One owner at a time: otherwise both destructors would close the same number, which may by then
  // belong to another socket.
  other.fd_ = -1;
}

int Socket::Bind(uint16_t port) { return BindTo(NetAddress{INADDR_ANY, port}); }

int Socket::BindTo(const NetAddress& local) {
  sockaddr_in s = ToSockaddr(local);
  return bind(fd_, reinterpret_cast<sockaddr*>(&s), sizeof s) == 0 ? 0 : errno;
}

int Socket::Listen() { return listen(fd_, SOMAXCONN) == 0 ? 0 : errno; }

int Socket::Accept(Socket& out, NetAddress& peer) {
  sockaddr_in s{};
  socklen_t len = sizeof s;
  int fd;
  do {
    // On Linux an accepted socket does not inherit the listener's non-blocking mode, so the flags
    // are asked for here.
    fd = accept4(fd_, reinterpret_cast<sockaddr*>(&s), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  // Reached only with a new connection in hand; a failed accept leaves both out and peer as they
  // were.
  out.Close();
  out.fd_ = fd;
  peer = FromSockaddr(s);
  return 0;
}

int Socket::Connect(const NetAddress& to) {
  sockaddr_in s = ToSockaddr(to);
  if (connect(fd_, reinterpret_cast<sockaddr*>(&s), sizeof s) == 0) return 0;
  // An interrupted non-blocking connect goes on in the background.
  if (errno == EINTR) return EINPROGRESS;
  return errno;
}

int Socket::ConnectResult() {
  if (!PollFor(fd_, POLLOUT)) return EINPROGRESS;
  int err = 0;
  socklen_t len = sizeof err;
  // Reading SO_ERROR also clears it, so a failed connect is told once and the caller must keep the
  // result.
  if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
  return err;
}

bool Socket::Readable() { return PollFor(fd_, POLLIN); }

void Socket::ReadableEach(Socket* const* sockets, bool* ready, int n) {
  constexpr int kMax = 8;
  pollfd p[kMax];
  int count = 0;
  for (int i = 0; i < n; ++i) {
    ready[i] = false;
    // Closed and null sockets take no slot, so p is packed: for open, null, open the third socket
    // sits in p[1]. The loop after the poll must skip by the same test to stay in step.
    if (i < kMax && sockets[i] && sockets[i]->fd_ >= 0) p[count++] = pollfd{sockets[i]->fd_, POLLIN, 0};
  }
  if (count == 0) return;
  int r;
  do {
    r = poll(p, static_cast<nfds_t>(count), 0);
  } while (r < 0 && errno == EINTR);
  if (r <= 0) return;
  int at = 0;
  for (int i = 0; i < n && i < kMax; ++i) {
    if (!sockets[i] || sockets[i]->fd_ < 0) continue;
    // An error or hang-up also counts: the next call reports it.
    ready[i] = (p[at++].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
  }
}
bool Socket::Writable() { return PollFor(fd_, POLLOUT); }

NetResult Socket::SendTo(const void* data, size_t n, const NetAddress& to) {
  NetResult r;
  sockaddr_in s = ToSockaddr(to);
  do {
    r.bytes = sendto(fd_, data, n, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&s), sizeof s);
  } while (r.bytes < 0 && errno == EINTR);
  if (r.bytes < 0) r.error = errno;
  return r;
}

NetResult Socket::RecvFrom(void* buf, size_t cap, NetAddress& from) {
  NetResult r;
  sockaddr_in s{};
  socklen_t len = sizeof s;
  do {
    r.bytes = recvfrom(fd_, buf, cap, MSG_TRUNC, reinterpret_cast<sockaddr*>(&s), &len);
  } while (r.bytes < 0 && errno == EINTR);
  if (r.bytes < 0) {
    r.error = errno;
    return r;
  }
  from = FromSockaddr(s);
  // MSG_TRUNC reports the datagram's real length.
  if (static_cast<size_t>(r.bytes) > cap) {
    // With a 512-byte buffer and a 700-byte datagram, bytes arrives as 700 and is cut to 512, so
    // callers never index past the buffer.
    r.truncated = true;
    r.bytes = static_cast<long>(cap);
  }
  return r;
}

// A stream may take fewer than n bytes; the caller sends the rest later, going by bytes.
NetResult Socket::Send(const void* data, size_t n) {
  NetResult r;
  do {
    r.bytes = send(fd_, data, n, MSG_NOSIGNAL);
  } while (r.bytes < 0 && errno == EINTR);
  if (r.bytes < 0) r.error = errno;
  return r;
}

// Zero bytes with error 0, for a non-zero cap, means the TCP peer has finished sending.
NetResult Socket::Recv(void* buf, size_t cap) {
  NetResult r;
  do {
    r.bytes = recv(fd_, buf, cap, 0);
  } while (r.bytes < 0 && errno == EINTR);
  if (r.bytes < 0) r.error = errno;
  return r;
}

bool Socket::LocalAddress(NetAddress& out) const {
  sockaddr_in s{};
  socklen_t len = sizeof s;
  if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&s), &len) != 0) return false;
  out = FromSockaddr(s);
  return true;
}

bool Socket::PeerAddress(NetAddress& out) const {
  sockaddr_in s{};
  socklen_t len = sizeof s;
  if (fd_ < 0 || getpeername(fd_, reinterpret_cast<sockaddr*>(&s), &len) != 0) return false;
  out = FromSockaddr(s);
  return true;
}

int Socket::SetBroadcast(bool on) { return SetIntOption(fd_, SOL_SOCKET, SO_BROADCAST, on ? 1 : 0); }
int Socket::SetNoDelay(bool on) { return SetIntOption(fd_, IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0); }
int Socket::SetKeepAlive(bool on) { return SetIntOption(fd_, SOL_SOCKET, SO_KEEPALIVE, on ? 1 : 0); }
int Socket::SetReuseAddress(bool on) { return SetIntOption(fd_, SOL_SOCKET, SO_REUSEADDR, on ? 1 : 0); }

void Socket::CloseGracefully() {
  if (fd_ < 0) return;
  shutdown(fd_, SHUT_WR);
  // Read what already arrived, without waiting for the peer.
  char sink[512];
  // Closing TCP with unread input can reset the connection and cost the peer our last data. The
  // limit, 64 reads of 512 bytes or 32,768 in all, keeps a peer that goes on sending from holding
  // us here.
  for (int i = 0; i < 64; ++i) {
    const ssize_t n = recv(fd_, sink, sizeof sink, MSG_DONTWAIT);
    if (n <= 0 && !(n < 0 && errno == EINTR)) break;
  }
  Close();
}

void Socket::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool ParseIpv4(const char* text, uint32_t& ip) {
  if (!text) return false;
  unsigned a[4];
  char tail = 0;
  if (std::sscanf(text, "%3u.%3u.%3u.%3u%c", &a[0], &a[1], &a[2], &a[3], &tail) != 4) return false;
  for (unsigned v : a)
    if (v > 255) return false;
  ip = a[0] << 24 | a[1] << 16 | a[2] << 8 | a[3];
  return true;
}

}  // namespace plat
