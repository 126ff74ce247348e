// Paints the add-on's geometry icons (small triangle meshes) into a 256 x 256
// RGBA byte image. Runs on the calling thread.
#pragma once

#include <cstdint>

// Row length of the icon image in pixels; pixel (x, y) is at byte 4 (x + 256 y).
inline constexpr int ICON_IMAGE_SIZE = 256;

// Per-triangle state of a span fill.
struct IconSpanContext {
  float v[3][2];     // vertices, image pixels
  int color[3][4];   // r, g, b, a of each vertex, 0..255
  int row_length;    // pixels per image row
  uint8_t* pixels;   // RGBA bytes
};

// Called once per covered row y with the half-open pixel range [x_start, x_end).
typedef void (*Tri2dSpanFunc)(int x_start, int x_end, int y, void* context);

// Scan-converts a triangle row by row, from its lowest y. Of vertices on one
// row, the earliest given counts as the lowest. A triangle whose two lowest
// vertices share a row does not cover that row; every other triangle covers
// its lowest and highest rows.
void tri2d_fill_spans(const int v0[2], const int v1[2], const int v2[2], Tri2dSpanFunc span, void* context);

// Paints `triangle_count` triangles in order (later over earlier) into the
// image's byte pixels, taken as 256 pixels per row and 4 bytes per pixel.
// coords: 6 bytes per triangle (x0, y0, x1, y1, x2, y2); colours: 12 bytes per
// triangle (r, g, b, a of each vertex). A triangle of one colour is painted
// flat, others with clamped barycentric weights in integer steps of 1/255.
// `image` is a host imbuf whose byte pixels hold at least 256 x 256 pixels.
void geom_icon_rasterize(const uint8_t* coords, const uint8_t* colors, int triangle_count, void* image);

// Whether a host imbuf can take an icon: it has byte pixels and is at least
// 256 pixels wide and 256 high (the rasteriser does not look at the image's
// own size).
bool geom_icon_image_fits(const void* image);

// The icon painted into the image a host Python image object wraps: false
// without work for a NULL argument, an image object whose image is gone, or an
// image that cannot take the icon (geom_icon_image_fits); else true. The export
// and the Python method both come through here.
bool geom_icon_paint_image_object(const uint8_t* coords, const uint8_t* colors, int triangle_count,
                                  const void* pyimbuf);
