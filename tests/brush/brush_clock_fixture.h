// Pins the brush module's clock for a test's scope, so the time-seeded tools
// draw a known sequence from the C library's generator.
#pragma once

#include <cstdint>

#include "brush/brush_clock.h"

class ScopedBrushClock {
 public:
  explicit ScopedBrushClock(int64_t seconds) { brush_clock_set_override(seconds); }
  ~ScopedBrushClock() { brush_clock_clear_override(); }
  ScopedBrushClock(const ScopedBrushClock&) = delete;
  ScopedBrushClock& operator=(const ScopedBrushClock&) = delete;
};
