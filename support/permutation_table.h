// The host's 256-entry permutation table stored twice (512 bytes), so that an index
// up to 511 needs no wrapping. Seeds the random numbers' scrambling and is the hash
// table of the procedural noise.
#pragma once

#include <cstdint>

extern const uint8_t permutation_table[512];
