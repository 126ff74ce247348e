// Custom-data layers in the host's layout: insertion order, names, offsets,
// capacity growth, lookups, corner permutation, face layers from loop layers
// and the type table's callbacks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hostdata/customdata.h"
#include "hostdata/host_layout.h"
#include "support/mem.h"
#include "tests/fakehost/mesh_fixtures.h"

namespace customdata_test {

namespace CustomDataLayer = host::HostCustomDataLayer;
namespace CustomData = host::CustomData;

// The fixture mesh has no elements. data_ is its face custom data, loops_ is its loop custom data,
// and layers added by a test are freed in TearDown.
class CustomDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = fakehost_create();
    mesh_ = fakehost_mesh_polygons(host_, nullptr, 0, nullptr, 0, nullptr, nullptr);
    data_ = host_ptr(mesh_, host::Mesh::face_data);
    loops_ = host_ptr(mesh_, host::Mesh::loop_data);
  }
  void TearDown() override {
    fakehost_mesh_free_layers(mesh_);
    fakehost_destroy(host_);
  }

  int count() const { return host_get(data_, CustomData::layer_count); }
  int capacity() const { return host_get(data_, CustomData::layer_capacity); }
  // The i-th layer record in the container's layer array, in stored (type-sorted) order.
  void* layer(int i) const { return custom_data_layer(data_, i); }
  int type(int i) const { return host_get(layer(i), CustomDataLayer::type); }
  int offset(int i) const { return host_get(layer(i), CustomDataLayer::offset); }
  // Copies the layer's fixed-size name field into a std::string for comparison.
  std::string name(int i) const { return host_ptr(layer(i), CustomDataLayer::name); }
  void* array(int i) const { return host_get(layer(i), CustomDataLayer::data); }

  FakeHost* host_ = nullptr;
  void* mesh_ = nullptr;
  void* data_ = nullptr;
  void* loops_ = nullptr;
};

TEST_F(CustomDataTest, TypeTableFollowsTheBuildsLayout) {
  // The vertex row's size must equal this build's vertex stride, which differs between host
  // versions.
  EXPECT_EQ(custom_data_type_info[CD_MVERT].size, host::MVert::stride);
  struct Row {
    int type;
    int size;
    const char* type_name;
    const char* default_name;
    bool swaps;
  };
  // Each row gives: element size in bytes, type name, default layer name (null when the type has
  // none), and whether a corner swap callback exists.
  const Row rows[] = {
      {CD_MFACE, 20, "CDMFace", nullptr, false},        {CD_MTFACE, 32, "CDMTFace", "UVMap", true},
      {CD_MCOL, 16, "CDMCol", "Col", true},             {CD_ORIGINDEX, 4, "CDOrigIndex", nullptr, false},
      {CD_ORIGSPACE, 32, "CDOrigSpace", "UVMap", true}, {CD_MLOOPCOL, 4, "CDMloopCol", "Col", false},
      {CD_TANGENT, 64, "CDTangent", "Tangent", false},  {CD_PREVIEW_MCOL, 16, "CDPreviewMCol", "PreviewCol", true},
      {22, 16, "CDTextureMCol", "TexturedCol", true},   {CD_MPOLY, 12, "CDMPoly", "NGon Face", false},
      {CD_TESSLOOPNORMAL, 24, "CDTessLoopNormal", nullptr, true}, {CD_PROP_BOOL, 1, "CDPropBoolean", "Boolean", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.type);
    const HostCustomDataTypeInfo& info = custom_data_type_info[r.type];
    EXPECT_EQ(info.size, r.size);
    EXPECT_STREQ(custom_data_type_names[r.type], r.type_name);
    // Null default names are compared as pointers, since EXPECT_STREQ would treat null as a
    // string.
    if (r.default_name == nullptr) EXPECT_EQ(info.default_name, nullptr);
    else EXPECT_STREQ(info.default_name, r.default_name);
    EXPECT_EQ(info.swap != nullptr, r.swaps);
  }
  // Structure names of rows 44 to 46 are as the host writes them.
  EXPECT_STREQ(custom_data_type_info[44].struct_name, "MFloatProperty");
  EXPECT_STREQ(custom_data_type_info[45].struct_name, "HairCurve");
  EXPECT_STREQ(custom_data_type_info[46].struct_name, "HairMapping");
  // MTFACE has a layer-limit callback that reports 8. PREVIEW_MLOOPCOL has no callback at all.
  EXPECT_EQ(custom_data_type_info[CD_MTFACE].layers_max(), 8);
  EXPECT_EQ(custom_data_type_info[CD_PREVIEW_MLOOPCOL].layers_max, nullptr);
  // Type 51 has no row, so both the row lookup and the size lookup come back empty.
  EXPECT_EQ(custom_data_type(51), nullptr);
  EXPECT_EQ(custom_data_type_size(51), 0);
}

