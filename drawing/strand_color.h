// Per-strand colour indices and the colour palette built from the
// "hair_color__" property of the particle settings (three doubles per parent).
#pragma once

#include <cstdint>

// Writes one palette index byte per drawn strand into attribute 0 of `vertbuf`
// (255: no colour) and each new non-black colour into the next 16-byte slot of
// the float buffer `palette`. False, with nothing written, when the property is
// missing, holds fewer than three doubles, or the working cache cannot be had.
bool hair_fill_strand_colors(const void* psys, void* vertbuf, void* palette);
