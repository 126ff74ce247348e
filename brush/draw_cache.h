// The draw-cache accessors now live in hostdata/draw_cache.h; this name stays
// until the stroke driver includes that header itself.
#pragma once

#include "hostdata/draw_cache.h"
