/*
 * Implements the renderer's thread object and its clock, sleep and NUMA helpers for both
 * platforms. render_thread_create allocates the object and starts its thread at
 * render_thread_entry, which binds the NUMA node first and then runs the callback.
 * render_thread_join and render_thread_destroy both set the joined flag before joining, so a
 * destroy after a join does not join a second time. On Linux the NUMA library is probed on first
 * use and the answer cached in two file-scope flags; on Windows NUMA is reported absent.
 */
#include "renderhook/render_thread.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/time.h>
#include <time.h>

#include "support/numa.h"
#endif

#include <climits>
#include <cmath>
#include <system_error>

namespace render {
namespace {

void render_thread_entry(RenderThreadObject* t) {
  if (t->node != -1) render_numa_bind_thread(t->node);
  t->run();  // an empty callback throws std::bad_function_call, as in the renderer
}

}  // namespace

bool render_thread_join(RenderThreadObject* t) {
  // Set before the join, so a failed join is not attempted again by render_thread_destroy.
  t->joined = true;
  try {
    t->thread.join();
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void render_thread_destroy(RenderThreadObject* t) {
  if (!t->joined) {
    t->joined = true;
    try {
      t->thread.join();
    } catch (const std::system_error&) {
    }
  }
  t->~RenderThreadObject();
}

RenderThreadObject* render_thread_create(std::function<void()> run, int node) {
  // The object must exist before its thread starts, because the entry function receives its
  // address; the thread member starts empty and is replaced by the running thread.
  RenderThreadObject* t = new RenderThreadObject{std::move(run), std::thread(), false, node};
  t->thread = std::thread(render_thread_entry, t);
  return t;
}

}  // namespace render

#if defined(_WIN32)
double render_time_now(void) {
  LARGE_INTEGER frequency, counter;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

void render_sleep(double seconds) {
  if (!(seconds > 0.0)) return;
  const double ms = seconds * 1000.0;
  // Requests of 4294967294 ms or more are clamped one below INFINITE (0xFFFFFFFF), so a very long
  // sleep never turns into an endless one.
  Sleep(ms >= 4294967294.0 ? 4294967294u : static_cast<DWORD>(ms));
}

// The NUMA loader is Linux-only: no NUMA, and binding always succeeds.
bool render_numa_available(void) { return false; }
bool render_numa_bind_thread(int) { return true; }
#else
double render_time_now(void) {
  timeval tv;
  gettimeofday(&tv, nullptr);
  // Microsecond resolution: tv_usec scaled to seconds plus whole seconds.
  return static_cast<double>(tv.tv_usec) * 1e-6 + static_cast<double>(tv.tv_sec);
}

void render_sleep(double seconds) {
  // NaN and non-positive times sleep nothing; whole seconds saturate at the int
  // range instead of overflowing the conversion.
  if (!(seconds > 0.0)) return;
  // Example: 2.75 s gives whole = 2, then rest = 0.75 and micro = 750000, slept as 0 s and
  // 750000000 ns.
  int whole = seconds >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(seconds);
  double rest = seconds;
  if (whole > 0) {
    timespec ts{whole, 0};
    // When interrupted, nanosleep writes the unslept remainder back into ts, so the loop resumes
    // with only what is left.
    while (nanosleep(&ts, &ts) != 0) {
    }
    rest -= whole;
  }
  // At the saturated limit the fraction is dropped.
  if (whole == INT_MAX) return;
  const int micro = static_cast<int>(rest * 1000000.0);
  if (micro > 0) {
    timespec ts{micro / 1000000, static_cast<long>(micro % 1000000) * 1000};
    while (nanosleep(&ts, &ts) != 0) {
    }
  }
}

namespace {
bool numa_checked = false;
bool numa_ok = false;
}  // namespace

bool render_numa_available(void) {
  // Probed on the first call only; every later call returns the cached result.
  if (!numa_checked) {
    numa_checked = true;
    numa_ok = numa_api_init() == NUMA_API_AVAILABLE;
  }
  return numa_ok;
}

bool render_numa_bind_thread(int node) {
  // Without NUMA, binding counts as success, so a thread with a node still starts and runs.
  if (!render_numa_available()) return true;
  return numa_bind_thread_to_node(node);
}
#endif