TEST_F(CustomDataTest, TypeMapRebuildCoversEveryTypeOfTheBuild) {
  CustomData_insert_layer(data_, CD_MFACE, CD_CALLOC, nullptr, 2, nullptr);
  int32_t* map = custom_data_type_map(data_);
  // The sentinel 12345 forces the rebuild to rewrite every entry, not just the present types.
  for (int t = 0; t < static_cast<int>(CustomData::type_count); ++t) map[t] = 12345;
  const int count_before = count();
  CustomData_update_typemap(data_);
  // Only MFACE is present, at layer 0; every absent type maps to -1.
  for (int t = 0; t < static_cast<int>(CustomData::type_count); ++t) EXPECT_EQ(map[t], t == CD_MFACE ? 0 : -1) << t;
  // The map must end before the layer count.
  EXPECT_EQ(count(), count_before);
}

TEST_F(CustomDataTest, SecondLayerOfATypeWithoutDefaultNameIsTheFirst) {
  void* first = CustomData_insert_layer(data_, CD_MFACE, CD_CALLOC, nullptr, 3, nullptr);
  // 60 bytes is 3 MFACE elements of 20 bytes each.
  void* source = mem_calloc(60, "source");
  void* second = CustomData_insert_layer(data_, CD_MFACE, CD_ASSIGN, source, 3, nullptr);
  // MFACE has no default name, so a second insert returns the existing layer.
  EXPECT_EQ(second, first);
  EXPECT_EQ(count(), 1);
  EXPECT_NE(array(0), source);  // not taken
  // The source array was not adopted by the layer, so the test frees it itself.
  mem_free(source);
}

TEST_F(CustomDataTest, UniqueNamesByNameSpace) {
  CustomData_add_typed_layer(data_, CD_MTFACE, CD_CALLOC, nullptr, 1);
  CustomData_add_typed_layer(data_, CD_MTFACE, CD_CALLOC, nullptr, 1);
  EXPECT_EQ(name(0), "UVMap");
  // A repeated default name gets a numbered suffix.
  EXPECT_EQ(name(1), "UVMap.001");

  // Generic properties share one name space; other types only their own.
  CustomData_insert_layer(data_, CD_PROP_BOOL, CD_CALLOC, nullptr, 1, "Mask");
  void* f = CustomData_insert_layer(data_, CD_PROP_FLOAT, CD_CALLOC, nullptr, 1, "Mask");
  EXPECT_STREQ(host_ptr(f, CustomDataLayer::name), "Mask.001");
  // UVMap is already used by MTFACE layers, but MCOL names are checked only against MCOL layers,
  // so the name is kept.
  void* col = CustomData_insert_layer(data_, CD_MCOL, CD_CALLOC, nullptr, 1, "UVMap");
  EXPECT_STREQ(host_ptr(col, CustomDataLayer::name), "UVMap");
  // An empty given name takes the default.
  void* empty = CustomData_insert_layer(data_, CD_MCOL, CD_CALLOC, nullptr, 1, "");
  EXPECT_STREQ(host_ptr(empty, CustomDataLayer::name), "Col");
  // A type without a default name keeps an empty name.
  void* face = CustomData_insert_layer(data_, CD_MFACE, CD_CALLOC, nullptr, 1, nullptr);
  EXPECT_STREQ(host_ptr(face, CustomDataLayer::name), "");
}

TEST_F(CustomDataTest, CapacityGrowsByFive) {
  // The container starts with no room; the first layer allocates space for five.
  EXPECT_EQ(capacity(), 0);
  CustomData_add_typed_layer(data_, CD_MTFACE, CD_CALLOC, nullptr, 4);
  EXPECT_EQ(capacity(), 5);
  for (int i = 0; i < 4; ++i) CustomData_add_typed_layer(data_, CD_MTFACE, CD_CALLOC, nullptr, 4);
  EXPECT_EQ(capacity(), 5);
  CustomData_add_typed_layer(data_, CD_MTFACE, CD_CALLOC, nullptr, 4);
  // The sixth layer grows the capacity by another five.
  EXPECT_EQ(capacity(), 10);
  EXPECT_EQ(count(), 6);
  EXPECT_EQ(name(5), "UVMap.005");
  // Copied records keep their arrays.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(mem_block_len(array(i)), 128u);
}

