#include "brush/brush_clock.h"

#include <atomic>
#include <ctime>

namespace {

// Read by workers (roughen), so both are atomics; set only between strokes.
std::atomic<bool> clock_overridden{false};
std::atomic<int64_t> clock_override{0};

}  // namespace

int64_t brush_clock_seconds() {
  if (clock_overridden.load(std::memory_order_acquire)) return clock_override.load(std::memory_order_relaxed);
  return static_cast<int64_t>(time(nullptr));
}

void brush_clock_set_override(int64_t seconds) {
  clock_override.store(seconds, std::memory_order_relaxed);
  clock_overridden.store(true, std::memory_order_release);
}

void brush_clock_clear_override() { clock_overridden.store(false, std::memory_order_release); }
