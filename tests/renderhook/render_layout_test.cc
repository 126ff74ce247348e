// Invariants of the renderer layout table across its eleven build columns, and
// the column this build's fake renderer lays records out with.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "renderhook/render_layout_table.h"
#include "tests/renderhook/fakerender/fake_renderer.h"

namespace render_layout_test {

using render::layout_absent;
using render::Row;
using render::RowKind;

std::string label(const Row& r) { return std::string(r.record) + "." + r.name; }

TEST(RenderLayoutTable, NoFieldRunsIntoTheNextInAnyColumn) {
  for (int c = 0; c < render::build_count; ++c) {
    const render::Overlap o = render::find_overlap(c);
    EXPECT_FALSE(o.found) << "column " << c << ": " << (o.first ? label(*o.first) : "") << " overlaps "
                                << (o.second ? label(*o.second) : "");
  }
}

TEST(RenderLayoutTable, RowsAreUniqueAndLinux2934MatchesLinux293) {
  for (int i = 0; i < render::row_count; ++i) {
    const Row& r = render::rows_begin[i];
    EXPECT_EQ(render::find_row(r.record, r.name), &r) << "duplicate row " << label(r);
    // The renderer did not change between the two 2.93 releases on either platform.
    EXPECT_EQ(r.value[0], r.value[1]) << label(r);
    EXPECT_EQ(r.value[5], r.value[6]) << label(r);
    if (r.kind == RowKind::constant) {
      for (int c = 0; c < render::build_count; ++c) EXPECT_NE(r.value[c], layout_absent) << label(r);
    }
  }
}

TEST(RenderLayoutTable, ProgressRecordShrinksByOneStringAfter293) {
  // 2.93 has four further status texts, 3.x three: everything after them moves
  // back by one string of the platform.
  const Row& cancel = *render::find_row("RenderProgress", "cancel");
  for (int c = 0; c < render::build_count; ++c) {
    const long long string = render::column_is_windows(c) ? render::windows_std_widths.string
                                                          : render::linux_std_widths.string;
    const bool is293 = c == 0 || c == 1 || c == 5 || c == 6;
    const Row& last = *render::find_row("RenderProgress", is293 ? "status_4" : "status_3");
    EXPECT_EQ(cancel.value[c], last.value[c] + string) << "column " << c;
  }
}

TEST(RenderLayoutTable, ColumnsFollowHostVersionAndPlatform) {
  EXPECT_EQ(render::build_column(293, false), 0);
  EXPECT_EQ(render::build_column(320, false), 4);
  EXPECT_EQ(render::build_column(330, false), -1);  // no Linux renderer build for 3.3
  EXPECT_EQ(render::build_column(330, true), 10);
  EXPECT_EQ(render::build_column(2934, true), 6);
  const int column = render::build_column(HOST_VERSION, false);
  ASSERT_GE(column, 0);
  for (int i = 0; i < render::row_count; ++i) {
    const Row& r = render::rows_begin[i];
    const std::string name = label(r);
    if (r.kind == RowKind::field)
      EXPECT_EQ(fakerender_field_offset(name.c_str()), r.value[column] == layout_absent ? -1 : r.value[column]) << name;
    else
      EXPECT_EQ(fakerender_constant(name.c_str()), r.value[column]) << name;
  }
  EXPECT_EQ(fakerender_field_offset("SceneSync.nothing"), -1);
}

}  // namespace render_layout_test