TEST_F(CustomDataTest, InsertionKeepsTypeOrderAndOffsets) {
  // The layers are inserted out of type order; the container keeps them sorted by type.
  CustomData_insert_layer(data_, CD_MFACE, CD_CALLOC, nullptr, 2, nullptr);
  CustomData_insert_layer(data_, CD_ORIGSPACE, CD_CALLOC, nullptr, 2, nullptr);
  CustomData_insert_layer(data_, CD_ORIGINDEX, CD_CALLOC, nullptr, 2, nullptr);
  ASSERT_EQ(count(), 3);
  EXPECT_EQ(type(0), CD_MFACE);
  EXPECT_EQ(type(1), CD_ORIGINDEX);
  EXPECT_EQ(type(2), CD_ORIGSPACE);
  EXPECT_EQ(offset(0), 0);
  // Offsets accumulate element sizes: MFACE 20 bytes, then ORIGINDEX 4, then ORIGSPACE 32, so
  // element_size is 24 + 32 = 56.
  EXPECT_EQ(offset(1), 20);
  EXPECT_EQ(offset(2), 24);
  EXPECT_EQ(host_get(data_, CustomData::element_size), 56);
  const int32_t* map = custom_data_type_map(data_);
  EXPECT_EQ(map[CD_MFACE], 0);
  EXPECT_EQ(map[CD_ORIGINDEX], 1);
  EXPECT_EQ(map[CD_ORIGSPACE], 2);
  // A calloc'd layer is owned, so its flag stays 0.
  EXPECT_EQ(host_get(layer(2), CustomDataLayer::flag), 0);
}

TEST_F(CustomDataTest, AllocationModes) {
  // Assign takes the array; reference marks it not owned; duplicate copies.
  int32_t* assigned = static_cast<int32_t*>(mem_malloc(12, "assigned"));
  void* l_assign = CustomData_insert_layer(data_, CD_ORIGINDEX, CD_ASSIGN, assigned, 3, nullptr);
  EXPECT_EQ(host_get(l_assign, CustomDataLayer::data), assigned);
  EXPECT_EQ(host_get(l_assign, CustomDataLayer::flag), 0);

  // 24 floats is 3 MTFACE elements of 32 bytes, held on the stack and only referenced.
  float referenced[3 * 8] = {};
  void* l_ref = CustomData_insert_layer(data_, CD_MTFACE, CD_REFERENCE, referenced, 3, nullptr);
  EXPECT_EQ(host_get(l_ref, CustomDataLayer::data), static_cast<void*>(referenced));
  EXPECT_EQ(host_get(l_ref, CustomDataLayer::flag), CustomDataLayer::flag_not_owned);

  // 8 floats is one 32-byte ORIGSPACE element.
  float source[8];
  for (int i = 0; i < 8; ++i) source[i] = static_cast<float>(i) * 0.5f;
  void* dup = CustomData_insert_layer(data_, CD_ORIGSPACE, CD_DUPLICATE, source, 1, nullptr);
  void* dup_array = host_get(dup, CustomDataLayer::data);
  ASSERT_NE(dup_array, nullptr);
  EXPECT_NE(dup_array, static_cast<void*>(source));
  EXPECT_EQ(std::memcmp(dup_array, source, sizeof(source)), 0);

  // Defaults: original index -1, face UVs the unit square, face colours white.
  int32_t* index = static_cast<int32_t*>(CustomData_add_typed_layer(loops_, CD_ORIGINDEX, CD_DEFAULT, nullptr, 2));
  EXPECT_EQ(index[0], -1);
  EXPECT_EQ(index[1], -1);
  const float* uv = static_cast<const float*>(CustomData_add_typed_layer(loops_, CD_MTFACE, CD_DEFAULT, nullptr, 1));
  const float unit[8] = {0, 0, 1, 0, 1, 1, 0, 1};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(uv[i], unit[i]);
  const unsigned char* col =
      static_cast<const unsigned char*>(CustomData_add_typed_layer(loops_, CD_MCOL, CD_DEFAULT, nullptr, 1));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(col[i], 255);
  // No elements: no array.
  EXPECT_EQ(CustomData_add_typed_layer(loops_, CD_MEDGE, CD_CALLOC, nullptr, 0), nullptr);
  EXPECT_TRUE(CustomData_layer_exists(loops_, CD_MEDGE));

  // The reference layer is not the container's to free.
  host_set(l_ref, CustomDataLayer::data, nullptr);
}

