// The renderer's clock, sleep and NUMA binding (plain types; any unit may
// include this).
#pragma once

extern "C" {
// Seconds of the wall clock, as the renderer's progress times are taken.
double render_time_now(void);
// Spare: sleeps `seconds` (whole seconds, then microseconds); NaN or
// non-positive sleeps nothing, and the whole seconds saturate at the int range.
void render_sleep(double seconds);
// Spare: whether the NUMA library could be loaded (looked for once).
bool render_numa_available(void);
// Spare: binds the calling thread to `node`; true when NUMA is unavailable.
bool render_numa_bind_thread(int node);
}
