#include "platform/thread.h"

#include <pthread.h>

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
  }
  thread_ = std::thread(&Worker::Loop, this);
  return true;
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
    if (!wake_ && wait_us > 0)
      cv_.wait_for(lock, std::chrono::microseconds(wait_us), [this] { return stop_ || wake_ || pause_requested_; });
    wake_ = false;
  }
  cv_.notify_all();
}

bool Worker::Pause() {
  if (!thread_.joinable()) return true;
  std::unique_lock<std::mutex> lock(m_);
  pause_requested_ = true;
  cv_.notify_all();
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
  cv_.notify_all();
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
  }
  if (OnWorkerThread()) return;
  thread_.join();
}

}  // namespace plat
