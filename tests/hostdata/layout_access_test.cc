// The build's compiled-in layout column against offsets typed in independently
// for each host version, and the accessors' byte-exact reads and writes.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "hostdata/host_layout.h"

namespace layout_access_test {

// Maps `host::version` to an index into `by_version`, in the same order as that array's comment.
constexpr int column() {
  switch (host::version) {
    case 293: return 0;
    case 2934: return 1;
    case 300: return 2;
    case 310: return 3;
    case 320: return 4;
    default: return 5;  // 330; any other version does not compile
  }
}

// One row pairs the value compiled into this build with the value typed in for each of the six
// versions. `what` names the row in failure messages.
struct Expected {
  const char* what;
  long long compiled;
  std::array<long long, 6> by_version;  // 2.93, 2.93.4, 3.0, 3.1, 3.2, 3.3
};

TEST(LayoutAccess, CompiledColumnMatchesTypedOffsets) {
  using namespace host;
  // Most rows are byte offsets. `BATCH_DIRTY`, `type_count` and the two strides are plain
  // constants and are checked the same way.
  const Expected rows[] = {
      {"Mesh.verts", host_offset(Mesh::verts), {272, 272, 272, 208, 224, 224}},
      {"Mesh.faces", host_offset(Mesh::faces), {248, 248, 248, 1392, 1408, 1408}},
      {"Mesh.vert_count", host_offset(Mesh::vert_count), {1520, 1520, 1576, 240, 256, 256}},
      {"Mesh.face_data", host_offset(Mesh::face_data), {800, 800, 832, 1400, 1416, 1416}},
      {"Mesh.draw_cache", host_offset(Mesh::draw_cache), {1640, 1648, 1704, 1720, 1736, 1736}},
      {"Mesh.deformed_only", host_offset(Mesh::deformed_only), {1744, 1752, 1808, 1820, 1836, 1836}},
      {"Object.type", host_offset(Object::type), {208, 208, 208, 208, 224, 224}},
      {"Object.world_matrix", host_offset(Object::world_matrix), {716, 716, 716, 716, 732, 732}},
      {"Object.bound_box", host_offset(Object::bound_box), {1344, 1352, 1296, 1296, 1312, 1320}},
      {"HostParticleSystemModifier.mesh", host_offset(HostParticleSystemModifier::mesh), {136, 144, 144, 128, 128, 128}},
      {"HostParticleSettings.emit_from", host_offset(HostParticleSettings::emit_from), {226, 226, 226, 226, 242, 242}},
      {"HostParticleSettings.radius_scale", host_offset(HostParticleSettings::radius_scale), {916, 916, 916, 916, 932, 932}},
      {"BatchCache.edit_batch", host_offset(BatchCache::edit_batch), {1448, 1448, 1464, 1464, 1464, 912}},
      {"BatchCache.dirty", host_offset(BatchCache::dirty), {2900, 2900, 2932, 2932, 2932, 1828}},
      {"HostMeshDrawCache.surface_batch", host_offset(HostMeshDrawCache::surface_batch), {840, 840, 1320, 1320, 1320, 1296}},
      {"HostMeshDrawCache.material_count", host_offset(HostMeshDrawCache::material_count), {1096, 1096, 1584, 1592, 1592, 1568}},
      {"gpu_batch.flag", host_offset(gpu_batch::flag), {72, 72, 152, 152, 152, 152}},
      {"gpu_batch.BATCH_DIRTY", gpu_batch::BATCH_DIRTY, {0x20000, 0x20000, 0x8000000, 0x8000000, 0x8000000, 0x8000000}},
      {"gpu_texture.gl_name", host_offset(gpu_texture::gl_name), {268, 268, 468, 468, 468, 468}},
      {"CustomData.layer_count", host_offset(CustomData::layer_count), {212, 212, 220, 220, 220, 220}},
      {"CustomData.type_count", CustomData::type_count, {51, 51, 52, 52, 52, 52}},
      {"HostCustomDataLayer.stride", HostCustomDataLayer::stride, {104, 104, 112, 112, 112, 112}},
      {"MVert.stride", MVert::stride, {20, 20, 20, 16, 16, 16}},
      {"HostScene.gravity_z", host_offset(HostScene::gravity_z), {4792, 4792, 4792, 4792, 4952, 4952}},
      {"HostToolSettings.particle_edit", host_offset(HostToolSettings::particle_edit), {336, 336, 336, 336, 400, 400}},
      {"HostPaintBrush.falloff_preset", host_offset(HostPaintBrush::falloff_preset), {2124, 2124, 2108, 2108, 2124, 2124}},
      {"HostRegionView.camera_zoom", host_offset(HostRegionView::camera_zoom), {876, 876, 868, 868, 868, 868}},
      {"HostCamera.sensor_fit", host_offset(HostCamera::sensor_fit), {328, 328, 328, 328, 344, 408}},
      {"HostNode.name", host_offset(HostNode::name), {104, 104, 104, 96, 96, 96}},
      {"HostNode.storage", host_offset(HostNode::storage), {240, 240, 240, 240, 240, 232}},
      {"HostShapeCurve.first_node", host_offset(HostShapeCurve::first_node), {280, 280, 280, 280, 296, 296}},
      {"Curve.first_spline", host_offset(Curve::first_spline), {184, 184, 184, 184, 200, 200}},
  };
  // Only the column for the built version is compared, so every row must have an entry for all six
  // versions.
  for (const Expected& row : rows) EXPECT_EQ(row.compiled, row.by_version[column()]) << row.what;
}

// The flags say which fields exist in this build. They are tied to the column index, so 3.1 and
// later lose `MVert::normal` and gain mesh vertex-normal arrays, and 3.2 and later gain
// `gpu_indexbuf::empty`.
TEST(LayoutAccess, VersionShapedFeatures) {
  const bool before_31 = column() < 3;  // build numbers do not sort (2934 > 310)
  EXPECT_EQ(host::MVert::has_normal, before_31);
  EXPECT_EQ(host::Mesh::has_vertex_normals, !before_31);
  EXPECT_EQ(host::Mesh::has_vertex_normals_before_split, !before_31);
  EXPECT_EQ(host::gpu_indexbuf::has_empty, column() >= 4);
  // `if constexpr` discards the branch when the flag is false, so a field absent from this build's
  // layout is never named.
  if constexpr (host::MVert::has_normal) {
    EXPECT_EQ(host_offset(host::MVert::normal), 12);
  }
  if constexpr (host::Mesh::has_vertex_normals) {
    // Normal array chosen by the host number: {from 3201 on, below 3201}.
    const std::array<long long, 2> expected = host::version == 310   ? std::array<long long, 2>{1848, 1832}
                                              : host::version == 320 ? std::array<long long, 2>{1864, 1872}
                                                                     : std::array<long long, 2>{1864, 1864};
    // For the 3.1 build both normal arrays differ, 3.2 swaps their order relative to each other,
    // and 3.3 uses one offset for both.
    EXPECT_EQ(host_offset(host::Mesh::vertex_normals), expected[0]);
    EXPECT_EQ(host_offset(host::Mesh::vertex_normals_before_split), expected[1]);
  }
  if constexpr (host::gpu_indexbuf::has_empty) {
    EXPECT_EQ(host_offset(host::gpu_indexbuf::empty), 26);
  }
}

// Writes land on exactly the field's bytes, whatever the alignment of the
// offset, and reads see what was written.
TEST(LayoutAccess, GetAndSetTouchOnlyTheFieldBytes) {
  // Filling every byte with a known pattern lets the scan below find any write outside the three
  // fields.
  constexpr unsigned char poison = 0xA5;
  // 2048 bytes cover the largest offset used here, `draw_cache` at up to 1736 plus its 8 bytes.
  alignas(16) unsigned char mesh[2048];
  std::memset(mesh, poison, sizeof mesh);

  host_set(mesh, host::Mesh::vert_count, -7);
  host_set(mesh, host::Mesh::edit_flag, 0x10);
  // Any address inside the buffer serves as a pointer value to store. It is never dereferenced.
  void* const cache = &mesh[3];
  host_set(mesh, host::Mesh::draw_cache, cache);

  EXPECT_EQ(host_get(mesh, host::Mesh::vert_count), -7);
  EXPECT_EQ(host_get(mesh, host::Mesh::edit_flag), 0x10);
  EXPECT_EQ(host_get(mesh, host::Mesh::draw_cache), cache);

  // Widths are 4 bytes for the count, 1 for the flag and 8 for the pointer, so this check assumes
  // 64-bit pointers.
  const long long written[][2] = {{host_offset(host::Mesh::vert_count), 4},
                                  {host_offset(host::Mesh::edit_flag), 1},
                                  {host_offset(host::Mesh::draw_cache), 8}};
  int touched = 0;
  for (long long i = 0; i < static_cast<long long>(sizeof mesh); ++i) {
    bool inside = false;
    for (const auto& w : written) inside = inside || (i >= w[0] && i < w[0] + w[1]);
    if (!inside) {
      EXPECT_EQ(mesh[i], poison) << "byte " << i;
    } else {
      ++touched;
    }
  }
  // 4 + 1 + 8 = 13, which holds only if the three fields do not overlap.
  EXPECT_EQ(touched, 13);
  // The count is stored little-endian at its offset.
  const unsigned char minus_seven[4] = {0xF9, 0xFF, 0xFF, 0xFF};
  // -7 in two's complement is 0xFFFFFFF9, so its lowest byte comes first.
  EXPECT_EQ(std::memcmp(mesh + host_offset(host::Mesh::vert_count), minus_seven, 4), 0);
}

TEST(LayoutAccess, PointersIntoRecordsAndArrays) {
  // The zeroed 1400 bytes cover `world_matrix` at up to 732 plus its 16 floats (64 bytes).
  alignas(16) unsigned char obj[1400] = {};
  // `host_ptr` returns a pointer to rows of four floats, and `[0][0]` reaches the first float at
  // the field's offset.
  float* m = &host_ptr(obj, host::Object::world_matrix)[0][0];
  EXPECT_EQ(reinterpret_cast<unsigned char*>(m) - obj, host_offset(host::Object::world_matrix));
  const void* const_obj = obj;
  // From a const record the same field comes back as a pointer to const rows at the same address.
  const float(*rows)[4] = host_ptr(const_obj, host::Object::world_matrix);
  EXPECT_EQ(static_cast<const void*>(rows), static_cast<void*>(m));

  // An inline record comes back untyped, at its offset.
  unsigned char mesh[2048];
  EXPECT_EQ(host_ptr(mesh, host::Mesh::loop_data), mesh + host_offset(host::Mesh::loop_data));

  // Element i of a key array; position of key 2 written through the table.
  alignas(8) unsigned char keys[3 * host::BakeKey::stride] = {};
  // `host_elem` steps by the given stride, so key 2 starts 2 × 36 = 72 bytes in.
  void* key2 = host_elem(keys, host::BakeKey::stride, 2);
  EXPECT_EQ(static_cast<unsigned char*>(key2) - keys, 2 * 36);
  host_ptr(key2, host::BakeKey::position)[1] = 2.5f;
  float y;
  // The test expects `position` at the start of the key, so its second float sits at 72 + 4.
  std::memcpy(&y, keys + 72 + 4, sizeof y);
  EXPECT_EQ(y, 2.5f);
}

}  // namespace
