#include "platform/thread.h"

#include <pthread.h>
#include <time.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#if defined(__SANITIZE_THREAD__)
#define SW_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SW_THREAD_SANITIZER 1
#endif
#endif

namespace plat {

bool Mutex::Lock(int32_t timeout_ms) {
  if (timeout_ms < 0) {
    mutex_.lock();
    return true;
  }
  if (timeout_ms == 0) return mutex_.try_lock();
#ifdef SW_THREAD_SANITIZER
  // The thread sanitizer does not see a timed wait's acquisition (it misses
  // pthread_mutex_clocklock): poll with plain tries so every lock is visible to it.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (mutex_.try_lock()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
#else
  return mutex_.try_lock_for(std::chrono::milliseconds(timeout_ms));
#endif
}

bool Worker::Start(Body body, void* arg, int64_t idle_wait_us, const char* name) {
  if (thread_.joinable() || !body) return false;
  {
    std::lock_guard<std::mutex> lock(m_);
    body_ = body;
    arg_ = arg;
    idle_wait_us_ = idle_wait_us;
    next_wait_us_ = -1;
    std::snprintf(name_, sizeof name_, "%s", name ? name : "");
    pause_requested_ = true;
    parked_ = false;
    in_body_ = false;
    stop_ = false;
    wake_ = false;
    wakes_taken_ = 0;
  }
  thread_ = std::thread(&Worker::Loop, this);
  return true;
}

Worker::Worker() { sem_init(&wake_sem_, 0, 0); }

Worker::~Worker() {
  Stop();
  sem_destroy(&wake_sem_);
}

void Worker::IdleWait(int64_t wait_us) {
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += static_cast<time_t>(wait_us / 1000000);
  deadline.tv_nsec += static_cast<long>(wait_us % 1000000) * 1000;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_nsec -= 1000000000L;
    ++deadline.tv_sec;
  }
  while (sem_clockwait(&wake_sem_, CLOCK_MONOTONIC, &deadline) != 0 && errno == EINTR) {
  }
}

void Worker::Loop() {
  std::unique_lock<std::mutex> lock(m_);
  if (name_[0]) pthread_setname_np(pthread_self(), name_);
  while (!stop_) {
    if (pause_requested_) {
      parked_ = true;
      cv_.notify_all();
      cv_.wait(lock, [this] { return stop_ || !pause_requested_; });
      parked_ = false;
      continue;
    }
    in_body_ = true;
    lock.unlock();
    body_(arg_);
    lock.lock();
    in_body_ = false;
    cv_.notify_all();
    const int64_t wait_us = next_wait_us_ >= 0 ? next_wait_us_ : idle_wait_us_;
    next_wait_us_ = -1;
    if (stop_ || pause_requested_) continue;
    if (!wake_ && wait_us > 0) {
      // Posts left from causes already seen (a wake during the pass, a pause
      // asked for by the body itself) must not cut this wait short.
      while (sem_trywait(&wake_sem_) == 0) {
      }
      // A semaphore, not the condition variable: a timed-out wait on that takes
      // the mutex back in a way that costs a system call at its next release.
      lock.unlock();
      IdleWait(wait_us);
      lock.lock();
    }
    if (wake_ && wait_us > 0) ++wakes_taken_;
    wake_ = false;
  }
  cv_.notify_all();
}

bool Worker::Pause() {
  if (!thread_.joinable()) return true;
  std::unique_lock<std::mutex> lock(m_);
  pause_requested_ = true;
  cv_.notify_all();
  sem_post(&wake_sem_);
  if (OnWorkerThread()) return true;  // takes effect when the current pass ends
  cv_.wait(lock, [this] { return parked_ || stop_ || !in_body_; });
  return true;
}

bool Worker::Resume() {
  std::lock_guard<std::mutex> lock(m_);
  pause_requested_ = false;
  cv_.notify_all();
  return true;
}

bool Worker::IsPaused() {
  std::lock_guard<std::mutex> lock(m_);
  return pause_requested_;
}

void Worker::Wake() {
  std::lock_guard<std::mutex> lock(m_);
  wake_ = true;
  sem_post(&wake_sem_);
}

int64_t Worker::WakesTaken() {
  std::lock_guard<std::mutex> lock(m_);
  return wakes_taken_;
}

void Worker::SetNextWait(int64_t wait_us) {
  std::lock_guard<std::mutex> lock(m_);
  next_wait_us_ = wait_us < 0 ? 0 : wait_us;
}

void Worker::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(m_);
    stop_ = true;
    cv_.notify_all();
    sem_post(&wake_sem_);
  }
  if (OnWorkerThread()) return;
  thread_.join();
}

}  // namespace plat
