// Threads and locks for game code: recursive mutexes with timed tries, and a
// worker thread that starts paused, can be paused, resumed and woken early.
// Pausing uses condition variables, never signals: a pause takes effect between
// two passes of the worker's body.
#pragma once
#include <semaphore.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace plat {

// Recursive for its owner thread. Lock(-1) waits without a limit.
class Mutex {
 public:
  bool Lock(int32_t timeout_ms = -1);
  bool TryLock() { return mutex_.try_lock(); }
  void Unlock() { mutex_.unlock(); }

 private:
  std::recursive_timed_mutex mutex_;
};

// Holds a Mutex for a scope when it could be taken.
class MutexGuard {
 public:
  explicit MutexGuard(Mutex& m, int32_t timeout_ms = -1) : m_(m), held_(m.Lock(timeout_ms)) {}
  ~MutexGuard() {
    if (held_) m_.Unlock();
  }
  MutexGuard(const MutexGuard&) = delete;
  MutexGuard& operator=(const MutexGuard&) = delete;
  bool Held() const { return held_; }

 private:
  Mutex& m_;
  bool held_;
};

// A thread that runs `body(arg)` again and again, with an idle wait between
// passes that Wake() cuts short. Created paused: the body first runs after Resume().
// A body that knows when it is next due sets the wait after its pass (SetNextWait),
// so the thread wakes for work, not to find there is none yet.
class Worker {
 public:
  using Body = void (*)(void* arg);

  Worker();
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Creates the thread, paused. False when a thread exists already or cannot be made.
  // `name` (at most 15 characters) shows in the system's thread lists.
  bool Start(Body body, void* arg, int64_t idle_wait_us, const char* name = nullptr);
  // Asks for a pause and, from another thread, waits until the body is not running.
  // True when paused (also when no thread exists).
  bool Pause();
  bool Resume();
  // Ends the current idle wait at once.
  void Wake();
  // From the body: the wait after the current pass lasts `wait_us` (0: none)
  // instead of the idle wait. Wake, a pause and the stop still end it.
  void SetNextWait(int64_t wait_us);
  // Stops and joins the thread (a paused thread is woken to end). From the worker
  // itself it only asks for the stop.
  void Stop();

  bool Running() const { return thread_.joinable(); }
  bool IsPaused();
  bool OnWorkerThread() const { return std::this_thread::get_id() == thread_.get_id(); }
  // How many idle waits a Wake ended or skipped, since Start.
  int64_t WakesTaken();

 private:
  void Loop();
  // Sleeps up to `wait_us` or until the semaphore is posted (Wake, Pause, Stop).
  void IdleWait(int64_t wait_us);

  std::thread thread_;
  std::mutex m_;
  std::condition_variable cv_;
  Body body_ = nullptr;
  void* arg_ = nullptr;
  int64_t idle_wait_us_ = 0;
  int64_t next_wait_us_ = -1;  // set by the body for one wait
  char name_[16] = {};
  bool pause_requested_ = false;
  bool parked_ = false;      // the loop waits in its pause
  bool in_body_ = false;
  bool stop_ = false;
  bool wake_ = false;
  int64_t wakes_taken_ = 0;
  sem_t wake_sem_;  // posted to end the idle wait early
};

}  // namespace plat
