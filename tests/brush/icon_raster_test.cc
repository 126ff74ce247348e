// Geometry icon rasteriser: scan conversion of a triangle into row spans, flat
// and smooth fills, and painting order.
#include "brush/icon_raster.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "brush/velloria.h"
#include "hostdata/host_layout.h"
#include "tests/fakehost/fakehost.h"

namespace icon_raster_test {

using Span = std::array<int, 3>;  // x_start, x_end, y

void collect(int x_start, int x_end, int y, void* context) {
  static_cast<std::vector<Span>*>(context)->push_back({x_start, x_end, y});
}

std::vector<Span> spans_of(std::array<int, 6> v) {
  std::vector<Span> out;
  tri2d_fill_spans(&v[0], &v[2], &v[4], collect, &out);
  return out;
}

TEST(IconSpans, RowsOfEachTriangleShape) {
  struct Case {
    const char* name;
    std::array<int, 6> v;
    std::vector<Span> spans;
  } cases[] = {
      // Tied vertices: the first given counts as the lowest.
      {"one row", {5, 7, 9, 7, 2, 7}, {{5, 6, 7}}},
      {"one row, other first", {9, 7, 5, 7, 2, 7}, {{9, 10, 7}}},
      // Two tied on the top row: the earlier of them is the middle vertex.
      {"flat top, tied pair given first", {0, 2, 4, 2, 2, 0}, {{2, 3, 0}, {1, 4, 1}, {0, 5, 2}}},
      {"flat bottom skips its bottom row", {0, 0, 4, 0, 2, 2}, {{2, 3, 2}, {1, 4, 1}}},
      {"flat top draws both rows", {2, 0, 0, 2, 4, 2}, {{2, 3, 0}, {1, 4, 1}, {0, 5, 2}}},
      {"long edge left", {0, 0, 4, 2, 2, 4}, {{0, 1, 0}, {0, 3, 1}, {1, 5, 2}, {2, 3, 4}, {1, 4, 3}}},
      {"long edge left, reordered", {2, 4, 0, 0, 4, 2}, {{0, 1, 0}, {0, 3, 1}, {1, 5, 2}, {2, 3, 4}, {1, 4, 3}}},
      {"long edge right", {4, 0, 0, 2, 2, 4}, {{4, 5, 0}, {2, 4, 1}, {0, 4, 2}, {2, 3, 4}, {1, 3, 3}}},
      // Whole image height: the last column ends the span at 256.
      {"image corner", {0, 0, 255, 255, 0, 255}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Span> spans = spans_of(c.v);
    if (c.spans.empty()) {
      // Flat top from row 0 up to 255, one pixel wider per row.
      ASSERT_EQ(spans.size(), 256u);
      for (int y = 0; y < 256; y++) EXPECT_EQ(spans[y], (Span{0, y + 1, y}));
    } else {
      EXPECT_EQ(spans, c.spans);
    }
  }
}

class IconImage : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = fakehost_create();
    image_ = fakehost_imbuf(host_, 256, 256, 4, 1);
    pixels_ = host_get(image_, host::imbuf::byte_pixels);
    before_.assign(pixels_, pixels_ + 256 * 256 * 4);
  }
  void TearDown() override { fakehost_destroy(host_); }

  std::array<int, 4> pixel(int x, int y) const {
    const uint8_t* p = pixels_ + 4 * (x + 256 * y);
    return {p[0], p[1], p[2], p[3]};
  }
  // Pixels of the spans of a triangle, and whether every other pixel is as before.
  std::vector<std::array<int, 2>> covered(std::array<int, 6> v) const {
    std::vector<std::array<int, 2>> out;
    for (const Span& s : spans_of(v)) {
      for (int x = s[0]; x < s[1]; x++) out.push_back({x, s[2]});
    }
    return out;
  }
  int changed_pixels() const {
    int n = 0;
    for (int i = 0; i < 256 * 256; i++) n += std::memcmp(pixels_ + 4 * i, before_.data() + 4 * i, 4) != 0;
    return n;
  }

  FakeHost* host_ = nullptr;
  void* image_ = nullptr;
  uint8_t* pixels_ = nullptr;
  std::vector<uint8_t> before_;
};

