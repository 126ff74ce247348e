#include "brush/icon_raster.h"

#include <algorithm>
#include <cstring>

#include "hostdata/host_layout.h"
#include "math/interp.h"

namespace {

// Inverse slope dx / dy of an edge; rows of zero height are never stepped
// along, so their slope is not needed.
inline float inverse_slope(const int from[2], const int to[2]) {
  const int dy = to[1] - from[1];
  return dy != 0 ? static_cast<float>(to[0] - from[0]) / static_cast<float>(dy) : 0.0f;
}

inline void emit(Tri2dSpanFunc span, void* context, float left, float right, int y) {
  span(static_cast<int>(left), static_cast<int>(right) + 1, y, context);
}

// Rows y_from up to y_to inclusive, both edges starting at x and moving by
// their slopes per row.
void walk_up(Tri2dSpanFunc span, void* context, int x, int y_from, int y_to, float slope_left, float slope_right) {
  float left = static_cast<float>(x), right = left;
  for (int y = y_from; y <= y_to; y++) {
    emit(span, context, left, right, y);
    left += slope_left;
    right += slope_right;
  }
}

// Rows y_from down to y_to inclusive.
void walk_down(Tri2dSpanFunc span, void* context, int x, int y_from, int y_to, float slope_left, float slope_right) {
  float left = static_cast<float>(x), right = left;
  for (int y = y_from; y >= y_to; y--) {
    emit(span, context, left, right, y);
    left -= slope_left;
    right -= slope_right;
  }
}

// Clamps a span to the image row; byte coordinates keep it inside already,
// barring float drift.
inline bool clip_span(int& x_start, int& x_end, int row_length) {
  x_start = std::max(x_start, 0);
  x_end = std::min(x_end, row_length);
  return x_start < x_end;
}

void fill_flat(int x_start, int x_end, int y, void* context) {
  IconSpanContext* ctx = static_cast<IconSpanContext*>(context);
  if (!clip_span(x_start, x_end, ctx->row_length)) return;
  const uint8_t word[4] = {uint8_t(ctx->color[0][0]), uint8_t(ctx->color[0][1]), uint8_t(ctx->color[0][2]),
                           uint8_t(ctx->color[0][3])};
  uint8_t* row = ctx->pixels + 4 * static_cast<std::ptrdiff_t>(ctx->row_length) * y;
  for (int x = x_start; x < x_end; x++) std::memcpy(row + 4 * x, word, 4);
}

void fill_smooth(int x_start, int x_end, int y, void* context) {
  IconSpanContext* ctx = static_cast<IconSpanContext*>(context);
  if (!clip_span(x_start, x_end, ctx->row_length)) return;
  uint8_t* row = ctx->pixels + 4 * static_cast<std::ptrdiff_t>(ctx->row_length) * y;
  for (int x = x_start; x < x_end; x++) {
    const float p[2] = {static_cast<float>(x), static_cast<float>(y)};
    float w[3];
    tri2d_weights_clamped(ctx->v[0], ctx->v[1], ctx->v[2], p, w);
    const int w0 = static_cast<int>(w[0] * 255.0f);
    const int w1 = static_cast<int>(w[1] * 255.0f);
    const int w2 = static_cast<int>(w[2] * 255.0f);
    for (int c = 0; c < 4; c++) {
      row[4 * x + c] = static_cast<uint8_t>((w0 * ctx->color[0][c] + w1 * ctx->color[1][c] + w2 * ctx->color[2][c]) / 255);
    }
  }
}

}  // namespace

void tri2d_fill_spans(const int v0[2], const int v1[2], const int v2[2], Tri2dSpanFunc span, void* context) {
  // Stable order by y, so that of tied vertices the earlier given is lower.
  const int* bottom = v0;
  const int* middle = v1;
  const int* top = v2;
  if (middle[1] < bottom[1]) std::swap(bottom, middle);
  if (top[1] < middle[1]) std::swap(middle, top);
  if (middle[1] < bottom[1]) std::swap(bottom, middle);

  if (middle[1] == top[1]) {
    // Flat top (or all on one row): both rows drawn.
    const float s1 = inverse_slope(bottom, top);
    const float s2 = inverse_slope(bottom, middle);
    walk_up(span, context, bottom[0], bottom[1], top[1], std::min(s1, s2), std::max(s1, s2));
    return;
  }
  if (middle[1] == bottom[1]) {
    // Flat bottom: the bottom row is left to the neighbouring triangle.
    const float height = static_cast<float>(top[1] - bottom[1]);
    const float s1 = static_cast<float>(top[0] - bottom[0]) / height;
    const float s2 = static_cast<float>(top[0] - middle[0]) / height;
    walk_down(span, context, top[0], top[1], bottom[1] + 1, std::max(s1, s2), std::min(s1, s2));
    return;
  }
  const float s_bottom_middle = inverse_slope(bottom, middle);
  const float s_bottom_top = inverse_slope(bottom, top);
  const float s_middle_top = inverse_slope(middle, top);
  const bool long_edge_left = s_bottom_top < s_bottom_middle;
  walk_up(span, context, bottom[0], bottom[1], middle[1], std::min(s_bottom_middle, s_bottom_top),
          std::max(s_bottom_middle, s_bottom_top));
  walk_down(span, context, top[0], top[1], middle[1] + 1, long_edge_left ? s_bottom_top : s_middle_top,
            long_edge_left ? s_middle_top : s_bottom_top);
}

void geom_icon_rasterize(const uint8_t* coords, const uint8_t* colors, int triangle_count, void* image) {
  IconSpanContext ctx;
  ctx.row_length = ICON_IMAGE_SIZE;
  ctx.pixels = host_get(image, host::imbuf::byte_pixels);
  for (int t = 0; t < triangle_count; t++) {
    const uint8_t* xy = coords + 6 * static_cast<std::ptrdiff_t>(t);
    const uint8_t* rgba = colors + 12 * static_cast<std::ptrdiff_t>(t);
    const int v[3][2] = {{xy[0], xy[1]}, {xy[2], xy[3]}, {xy[4], xy[5]}};
    for (int i = 0; i < 3; i++) {
      ctx.v[i][0] = static_cast<float>(v[i][0]);
      ctx.v[i][1] = static_cast<float>(v[i][1]);
      for (int c = 0; c < 4; c++) ctx.color[i][c] = rgba[4 * i + c];
    }
    const bool flat = std::memcmp(rgba, rgba + 4, 4) == 0 && std::memcmp(rgba, rgba + 8, 4) == 0;
    tri2d_fill_spans(v[0], v[1], v[2], flat ? fill_flat : fill_smooth, &ctx);
  }
}

bool geom_icon_image_fits(const void* image) {
  if (image == nullptr || host_get(image, host::imbuf::byte_pixels) == nullptr) return false;
  const int64_t width = host_get(image, host::imbuf::width);
  const int64_t height = host_get(image, host::imbuf::height);
  // Each side on its own: a wide, short image has the area but not the rows.
  return width >= ICON_IMAGE_SIZE && height >= ICON_IMAGE_SIZE;
}

bool geom_icon_paint_image_object(const uint8_t* coords, const uint8_t* colors, int triangle_count,
                                  const void* pyimbuf) {
  if (coords == nullptr || colors == nullptr || pyimbuf == nullptr) return false;
  void* image = host_get(pyimbuf, host::pyimbuf::imbuf);
  if (!geom_icon_image_fits(image)) return false;
  geom_icon_rasterize(coords, colors, triangle_count, image);
  return true;
}