TEST_F(CustomDataTest, ReallocSkipsReferencedLayers) {
  float referenced[8] = {};
  CustomData_insert_layer(data_, CD_ORIGINDEX, CD_CALLOC, nullptr, 2, nullptr);
  CustomData_insert_layer(data_, CD_MTFACE, CD_REFERENCE, referenced, 1, nullptr);
  // MTFACE sorts before ORIGINDEX, so the referenced layer is at index 0.
  ASSERT_EQ(type(1), CD_ORIGINDEX);
  int32_t* before = static_cast<int32_t*>(array(1));
  before[0] = 7;
  before[1] = 8;
  // Growing to 5 elements makes the owned ORIGINDEX array 5 × 4 = 20 bytes and keeps the old
  // values. The referenced array is left as it was.
  EXPECT_TRUE(CustomData_realloc(data_, 5));
  EXPECT_EQ(mem_block_len(array(1)), 20u);
  EXPECT_EQ(static_cast<int32_t*>(array(1))[1], 8);
  EXPECT_EQ(array(0), static_cast<void*>(referenced));
  // Detached for the same reason as in AllocationModes.
  host_set(layer(0), CustomDataLayer::data, nullptr);
}

TEST_F(CustomDataTest, NewLayerCopiesActiveIndicesOfItsType) {
  CustomData_add_typed_layer(data_, CD_MTFACE, CD_CALLOC, nullptr, 1);
  CustomData_add_typed_layer(data_, CD_MTFACE, CD_CALLOC, nullptr, 1);
  CustomData_set_layer_active(data_, CD_MTFACE, 1);
  CustomData_set_layer_render(data_, CD_MTFACE, 1);
  CustomData_set_layer_mask(data_, CD_MTFACE, 0);
  CustomData_set_layer_clone(data_, CD_MTFACE, 1);
  // A new layer takes the active, render, mask and clone indices already stored on layers of its
  // type, here 1, 1, 0 and 1.
  void* third = CustomData_insert_layer(data_, CD_MTFACE, CD_CALLOC, nullptr, 1, nullptr);
  EXPECT_EQ(host_get(third, CustomDataLayer::active), 1);
  EXPECT_EQ(host_get(third, CustomDataLayer::active_render), 1);
  EXPECT_EQ(host_get(third, CustomDataLayer::active_clone), 1);
  EXPECT_EQ(host_get(third, CustomDataLayer::active_mask), 0);
  // A layer of a different type starts with index 0.
  void* other = CustomData_insert_layer(data_, CD_ORIGSPACE, CD_CALLOC, nullptr, 1, nullptr);
  EXPECT_EQ(host_get(other, CustomDataLayer::active), 0);
  EXPECT_EQ(CustomData_get_active_layer(data_, CD_MTFACE), 1);
  EXPECT_EQ(CustomData_get_render_layer(data_, CD_MTFACE), 1);
  // A type with no layers reports -1.
  EXPECT_EQ(CustomData_get_active_layer(data_, CD_MCOL), -1);
}

