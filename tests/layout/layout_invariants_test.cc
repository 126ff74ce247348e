// Invariants of the host layout table across all six version columns. A wrong
// constant in one column breaks a relation the host's own record changes obey,
// without this test restating the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "hostdata/layout_table.h"

namespace layout_invariants_test {

using host::layout_absent;
using host::LayoutRow;
using host::LayoutRowKind;

enum Column { v293, v2934, v300, v310, v320, v330, column_count };

const LayoutRow& row(std::string_view record, std::string_view name) {
  const LayoutRow* r = host::layout_find(record, name);
  if (r == nullptr) {
    ADD_FAILURE() << "no row " << record << "." << name;
    static const LayoutRow missing{"", "", LayoutRowKind::field, "", 0, 1, {-1, -1, -1, -1, -1, -1}};
    return missing;
  }
  return *r;
}

long long at(std::string_view record, std::string_view name, int column) {
  return row(record, name).value[column];
}

std::string label(const LayoutRow& r) { return std::string(r.record) + "." + r.name; }

std::vector<const LayoutRow*> fields_of(std::string_view record) {
  std::vector<const LayoutRow*> out;
  for (const LayoutRow& r : host::layout_rows)
    if (r.kind == LayoutRowKind::field && record == r.record) out.push_back(&r);
  return out;
}

std::set<std::string> records() {
  std::set<std::string> out;
  for (const LayoutRow& r : host::layout_rows) out.insert(r.record);
  return out;
}

// Inline CustomData has the width of the version's CustomData record.
long long width_in(const LayoutRow& r, int column) {
  return r.width != 0 ? r.width : at("CustomData", "size", column);
}

// ---------------------------------------------------------------------------
// Table shape
// ---------------------------------------------------------------------------

TEST(LayoutTable, RowsAreUniqueAndConstantsExistEverywhere) {
  std::set<std::string> seen;
  for (const LayoutRow& r : host::layout_rows) {
    EXPECT_TRUE(seen.insert(label(r)).second) << "duplicate row " << label(r);
    for (int c = 0; c < column_count; ++c) {
      if (r.kind == LayoutRowKind::constant) {
        EXPECT_NE(r.value[c], layout_absent) << label(r);
      } else {
        EXPECT_TRUE(r.value[c] == layout_absent || r.value[c] >= 0) << label(r) << " column " << c;
      }
    }
  }
  EXPECT_EQ(host::layout_column(293), 0);
  EXPECT_EQ(host::layout_column(330), 5);
  EXPECT_EQ(host::layout_column(311), -1);
}

// Host records are C records: every field sits at its type's natural alignment
// (except in the one packed argument block), and no two fields of a record share bytes. Deliberate aliases: the integer
// and float view of an ID property's inline value, and the two normal-array
// choices, which 3.3 keeps in one place.
TEST(LayoutTable, FieldsAreAlignedAndDoNotOverlap) {
  for (const std::string& record : records()) {
    const std::vector<const LayoutRow*> fields = fields_of(record);
    for (int c = 0; c < column_count; ++c) {
      std::vector<const LayoutRow*> present;
      for (const LayoutRow* f : fields)
        if (f->value[c] != layout_absent) present.push_back(f);
      const bool packed = record == "HostClosestPointParams";
      for (const LayoutRow* f : present)
        EXPECT_TRUE(packed || f->value[c] % f->align == 0) << label(*f) << " misaligned in column " << c;
      std::sort(present.begin(), present.end(),
                [c](const LayoutRow* a, const LayoutRow* b) { return a->value[c] < b->value[c]; });
      for (size_t i = 1; i < present.size(); ++i) {
        const LayoutRow& prev = *present[i - 1];
        const LayoutRow& next = *present[i];
        const bool alias_pair = (record == "HostIDProperty" && std::string_view(prev.name).ends_with("_value")) ||
                                (record == "Mesh" && std::string_view(prev.name).starts_with("vertex_normals"));
        if (alias_pair && prev.value[c] == next.value[c] && prev.width == next.width) continue;
        EXPECT_LE(prev.value[c] + width_in(prev, c), next.value[c])
            << label(prev) << " overlaps " << label(next) << " in column " << c;
      }
    }
  }
}

// A record with a stride (or size) holds all its fields inside one element.
TEST(LayoutTable, FieldsFitInsideStrideAndSize) {
  int checked = 0;
  for (const std::string& record : records()) {
    const LayoutRow* extent = host::layout_find(record, "stride");
    if (extent == nullptr) extent = host::layout_find(record, "size");
    if (extent == nullptr) continue;
    for (const LayoutRow* f : fields_of(record)) {
      for (int c = 0; c < column_count; ++c) {
        if (f->value[c] == layout_absent) continue;
        EXPECT_LE(f->value[c] + width_in(*f, c), extent->value[c]) << label(*f) << " column " << c;
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 100);
  // The particle keys held inline in ParticleData are whole HostParticleKey records.
  EXPECT_EQ(row("ParticleData", "state").width, at("HostParticleKey", "stride", v293));
  EXPECT_EQ(row("ParticleData", "prev_state").width, at("HostParticleKey", "stride", v293));
  // Sixteen 12-byte attribute records, then the name buffer.
  EXPECT_EQ(row("gpu_vertbuf", "attributes").width,
            at("gpu_vertbuf", "attribute_capacity", v293) * at("gpu_vertattr", "stride", v293));
  EXPECT_EQ(at("gpu_vertbuf", "attributes", v293) + row("gpu_vertbuf", "attributes").width,
            at("gpu_vertbuf", "names", v293));
}

// ---------------------------------------------------------------------------
// 1. Custom-data records lie back to back inside Mesh
// ---------------------------------------------------------------------------

TEST(LayoutInvariants, CustomDataRecordsBackToBackInMesh) {
  // 2.93, 2.93.4, 3.0: vertex, edge, face, polygon, loop, then the vertex count.
  const char* const order[] = {"vert_data", "edge_data", "face_data", "poly_data", "loop_data", "vert_count"};
  const struct {
    int column;
    long long base;
  } early[] = {{v293, 320}, {v2934, 320}, {v300, 336}};
  for (const auto& e : early) {
    const long long size = at("CustomData", "size", e.column);
    for (int k = 0; k < 6; ++k)
      EXPECT_EQ(at("Mesh", order[k], e.column), e.base + size * k) << order[k] << " column " << e.column;
  }
  EXPECT_EQ(at("Mesh", "vert_count", v293), 1520);
  EXPECT_EQ(at("Mesh", "vert_count", v300), 1576);

  // 3.1 on: the four counts, then vertex, edge, polygon and loop records.
  const struct {
    int column;
    long long base;
  } late[] = {{v310, 256}, {v320, 272}, {v330, 272}};
  for (const auto& e : late) {
    const int c = e.column;
    const long long size = at("CustomData", "size", c);
    const char* const counts[] = {"vert_count", "edge_count", "poly_count", "loop_count"};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(at("Mesh", counts[k], c), e.base - 16 + 4 * k) << counts[k];
    const char* const data[] = {"vert_data", "edge_data", "poly_data", "loop_data"};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(at("Mesh", data[k], c), e.base + size * k) << data[k] << " column " << c;
    // The face record: its MFace pointer right before, its count right after.
    EXPECT_EQ(at("Mesh", "faces", c) + 8, at("Mesh", "face_data", c));
    EXPECT_EQ(at("Mesh", "face_data", c) + size, at("Mesh", "face_count", c));
  }
}

// ---------------------------------------------------------------------------
// 2. CustomData from 3.0 is 2.93's plus 8 after the type map
// ---------------------------------------------------------------------------

TEST(LayoutInvariants, CustomDataGrowsByEightAfterTheTypeMap) {
  for (const LayoutRow* f : fields_of("CustomData")) {
    const bool after_map = f->value[v293] > at("CustomData", "type_map", v293);
    for (int c = v300; c <= v330; ++c)
      EXPECT_EQ(f->value[c], f->value[v293] + (after_map ? 8 : 0)) << label(*f) << " column " << c;
    EXPECT_EQ(f->value[v2934], f->value[v293]) << label(*f);
  }
  for (int c = 0; c < column_count; ++c) {
    const bool early = c < v300;
    const long long map_end = at("CustomData", "type_map", c) + 4 * at("CustomData", "type_count", c);
    EXPECT_EQ(map_end, early ? 212 : 216);
    // From 3.0 four host bytes sit between the map and the layer count.
    EXPECT_EQ(at("CustomData", "layer_count", c) - map_end, early ? 0 : 4) << "column " << c;
    EXPECT_EQ(at("CustomData", "size", c), early ? 240 : 248);
    EXPECT_EQ(at("HostCustomDataLayer", "stride", c), early ? 104 : 112);
  }
  // Layer fields do not move when the layer grows.
  for (const LayoutRow* f : fields_of("HostCustomDataLayer"))
    for (int c = 1; c < column_count; ++c) EXPECT_EQ(f->value[c], f->value[v293]) << label(*f);
}

// ---------------------------------------------------------------------------
// 3. 3.2 = 3.1 + 16 for the data-blocks that grew; 3.3 against 3.2
// ---------------------------------------------------------------------------

TEST(LayoutInvariants, DataBlocksOf32AreThoseOf31PlusSixteen) {
  const std::set<std::string> normal_arrays = {"vertex_normals", "vertex_normals_before_split"};
  for (const char* record : {"Mesh", "Object", "HostParticleSettings", "HostPaintBrush", "HostCamera", "Curve",
                             "HostShapeCurve"}) {
    for (const LayoutRow* f : fields_of(record)) {
      if (std::string_view(record) == "Mesh" && normal_arrays.count(f->name)) continue;
      const std::string_view name = f->name;
      const bool id_header = name == "id_properties" || name == "original";
      if (std::string_view(record) == "HostParticleSettings" && id_header) {
        // The data-block header does not move: pinned to the header record in every column.
        for (int c = 0; c < column_count; ++c)
          EXPECT_EQ(f->value[c], at("HostIDHeader", f->name, c)) << label(*f) << " column " << c;
      } else {
        EXPECT_EQ(f->value[v320], f->value[v310] + 16) << label(*f);
      }
    }
  }
  EXPECT_EQ(at("HostScene", "tool_settings", v320), at("HostScene", "tool_settings", v310) + 16);
  EXPECT_EQ(at("HostScene", "gravity_z", v320), at("HostScene", "gravity_z", v310) + 160);
  EXPECT_EQ(at("HostScene", "physics_flag", v320), at("HostScene", "physics_flag", v310) + 160);

  for (const LayoutRow* f : fields_of("Mesh")) {
    if (normal_arrays.count(f->name)) continue;
    EXPECT_EQ(f->value[v330], f->value[v320]) << label(*f);
  }
  for (const LayoutRow* f : fields_of("Object")) {
    const long long shift = std::string_view(f->name) == "bound_box" ? 8 : 0;
    EXPECT_EQ(f->value[v330], f->value[v320] + shift) << label(*f);
  }
}

// ---------------------------------------------------------------------------
// 4. Mesh 3.0 = 2.93.4 + 56 from the vertex count on
// ---------------------------------------------------------------------------

TEST(LayoutInvariants, Mesh30IsMesh2934PlusFiftySixFromTheVertexCount) {
  bool from_count = false;
  int checked = 0;
  for (const LayoutRow* f : fields_of("Mesh")) {
    from_count = from_count || std::string_view(f->name) == "vert_count";
    if (!from_count || f->value[v2934] == layout_absent) continue;
    EXPECT_EQ(f->value[v300], f->value[v2934] + 56) << label(*f);
    ++checked;
  }
  EXPECT_EQ(checked, 11);
}

// ---------------------------------------------------------------------------
// 5. 2.93.4 differs from 2.93 in exactly the named fields, each by +8
// ---------------------------------------------------------------------------

TEST(LayoutInvariants, Host2934DiffersFrom293OnlyInTheNamedFields) {
  const std::set<std::string> moved = {"Object.bound_box",
                                       "HostParticleSystemModifier.particle_system",
                                       "HostParticleSystemModifier.mesh",
                                       "HostParticleSystemModifier.second_mesh",
                                       "Mesh.draw_cache",
                                       "Mesh.deformed_only"};
  std::set<std::string> found;
  for (const LayoutRow& r : host::layout_rows) {
    if (r.value[v2934] == r.value[v293]) continue;
    found.insert(label(r));
    EXPECT_EQ(r.value[v2934], r.value[v293] + 8) << label(r);
  }
  EXPECT_EQ(found, moved);
}

// ---------------------------------------------------------------------------
// 6. Relations within each version
// ---------------------------------------------------------------------------

TEST(LayoutInvariants, RelationsWithinEachVersion) {
  for (int c = 0; c < column_count; ++c) {
    SCOPED_TRACE(testing::Message() << "column " << c);
    EXPECT_EQ(at("HostParticleSystemModifier", "mesh", c), at("HostParticleSystemModifier", "particle_system", c) + 8);
    EXPECT_EQ(at("HostParticleSystemModifier", "second_mesh", c), at("HostParticleSystemModifier", "mesh", c) + 8);
    EXPECT_EQ(at("BatchCache", "edit_batch", c), at("BatchCache", "edit_index_buffer", c) + 8);
    EXPECT_EQ(at("BatchCache", "dirty", c), at("BatchCache", "hidden_filter_marker", c) + 244);
    EXPECT_EQ(at("HostMeshDrawCache", "dirty", c), at("HostMeshDrawCache", "material_count", c) + 4);
  }
  for (const LayoutRow* f : fields_of("HostMeshDrawCache")) EXPECT_EQ(f->value[v330], f->value[v320] - 24) << label(*f);

  bool from_camera = false;
  int moved = 0;
  for (const LayoutRow* f : fields_of("HostRegionView")) {
    from_camera = from_camera || std::string_view(f->name) == "camera_offset_x";
    EXPECT_EQ(f->value[v2934], f->value[v293]) << label(*f);
    for (int c = v300; c <= v330; ++c)
      EXPECT_EQ(f->value[c], f->value[v293] - (from_camera ? 8 : 0)) << label(*f) << " column " << c;
    moved += from_camera;
  }
  EXPECT_EQ(moved, 6);
}

// ---------------------------------------------------------------------------
// 7. Values the host's layouts are known by
// ---------------------------------------------------------------------------

TEST(LayoutInvariants, StatedValues) {
  // Custom-data layers: 3.0 reads a stride of 112 and 52 types, 2.93 104 and 51;
  // name and data stay at 32 and 96.
  EXPECT_EQ(at("HostCustomDataLayer", "stride", v300), 112);
  EXPECT_EQ(at("HostCustomDataLayer", "stride", v293), 104);
  EXPECT_EQ(at("CustomData", "type_count", v300), 52);
  EXPECT_EQ(at("CustomData", "type_count", v293), 51);
  for (int c = 0; c < column_count; ++c) {
    EXPECT_EQ(at("HostCustomDataLayer", "name", c), 32);
    EXPECT_EQ(at("HostCustomDataLayer", "data", c), 96);
  }
  // 3.1 reads 16-byte vertices without a normal; normals come from the array.
  EXPECT_EQ(at("MVert", "stride", v300), 20);
  EXPECT_EQ(at("MVert", "stride", v310), 16);
  EXPECT_EQ(at("MVert", "normal", v300), 12);
  EXPECT_EQ(at("MVert", "normal", v310), layout_absent);
  EXPECT_NE(at("Mesh", "vertex_normals", v310), layout_absent);
  EXPECT_EQ(at("Mesh", "vertex_normals", v300), layout_absent);
  // 3.3's particle draw cache fields sit at 912, 904, 1584, 1828, below 3.2's.
  const struct {
    const char* name;
    long long v330_offset;
  } batch[] = {{"edit_batch", 912}, {"edit_index_buffer", 904}, {"hidden_filter_marker", 1584}, {"dirty", 1828}};
  for (const auto& b : batch) {
    EXPECT_EQ(at("BatchCache", b.name, v330), b.v330_offset) << b.name;
    EXPECT_LT(at("BatchCache", b.name, v330), at("BatchCache", b.name, v320)) << b.name;
  }
  // Every data-block starts with the same header in every version.
  for (int c = 0; c < column_count; ++c) {
    EXPECT_EQ(at("HostIDHeader", "id_properties", c), 136) << "column " << c;
    EXPECT_EQ(at("HostIDHeader", "original", c), 152) << "column " << c;
  }
  // The index buffer's empty flag exists from 3.2 on.
  for (int c = 0; c < column_count; ++c)
    EXPECT_EQ(at("gpu_indexbuf", "empty", c) != layout_absent, c >= v320) << "column " << c;
}

}  // namespace
