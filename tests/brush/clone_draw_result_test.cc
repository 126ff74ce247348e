// The preview's strands flattened into the one point array and one edge array
// the preview export hands out.
#include "brush/clone_draw_result.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <vector>

namespace clone_draw_result_test {

CloneDrawResult make_result(std::initializer_list<int> key_counts) {
  CloneDrawResult result{};
  result.strands = static_cast<CloneDrawStrand*>(std::calloc(key_counts.size(), sizeof(CloneDrawStrand)));
  float value = 0.0f;
  for (int k : key_counts) {
    CloneDrawStrand& s = result.strands[result.strand_count++];
    s.key_count = k;
    s.points = static_cast<float*>(std::malloc(sizeof(float[3]) * static_cast<size_t>(k > 0 ? k : 1)));
    for (int i = 0; i < 3 * k; i++) s.points[i] = value++;
    result.point_count += k;
  }
  return result;
}

// Flattening sizes both arrays from the strands: an empty strand adds no edge
// (and nothing is written past either array, which ASan checks).
TEST(CloneDrawResult, PreviewFlattening) {
  struct Case {
    std::initializer_list<int> keys;
    bool written;
    std::vector<int32_t> edges;
  } cases[] = {
      {{4, 1, 3}, true, {0, 1, 1, 2, 2, 3, 5, 6, 6, 7}},
      {{4, 0, 3}, true, {0, 1, 1, 2, 2, 3, 4, 5, 5, 6}},
      {{1}, false, {}},
      {{}, false, {}},
  };
  for (const Case& c : cases) {
    CloneDrawResult result = make_result(c.keys);
    const int total = result.point_count;
    float* points = nullptr;
    int32_t* edges = nullptr;
    int32_t floats = -1, ints = -1;
    EXPECT_EQ(clone_draw_result_flatten(&result, &points, &floats, &edges, &ints), c.written);
    EXPECT_EQ(result.strands, nullptr);
    if (!c.written) {
      EXPECT_EQ(points, nullptr);
      EXPECT_EQ(floats, -1);
      continue;
    }
    EXPECT_EQ(floats, 3 * total);
    EXPECT_EQ(ints, static_cast<int32_t>(c.edges.size()));
    EXPECT_EQ(std::vector<int32_t>(edges, edges + ints), c.edges);
    for (int i = 0; i < floats; i++) EXPECT_EQ(points[i], float(i));
    std::free(points);
    std::free(edges);
  }
}

}  // namespace clone_draw_result_test