TEST_F(CustomDataTest, Lookups) {
  float* a = static_cast<float*>(CustomData_add_typed_layer(data_, CD_MTFACE, CD_CALLOC, nullptr, 3));
  float* b = static_cast<float*>(CustomData_add_layer_named(data_, CD_MTFACE, CD_CALLOC, nullptr, 3, "Second"));
  CustomData_insert_layer(data_, CD_ORIGSPACE, CD_CALLOC, nullptr, 3, nullptr);

  struct NthCase {
    int type, n;
    void* expected;
  };
  // An absent type gives null for every n (not layer -1 + n).
  const NthCase nth[] = {{CD_MTFACE, 0, a}, {CD_MTFACE, 1, b},      {CD_MTFACE, 2, nullptr}, {CD_MTFACE, -1, nullptr},
                         {CD_MCOL, 0, nullptr}, {CD_MCOL, 1, nullptr}, {CD_MFACE, 1, nullptr}};
  for (const NthCase& c : nth) EXPECT_EQ(CustomData_nth_layer_data(data_, c.type, c.n), c.expected) << c.type << " " << c.n;

  EXPECT_EQ(CustomData_count_layers_of_type(data_, CD_MTFACE), 2);
  EXPECT_EQ(CustomData_count_layers_of_type(data_, CD_MCOL), 0);
  EXPECT_EQ(CustomData_active_layer_data(data_, CD_MTFACE), a);
  CustomData_set_layer_active(data_, CD_MTFACE, 1);
  EXPECT_EQ(CustomData_active_layer_data(data_, CD_MTFACE), b);
  // Element 2 of a 32-byte type starts at byte 64, which is 16 floats into b.
  EXPECT_EQ(CustomData_active_element(data_, 2, CD_MTFACE), static_cast<void*>(b + 16));
  EXPECT_EQ(CustomData_active_element(data_, 0, CD_MCOL), nullptr);
  EXPECT_EQ(CustomData_active_layer_data(data_, CD_MCOL), nullptr);
  EXPECT_EQ(CustomData_get_layer_named(data_, CD_MTFACE, "Second"), b);
  EXPECT_EQ(CustomData_get_layer_named(data_, CD_ORIGSPACE, "Second"), nullptr);
  // a took the default name UVMap when it was added.
  EXPECT_EQ(CustomData_get_named_layer_index(data_, CD_MTFACE, "UVMap"), 0);
  EXPECT_EQ(CustomData_get_layer_index_n(data_, CD_MTFACE, 1), 1);
  EXPECT_EQ(CustomData_get_layer_index_n(data_, CD_MTFACE, 2), -1);
  EXPECT_FALSE(CustomData_layer_exists(data_, CD_MCOL));
}

TEST_F(CustomDataTest, UnnamedTypeOfTheNewerHostsHasNoRow) {
  // Type 51 exists only when the build's type count reaches 52.
  if (CustomData::type_count < 52) GTEST_SKIP() << "host without layer type 51";
  void* odd = CustomData_insert_layer(data_, 51, CD_CALLOC, nullptr, 4, nullptr);
  ASSERT_NE(odd, nullptr);
  EXPECT_EQ(host_get(odd, CustomDataLayer::data), nullptr);  // size 0: no array
  CustomData_insert_layer(data_, CD_MTFACE, CD_CALLOC, nullptr, 4, nullptr);
  CustomData_insert_layer(data_, CD_MFACE, CD_CALLOC, nullptr, 4, nullptr);
  ASSERT_EQ(count(), 3);
  EXPECT_EQ(type(2), 51);
  // Sorted order is MFACE (20 bytes), MTFACE (32 bytes), then type 51 at offset 52. Its size of 0
  // leaves element_size at 52.
  EXPECT_EQ(offset(2), 52);
  EXPECT_EQ(host_get(data_, CustomData::element_size), 52);
  EXPECT_EQ(custom_data_type_map(data_)[51], 2);
  // Element 3 is valid for the two layers with arrays, and type 51 has no array to permute.
  int corners[4] = {1, 2, 3, 0};
  CustomData_permute_face_corners(data_, 3, corners);  // the rowless layer is passed over
  // No default name: a second layer of the type is the first one (moved to index 2).
  EXPECT_EQ(CustomData_insert_layer(data_, 51, CD_CALLOC, nullptr, 4, nullptr), layer(2));
  EXPECT_EQ(count(), 3);
}

