// The socket transport's TCP connections: the list and its lock, the pool, the
// read lock, the receive and send rings, the upkeep's look at each connection,
// the error lines of sends, and the limits on connections waiting for admission.
// Both locks belong to this table and are taken only inside it; the node table
// (the core's) may be held while they are taken, never the reverse.
#pragma once
#include <cstdint>

#include "net/transport/block_pool.h"
#include "net/transport/connection.h"
#include "net/transport/transport_core.h"
#include "net/transport/transport_list.h"
#include "platform/thread.h"

class ConnectionTable {
 public:
  // What the upkeep found a connection due for.
  enum class Due : uint8_t { Nothing, Drop, Ping };

  explicit ConnectionTable(TransportCore& core) : core_(core) {}
  ConnectionTable(const ConnectionTable&) = delete;
  ConnectionTable& operator=(const ConnectionTable&) = delete;

  // --- Membership ---
  // A reset connection from the pool; null when memory ran out.
  Connection* TakeFree();
  // Whether a newly accepted connection from `peer` may wait for admission
  // (a few per address under a total); the cap reached is counted.
  bool AdmissionAllowed(const NetAddress& peer);
  // Connections with this TCP address, at most `max` (more are counted).
  int32_t FindDuplicates(const NetAddress& tcp, Connection** out, int32_t max);
  void Append(Connection* c);
  // Takes `c` out of the list and unlinks its node (whose id goes to `node_id`);
  // false when it was not listed. The caller holds the node table.
  bool Remove(Connection* c, int32_t& node_id);
  // Closes the socket of a removed connection, waiting for a read of it under
  // way, resets it and returns it to the pool.
  void Close(Connection* c);
  // Empties the list, unlinking nodes and closing sockets. The caller holds the node table.
  void RemoveAll();
  Connection* First();
  int32_t Count();
  bool Contains(const Connection* c);

  // --- Access under the list lock ---
  // Runs fn() with the list held; fn may use the *Locked operations.
  template <typename Fn>
  void Locked(Fn&& fn) {
    plat::MutexGuard g(list_.GetMutex());
    fn();
  }
  Connection* FindLocked(const NetAddress& a);
  template <typename Fn>
  void ForEachLocked(Fn&& fn) {
    list_.ForEach(fn);
  }
  // Sends what the ring holds, then `data` (or queues it in the ring); the bytes
  // taken. Send errors set the drop flag and defer a line.
  int32_t SendLocked(Connection& c, const uint8_t* data, int32_t length);

  // --- Rings ---
  // Empties what the sockets take of every send ring.
  void FlushSendRings();
  // Sends `frame` on every connection (a goodbye).
  void SendToAll(const uint8_t* frame, int32_t n);

  // --- Reading ---
  // The connections to read this pass, at most `max`; with more than that, the
  // next pass begins where this one stopped (counted), so none waits for ever.
  int32_t Collect(Connection** conns, int* fds, int32_t max);
  // Reads from `c` (socket `fd`) outside the list lock, under the read lock; false
  // when it is gone or there was nothing to read.
  bool Read(Connection* c, int fd, uint8_t* buffer, int32_t capacity, plat::NetResult& result);
  // Appends `got` stream bytes to the ring of `c` and cuts out its complete frames
  // (at most `max`) into `frames`, back to back. `bad`: a frame length no peer
  // sends. The connection's TCP address goes to `peer`.
  int32_t CutFrames(Connection* c, int fd, const uint8_t* bytes, int32_t& got, uint8_t* frames, int32_t* lengths,
                    int32_t max, NetAddress& peer, bool& bad);

  // --- Upkeep ---
  // Looks at the connection at `index`: null past the end. A drop comes with its
  // reason; a ping with the address it goes to (its time is set to now).
  Connection* Examine(int32_t index, double now_s, Due& due, char* reason, int32_t reason_size, NetAddress& ping_to);

  // --- Lines ---
  // A line written at the next flush, outside the lock held now; limited per kind and address.
  void DeferLog(LineKind kind, uint32_t ip, int32_t level, const char* format, ...)
      __attribute__((format(printf, 5, 6)));
  void FlushLines();

  static constexpr double kTimeoutS = 90.0;
  static constexpr double kAdmissionDeadlineS = 10.0;

 private:
  void LogSendError(const Connection& c, int error);

  TransportCore& core_;
  LockedList<Connection> list_;
  // Held while the worker reads a connection's socket outside the list lock, and
  // while a drop closes one: a socket is never closed under a read.
  plat::Mutex read_mutex_;
  BlockPool<Connection> pool_{2, 2};
  int32_t read_start_ = 0;

  struct DeferredLine {
    int32_t level;
    char text[160];
  };
  plat::Mutex lines_mutex_;
  DeferredLine lines_[TransportCaps::kDeferredLines] = {};
  int32_t line_count_ = 0;
};