// A triangle painted in one colour: every pixel of its spans, and no other. One
// colour per vertex paints flat; so does a triangle of negative signed area,
// whose weights fall back to thirds.
TEST_F(IconImage, FlatFills) {
  struct Case {
    const char* name;
    std::array<int, 6> coords;
    std::array<uint8_t, 12> colors;
    size_t min_area;
    std::array<int, 4> fill;
  };
  const Case cases[] = {
      {"one colour", {10, 10, 60, 30, 20, 70}, {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}, 1000, {1, 2, 3, 4}},
      {"negative area", {10, 10, 10, 50, 50, 30}, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255}, 500,
       {85, 85, 85, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::memcpy(pixels_, before_.data(), before_.size());
    uint8_t coords[6];
    for (int i = 0; i < 6; i++) coords[i] = static_cast<uint8_t>(c.coords[i]);
    geom_icon_rasterize(coords, c.colors.data(), 1, image_);
    const auto area = covered(c.coords);
    ASSERT_GT(area.size(), c.min_area);
    for (const auto& p : area) ASSERT_EQ(pixel(p[0], p[1]), c.fill);
    EXPECT_EQ(changed_pixels(), static_cast<int>(area.size()));
  }
}

TEST_F(IconImage, SmoothColoursUseTruncatedWeights) {
  // Positive signed area: the vertex pixel gets its own colour; inside, the
  // weights (0.375, 0.25, 0.375) at (20, 30) truncate to 95, 63 and 95 parts.
  const uint8_t coords[6] = {10, 10, 50, 30, 10, 50};
  const uint8_t colors[12] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255};
  geom_icon_rasterize(coords, colors, 1, image_);
  EXPECT_EQ(pixel(10, 10), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(20, 30), (std::array<int, 4>{95, 63, 95, 253}));
  EXPECT_EQ(changed_pixels(), static_cast<int>(covered({10, 10, 50, 30, 10, 50}).size()));
}

TEST_F(IconImage, LaterTrianglesPaintOver) {
  const uint8_t coords[12] = {0, 0, 255, 255, 0, 255, 0, 0, 100, 0, 0, 100};
  const uint8_t colors[24] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 7, 6, 5, 4, 7, 6, 5, 4, 7, 6, 5, 4};
  geom_icon_rasterize(coords, colors, 2, image_);
  EXPECT_EQ(pixel(20, 20), (std::array<int, 4>{7, 6, 5, 4}));
  EXPECT_EQ(pixel(20, 90), (std::array<int, 4>{9, 9, 9, 9}));
  EXPECT_EQ(pixel(255, 255), (std::array<int, 4>{9, 9, 9, 9}));
  geom_icon_rasterize(coords, colors, 0, image_);  // no triangles: nothing changes
  EXPECT_EQ(pixel(20, 20), (std::array<int, 4>{7, 6, 5, 4}));
}

TEST_F(IconImage, FitsOnlyImagesWithBytePixelsOfTheIconSize) {
  EXPECT_TRUE(geom_icon_image_fits(image_));
  EXPECT_FALSE(geom_icon_image_fits(fakehost_imbuf(host_, 255, 256, 4, 1)));
  EXPECT_FALSE(geom_icon_image_fits(fakehost_imbuf(host_, 256, 256, 4, 0)));
  EXPECT_FALSE(geom_icon_image_fits(nullptr));
}

// Each side must reach 256: an image with the area but too few rows or columns
// is refused through the export with its pixels untouched.
TEST_F(IconImage, ExportChecksEachSideNotTheArea) {
  struct Case {
    int width, height;
    bool painted;
  } cases[] = {{1024, 64, false}, {64, 1024, false}, {256, 256, true}, {300, 260, true}};
  const uint8_t coords[6] = {0, 0, 255, 255, 0, 255};
  const uint8_t colors[12] = {9, 8, 7, 6, 9, 8, 7, 6, 9, 8, 7, 6};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    void* image = fakehost_imbuf(host_, c.width, c.height, 4, 1);
    uint8_t* pixels = host_get(image, host::imbuf::byte_pixels);
    const size_t size = static_cast<size_t>(c.width) * static_cast<size_t>(c.height) * 4;
    std::memset(pixels, 0x5a, size);
    EXPECT_EQ(geom_icon_to_image(coords, colors, 1, fakehost_pyimbuf(host_, image)), c.painted ? 1 : 0);
    size_t untouched = 0;
    for (size_t i = 0; i < size; i++) untouched += pixels[i] == 0x5a;
    if (c.painted) {
      EXPECT_LT(untouched, size);
      EXPECT_EQ(pixels[4 * (10 + 256 * 200)], 9);
    } else {
      EXPECT_EQ(untouched, size);
    }
  }
}

}  // namespace
