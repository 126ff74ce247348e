// Test views: a viewport region with its region view, a 3-D view and a camera,
// laid out for the build's host version (3.0 moves the region view's camera and
// flag fields; 3.2 and 3.3 move the camera data's fields).
//
// Matrices are column arrays as the host stores them (translation in column 3).
#pragma once

#include "tests/fakehost/fakehost.h"

enum FakeViewKind {
  // Every matrix the identity, no perspective: world x, y in [-1, 1] span the region.
  FAKEHOST_VIEW_ORTHO_IDENTITY = 0,
  // A frustum (near 1, far 100) seen from a camera that is rotated about two axes
  // and moved off the origin, so row/column mistakes show. The camera looks at the
  // world origin from 6 units away.
  FAKEHOST_VIEW_PERSPECTIVE = 1,
  // Orthographic at a quarter scale (world [-4, 4] spans the region) with clipping
  // active: world clip planes bound the box |x| < 1, |y| < 1, |z| < 2 (planes 1 to
  // 4 for x and y, 5 and 6 for z); object-space planes bound |x|, |y| < 0.5, |z| < 1.
  FAKEHOST_VIEW_CLIPPED = 2,
};

// Perspective fixture constants, for tests that check the frustum.
inline constexpr float fakehost_view_near = 1.0f;
inline constexpr float fakehost_view_far = 100.0f;

// A HostViewRegion of the given pixel size with its HostRegionView; view mode 0.
FAKEHOST_API void* fakehost_view_region(FakeHost* host, int kind, int width, int height);
// Replaces the region view's matrices: window and view given, the view-projection
// matrix and the inverses derived. perspective sets the perspective byte.
FAKEHOST_API void fakehost_view_set_matrices(void* region, const float window[4][4], const float view[4][4],
                                             int perspective);
// Puts the region view in camera view with the given camera zoom and view offset.
FAKEHOST_API void fakehost_view_set_camera_view(void* region, float zoom, float offset_x, float offset_y);
// A camera Object whose camera data has the given shift and sensor fit.
FAKEHOST_API void* fakehost_camera_object(FakeHost* host, float shift_x, float shift_y, int sensor_fit);
// A Host3DView with the given clip end and camera object (may be NULL).
FAKEHOST_API void* fakehost_view3d(FakeHost* host, float clip_end, void* camera_object);