TEST_F(CustomDataTest, PermuteFaceCorners) {
  // Each layer has two elements; only element 1's corners are filled.
  float* uv = static_cast<float*>(CustomData_add_typed_layer(data_, CD_MTFACE, CD_CALLOC, nullptr, 2));
  unsigned char* col = static_cast<unsigned char*>(CustomData_add_typed_layer(data_, CD_MCOL, CD_CALLOC, nullptr, 2));
  int32_t* index = static_cast<int32_t*>(CustomData_add_typed_layer(data_, CD_ORIGINDEX, CD_CALLOC, nullptr, 2));
  int16_t* tn = static_cast<int16_t*>(CustomData_add_typed_layer(data_, CD_TESSLOOPNORMAL, CD_CALLOC, nullptr, 2));
  // Element 1 starts at 8 floats for UV (32 bytes), at 16 bytes for colour, and at 12 int16 for
  // tessellated normals (24 bytes, 3 per corner).
  for (int c = 0; c < 4; ++c) {
    uv[8 + 2 * c] = static_cast<float>(c);
    uv[8 + 2 * c + 1] = static_cast<float>(10 + c);
    for (int b = 0; b < 4; ++b) col[16 + 4 * c + b] = static_cast<unsigned char>(10 * c + b);
    for (int k = 0; k < 3; ++k) tn[12 + 3 * c + k] = static_cast<int16_t>(100 * c + k);
  }
  index[1] = 77;
  // Corner j of the result takes old corner table[j], so the corners swap in pairs.
  const int table[4] = {2, 3, 0, 1};
  CustomData_permute_face_corners(data_, 1, table);
  for (int j = 0; j < 4; ++j) {
    const int old = table[j];
    EXPECT_EQ(uv[8 + 2 * j], static_cast<float>(old));
    EXPECT_EQ(uv[8 + 2 * j + 1], static_cast<float>(10 + old));
    EXPECT_EQ(col[16 + 4 * j + 3], 10 * old + 3);
    EXPECT_EQ(tn[12 + 3 * j + 2], 100 * old + 2);
  }
  // ORIGINDEX has no corners, so its value is untouched.
  EXPECT_EQ(index[1], 77);
  EXPECT_EQ(uv[0], 0.0f);  // element 0 untouched
}

TEST_F(CustomDataTest, FaceLayersFromLoopLayers) {
  CustomData_add_layer_named(loops_, CD_MLOOPUV, CD_CALLOC, nullptr, 4, "UVMap");
  CustomData_add_layer_named(loops_, CD_MLOOPUV, CD_CALLOC, nullptr, 4, "Second");
  CustomData_add_layer_named(loops_, CD_MLOOPCOL, CD_CALLOC, nullptr, 4, "Paint");
  // CD_NORMAL becomes a tessellated loop normal layer with an empty name. The float property has
  // no face form and is left out.
  CustomData_add_typed_layer(loops_, CD_NORMAL, CD_CALLOC, nullptr, 4);
  CustomData_add_typed_layer(loops_, CD_ORIGSPACE_MLOOP, CD_CALLOC, nullptr, 4);
  CustomData_add_typed_layer(loops_, CD_PREVIEW_MLOOPCOL, CD_CALLOC, nullptr, 4);
  CustomData_add_typed_layer(loops_, CD_PROP_FLOAT, CD_CALLOC, nullptr, 4);  // no face form
  CustomData_set_layer_active(loops_, CD_MLOOPUV, 1);
  CustomData_set_layer_render(loops_, CD_MLOOPUV, 1);
  CustomData_set_layer_clone(loops_, CD_MLOOPCOL, 0);

  // Face arrays are sized for 3 faces.
  CustomData_add_face_layers_from_loops(data_, loops_, 3);
  struct Expect {
    int type;
    const char* name;
  };
  const Expect expected[] = {{CD_MTFACE, "UVMap"},      {CD_MTFACE, "Second"},      {CD_MCOL, "Paint"},
                             {CD_ORIGSPACE, "OS Loop"}, {CD_PREVIEW_MCOL, "PreviewLoopCol"}, {CD_TESSLOOPNORMAL, ""}};
  // Seven loop layers give six face layers: every layer except the float property.
  ASSERT_EQ(count(), 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(type(i), expected[i].type) << i;
    EXPECT_EQ(name(i), expected[i].name) << i;
    // Each face array holds exactly 3 elements of its type.
    EXPECT_EQ(mem_block_len(array(i)), 3u * custom_data_type_size(type(i)));
  }
  EXPECT_EQ(host_get(layer(0), CustomDataLayer::active), 1);
  // Both MTFACE layers carry the active index 1 copied from the loop UV layers, along with the
  // render index.
  EXPECT_EQ(host_get(layer(1), CustomDataLayer::active), 1);
  EXPECT_EQ(host_get(layer(1), CustomDataLayer::active_render), 1);
  // The MCOL layer's active index stays 0.
  EXPECT_EQ(host_get(layer(2), CustomDataLayer::active), 0);
}

// ---- Callbacks -----------------------------------------------------------------------

