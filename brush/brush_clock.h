// The brush module's one reading of the wall clock, in whole seconds: the
// seeds of the time-seeded tools (rotate's stroke seed, roughen, attract's gap)
// all come from here, so a test can pin them.
#pragma once

#include <cstdint>

// time(nullptr), or the override while one is set.
int64_t brush_clock_seconds();

// Test-only: makes brush_clock_seconds return `seconds` until cleared. The
// module itself never sets it.
void brush_clock_set_override(int64_t seconds);
void brush_clock_clear_override();
