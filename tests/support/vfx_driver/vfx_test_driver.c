/* A head-tracker driver for tests, built as a shared object in two forms (with and
 * without "VFXGetTracking"; a third form needs a function nobody defines). It logs the order of its calls and answers a result
 * and readings the test scripts through the "VFXTest" entries. Built without the
 * sanitizers, so that Python's ctypes can load it too. */
#define VFX_EXPORT __attribute__((visibility("default")))

enum { kOpen = 0, kClose = 1, kZeroSet = 2, kSetVideoMode = 3, kGetTracking = 4, kEntries = 5, kLogSize = 64 };

static int g_calls[kEntries];
static int g_log[kLogSize];
static int g_log_count;
static int g_video_mode = -1;
static int g_result = 1;
static int g_readings[3] = {32768, 32768, 32768};

static void Note(int entry) {
  ++g_calls[entry];
  if (g_log_count < kLogSize) g_log[g_log_count++] = entry;
}

VFX_EXPORT int VFXOpen(void) { Note(kOpen); return 0; }
VFX_EXPORT int VFXClose(void) { Note(kClose); return 0; }
#ifdef VFX_TEST_UNRESOLVED
/* Defined nowhere: immediate binding refuses this form at load. */
extern int VFXTestMissingFunction(void);
VFX_EXPORT int VFXZeroSet(void) { Note(kZeroSet); return VFXTestMissingFunction(); }
#else
VFX_EXPORT int VFXZeroSet(void) { Note(kZeroSet); return 0; }
#endif
VFX_EXPORT int VFXSetVideoMode(int mode) {
  Note(kSetVideoMode);
  g_video_mode = mode;
  return 0;
}

#ifndef VFX_TEST_NO_TRACKING
VFX_EXPORT int VFXGetTracking(int* first, int* second, int* third) {
  Note(kGetTracking);
  *first = g_readings[0];
  *second = g_readings[1];
  *third = g_readings[2];
  return g_result;
}
#endif

/* What the next "VFXGetTracking" answers. */
VFX_EXPORT void VFXTestScript(int result, int first, int second, int third) {
  g_result = result;
  g_readings[0] = first;
  g_readings[1] = second;
  g_readings[2] = third;
}
/* Calls of an entry (0 open, 1 close, 2 zero set, 3 video mode, 4 tracking). */
VFX_EXPORT int VFXTestCalls(int entry) { return entry >= 0 && entry < kEntries ? g_calls[entry] : -1; }
/* The entry of the i-th call; -1 past the log. */
VFX_EXPORT int VFXTestLog(int i) { return i >= 0 && i < g_log_count ? g_log[i] : -1; }
VFX_EXPORT int VFXTestVideoMode(void) { return g_video_mode; }
VFX_EXPORT void VFXTestReset(void) {
  int i;
  for (i = 0; i < kEntries; ++i) g_calls[i] = 0;
  g_log_count = 0;
  g_video_mode = -1;
  VFXTestScript(1, 32768, 32768, 32768);
}
