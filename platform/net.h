// Sockets for game code: IPv4 UDP and TCP over POSIX, always non-blocking, with
// readiness by poll. Addresses carry the IPv4 address and port in host order.
// Calls interrupted by a signal are retried; SIGPIPE never fires (MSG_NOSIGNAL).
#pragma once
#include <cstddef>
#include <cstdint>

namespace plat {

struct NetAddress {
  uint32_t ip = 0;  // 127.0.0.1 is 0x7F000001
  uint16_t port = 0;

  bool IsSet() const { return ip != 0 || port != 0; }
  bool operator==(const NetAddress& o) const { return ip == o.ip && port == o.port; }
  bool operator!=(const NetAddress& o) const { return !(*this == o); }
  uint8_t Byte(int i) const { return static_cast<uint8_t>(ip >> (24 - 8 * i)); }
};

// The outcome of a socket call, errno-based: 0 success.
struct NetResult {
  long bytes = 0;       // bytes moved, when the call moves bytes
  int error = 0;        // errno of a failure, 0 on success
  bool truncated = false;  // a datagram longer than the buffer (its rest is lost)
  bool WouldBlock() const;
};

class Socket {
 public:
  Socket() = default;
  ~Socket() { Close(); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // New non-blocking socket; false when none could be made (the old one is closed).
  bool OpenUdp();
  bool OpenTcp();
  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  // Takes over another socket's descriptor.
  void Adopt(Socket& other);

  int Bind(uint16_t port);  // any local address; 0 or errno
  int BindTo(const NetAddress& local);  // one local address (port 0: any port); 0 or errno
  int Listen();
  // 0 with the new connection, or errno (EAGAIN when none is waiting).
  int Accept(Socket& out, NetAddress& peer);
  // 0 connected, EINPROGRESS pending, else errno.
  int Connect(const NetAddress& to);
  // For a pending connect: 0 connected, EINPROGRESS still pending, else errno.
  int ConnectResult();

  bool Readable();  // poll with zero wait
  // Readable for each of `n` sockets (at most 8) in one poll: what a pass that
  // reads several sockets costs when none has anything.
  static void ReadableEach(Socket* const* sockets, bool* ready, int n);
  bool Writable();

  NetResult SendTo(const void* data, size_t n, const NetAddress& to);
  NetResult RecvFrom(void* buf, size_t cap, NetAddress& from);
  NetResult Send(const void* data, size_t n);
  NetResult Recv(void* buf, size_t cap);

  bool LocalAddress(NetAddress& out) const;
  bool PeerAddress(NetAddress& out) const;
  int SetBroadcast(bool on);
  int SetNoDelay(bool on);
  int SetKeepAlive(bool on);
  // TCP only: a restarted server may listen again while old connections linger in
  // TIME_WAIT. (Never on UDP: there it would let two sockets share a port.)
  int SetReuseAddress(bool on);

  // Stops sending, reads what is left without waiting, closes.
  void CloseGracefully();
  void Close();

 private:
  int fd_ = -1;
};

// "a.b.c.d" into an address (port unchanged); false when it is not four numbers 0-255.
bool ParseIpv4(const char* text, uint32_t& ip);

}  // namespace plat