TEST(CustomDataCallbacks, UvInterpolationReadsAllSourcesFirst) {
  const HostCustomDataTypeInfo& info = custom_data_type_info[CD_MTFACE];
  float a[8] = {0, 0, 1, 0, 1, 1, 0, 1};
  float b[8] = {2, 2, 4, 2, 4, 4, 2, 4};
  const void* sources[2] = {a, b};
  const float weights[2] = {0.25f, 0.75f};
  // Expected value per float is 0.25·a + 0.75·b, e.g. 0.25·1 + 0.75·4 = 3.25. That holds only if
  // every source is read before a is overwritten.
  info.interp(sources, weights, nullptr, 2, a);  // a is both source and destination
  const float expected[8] = {1.5f, 1.5f, 3.25f, 1.5f, 3.25f, 3.25f, 1.5f, 3.25f};
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(a[i], expected[i]) << i;

  // Sub-weights pick corners: corner j of the result from corner 3 - j.
  float c[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  float sub[16] = {};
  // The sub-weight matrix is 4×4. Row j puts weight 1 on column 3 - j, which reverses the corner
  // order.
  for (int j = 0; j < 4; ++j) sub[4 * j + (3 - j)] = 1.0f;
  const void* one[1] = {c};
  const float w1[1] = {1.0f};
  float out[8];
  info.interp(one, w1, sub, 1, out);
  // Corners are (x, y) pairs, so reversing four corners moves whole pairs.
  const float flipped[8] = {6, 7, 4, 5, 2, 3, 0, 1};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], flipped[i]);
}

TEST(CustomDataCallbacks, ColourInterpolationRoundsAndClamps) {
  unsigned char a[16], b[16], out[16];
  std::memset(a, 200, 16);
  std::memset(b, 101, 16);
  const void* sources[2] = {a, b};
  const float weights[2] = {0.5f, 0.5f};
  custom_data_type_info[CD_MCOL].interp(sources, weights, nullptr, 2, out);
  EXPECT_EQ(out[0], 151);  // 150.5 + 0.5 floored
  const float heavy[2] = {1.5f, 0.0f};
  // 1.5 × 200 = 300 is clamped to 255.
  custom_data_type_info[CD_MCOL].interp(sources, heavy, nullptr, 2, out);
  EXPECT_EQ(out[5], 255);
  const float negative[2] = {-1.0f, 0.0f};
  // A negative weight gives -200, which the loop colour path clamps to 0.
  custom_data_type_info[CD_MLOOPCOL].interp(sources, negative, nullptr, 2, out);
  EXPECT_EQ(out[0], 0);
}

TEST(CustomDataCallbacks, LoopColour) {
  const HostCustomDataTypeInfo& info = custom_data_type_info[CD_MLOOPCOL];
  unsigned char c[4] = {200, 10, 0, 255};
  // multiply wraps instead of clamping: 200 × 1.5 = 300 becomes 44, and 255 × 1.5 = 382.5 becomes
  // 126.
  info.multiply(c, 1.5f);
  EXPECT_EQ(c[0], 44);  // 300 mod 256
  EXPECT_EQ(c[1], 15);
  EXPECT_EQ(c[3], 126);  // 382.5 -> 382 mod 256

  unsigned char x[4] = {250, 1, 2, 3}, y[4] = {10, 1, 2, 3};
  // add also wraps: 250 + 10 = 260 becomes 4.
  info.add(x, y);
  EXPECT_EQ(x[0], 4);
  unsigned char p[4] = {1, 2, 3, 4}, q[4] = {1, 2, 3, 4};
  EXPECT_TRUE(info.equal(p, q));
  q[2] = 4;
  EXPECT_FALSE(info.equal(p, q));

  unsigned char lo[4], hi[4];
  // Starts an empty min/max range, then widens it with p and q. Byte 2 is 3 in p and 4 in q.
  info.initminmax(lo, hi);
  info.dominmax(p, lo, hi);
  info.dominmax(q, lo, hi);
  EXPECT_EQ(lo[2], 3);
  EXPECT_EQ(hi[2], 4);

  struct CopyCase {
    int mode;
    float factor;
    bool copies;
  };
  // Destination mean of its first three bytes is 20.
  const CopyCase cases[] = {{-1, 0.0f, true}, {1, 30.0f, false}, {1, 20.0f, true}, {2, 10.0f, false},
                            {2, 20.0f, true}, {0, 0.0f, false}};
  for (const CopyCase& k : cases) {
    unsigned char src[4] = {1, 2, 3, 4}, dst[4] = {10, 20, 30, 40};
    info.copyvalue(src, dst, k.mode, k.factor);
    // dst[0] becomes 1 only if the source was copied over it.
    EXPECT_EQ(dst[0] == 1, k.copies) << k.mode << " " << k.factor;
  }
}

}  // namespace
