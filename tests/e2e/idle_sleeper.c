/* A process that wakes as an idle dedicated server does and does nothing else: its
 * CPU time per wake-up is what waking alone costs on this machine. The game thread
 * sleeps 5 ms after each step; the transport worker waits on a semaphore until its
 * next 1/128 s pass is due (plus 20 us); the sound thread rests about 93 ms; the
 * operator thread polls for up to a second. Built by test_idle_cost.py; it runs
 * until it is killed. */
#define _GNU_SOURCE
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <stdint.h>
#include <time.h>

static int64_t now_ns(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

static struct timespec at(int64_t ns) {
  struct timespec ts = {(time_t)(ns / 1000000000), (long)(ns % 1000000000)};
  return ts;
}

static void* transport(void* arg) {
  (void)arg;
  sem_t sem;
  sem_init(&sem, 0, 0);
  const int64_t tick = 1000000000 / 128;
  int64_t next = now_ns() + tick;
  for (;;) {
    const struct timespec deadline = at(next + 20000);
    sem_clockwait(&sem, CLOCK_MONOTONIC, &deadline);
    const int64_t now = now_ns();
    while (next <= now) next += tick;
  }
  return NULL;
}

static void* sound(void* arg) {
  (void)arg;
  const struct timespec rest = {0, 92880000}; /* 16 blocks of 256 frames at 44,100 Hz */
  for (;;) nanosleep(&rest, NULL);
  return NULL;
}

static void* operator_thread(void* arg) {
  (void)arg;
  for (;;) poll(NULL, 0, 1000);
  return NULL;
}

int main(void) {
  pthread_t t;
  pthread_create(&t, NULL, transport, NULL);
  pthread_setname_np(t, "sl-transport");
  pthread_create(&t, NULL, sound, NULL);
  pthread_setname_np(t, "sl-sound");
  pthread_create(&t, NULL, operator_thread, NULL);
  pthread_setname_np(t, "sl-operator");
  const struct timespec step = {0, 5000000};
  for (;;) nanosleep(&step, NULL);
  return 0;
}
