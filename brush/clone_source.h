// The clone brush: hairs stored from under the 3-D brush (brush/clone_store.h),
// described in frames (brush/clone_frame.h), and pasted or previewed elsewhere
// on the emitter (brush/clone_paste.h, the preview's strands in
// brush/clone_draw_result.h). Users of the clone brush include this header.
#pragma once

#include "brush/clone_draw_result.h"
#include "brush/clone_frame.h"
#include "brush/clone_paste.h"
#include "brush/clone_store.h"
