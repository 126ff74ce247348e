// Host function slots, version number and the tool-property hook. The slots and
// the version number are module-wide for the life of the process, so each is
// exercised by exactly one test, from its state at load onwards.
#include "brush/host_hooks.h"

#include <gtest/gtest.h>


#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "hostdata/host_layout.h"
#include "tests/fakehost/fakehost.h"
#include "tests/support/fresh_process.h"

namespace host_hooks_test {

struct RecordedCall {
  int count = 0;
  int which = 0;
  void* context = nullptr;
  void* reports = nullptr;
  void* words[3] = {};
  void* parameters = nullptr;
};

RecordedCall g_call;

void record(int which, void* context, void* reports, void* rna_pointer, void* parameters) {
  g_call.count++;
  g_call.which = which;
  g_call.context = context;
  g_call.reports = reports;
  std::memcpy(g_call.words, rna_pointer, sizeof(g_call.words));
  g_call.parameters = parameters;
}

void host_function_a(void* c, void* r, void* p, void* l) { record(1, c, r, p, l); }
void host_function_b(void* c, void* r, void* p, void* l) { record(2, c, r, p, l); }

// Stands in for the host's closest-point function: reads the packed argument
// block through the parameter list's first word and answers a fixed hit.
void host_closest_point(void* c, void* r, void* p, void* l) {
  record(3, c, r, p, l);
  unsigned char* block = *static_cast<unsigned char**>(l);
  float origin[3];
  uint32_t max_distance_bits;
  std::memcpy(origin, block + 0, sizeof(origin));
  std::memcpy(&max_distance_bits, block + 12, sizeof(max_distance_bits));
  if (origin[0] != 1.0f || max_distance_bits != 0x5f7fffd8u) {
    return;
  }
  const float location[3] = {4, 5, 6};
  const float normal[3] = {0, 0, 1};
  const int32_t face = 17;
  block[40] = 1;
  std::memcpy(block + 41, location, sizeof(location));
  std::memcpy(block + 53, normal, sizeof(normal));
  std::memcpy(block + 65, &face, sizeof(face));
}

void* call_pointer(void (*f)(void*, void*, void*, void*)) { return reinterpret_cast<void*>(f); }

class HostHooks : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = fakehost_create();
    g_call = RecordedCall();
  }
  void TearDown() override { fakehost_destroy(host_); }
  FakeHost* host_ = nullptr;
};

// The hook slots keep the first record for the life of the process: the tests
// that watch them start empty run in a fresh process.
TEST_F(HostHooks, SlotsStartEmptyAndKeepTheFirstRecord) {
  in_fresh_process([this] {
    unsigned char mesh_record = 0;
    void* mesh = &mesh_record;

    // Nothing handed over yet: no call is made.
    call_mesh_calc_normals_hook(mesh);
    call_mesh_calc_normals_split_hook(mesh);
    EXPECT_EQ(call_mesh_calc_looptri_hook(mesh), 0);
    const float origin[3] = {1, 2, 3};
    EXPECT_FALSE(call_object_closest_point_on_mesh_hook(nullptr, mesh, origin, nullptr, nullptr, nullptr));
    EXPECT_EQ(g_call.count, 0);

    void* record_a = fakehost_function_record(host_, call_pointer(host_function_a));
    void* record_b = fakehost_function_record(host_, call_pointer(host_function_b));
    store_mesh_calc_normals_call(record_a);
    store_mesh_calc_normals_call(record_b);
    store_mesh_calc_normals_split_call(record_a);
    store_mesh_calc_normals_split_call(record_b);
    store_mesh_calc_looptri_call(record_b);
    store_mesh_calc_looptri_call(record_a);
    store_object_closest_point_on_mesh_call(fakehost_function_record(host_, call_pointer(host_closest_point)));
    store_object_closest_point_on_mesh_call(record_a);

    // Normals are recomputed only where vertex records carry none (3.1 and later).
    call_mesh_calc_normals_hook(mesh);
    if (host::version == 310 || host::version == 320 || host::version == 330) {
      ASSERT_EQ(g_call.count, 1);
      EXPECT_EQ(g_call.which, 1);
      EXPECT_EQ(g_call.context, nullptr);
      EXPECT_EQ(g_call.reports, nullptr);
      EXPECT_EQ(g_call.words[0], mesh);
      EXPECT_EQ(g_call.words[1], nullptr);
      EXPECT_EQ(g_call.words[2], mesh);
      EXPECT_EQ(g_call.parameters, nullptr);
    } else {
      EXPECT_EQ(g_call.count, 0);
    }

    g_call = RecordedCall();
    call_mesh_calc_normals_split_hook(mesh);
    EXPECT_EQ(g_call.count, 1);
    EXPECT_EQ(g_call.which, 1);
    EXPECT_EQ(g_call.words[2], mesh);

    g_call = RecordedCall();
    EXPECT_EQ(call_mesh_calc_looptri_hook(mesh), 1);
    EXPECT_EQ(g_call.which, 2);
    EXPECT_EQ(g_call.words[0], mesh);

    g_call = RecordedCall();
    int context_record = 0;
    float location[3] = {};
    float normal[3] = {};
    int32_t face = -1;
    ASSERT_TRUE(call_object_closest_point_on_mesh_hook(&context_record, mesh, origin, location, normal, &face));
    EXPECT_EQ(g_call.which, 3);
    EXPECT_EQ(g_call.context, &context_record);
    EXPECT_EQ(g_call.words[0], mesh);
    EXPECT_EQ(g_call.words[2], mesh);
    EXPECT_EQ(location[0], 4.0f);
    EXPECT_EQ(location[2], 6.0f);
    EXPECT_EQ(normal[2], 1.0f);
    EXPECT_EQ(face, 17);

    // Not found: the outputs keep their values.
    const float elsewhere[3] = {9, 9, 9};
    face = -1;
    EXPECT_FALSE(call_object_closest_point_on_mesh_hook(nullptr, mesh, elsewhere, location, normal, &face));
    EXPECT_EQ(face, -1);
  });
}

TEST_F(HostHooks, VersionNumberIsMinusOneUntilSet) {
  in_fresh_process([] {
    EXPECT_EQ(get_blender_version_number(), -1);
    store_blender_version_number(3201);
    EXPECT_EQ(get_blender_version_number(), 3201);
    store_blender_version_number(3000);
    EXPECT_EQ(get_blender_version_number(), 3000);
  });
}

TEST_F(HostHooks, PropertyHookOnOffDoesNotRestoreFlags) {
  int previous_callback = 0;
  void* property = fakehost_property_record(host_, 0x3, &previous_callback);
  void* const empty = reinterpret_cast<void*>(&empty_update_callback);

  // Twice on and off: off leaves 1 whatever was there, so the second "on" sets
  // its bit over that.
  for (int32_t on_flag : {0x40000003, 0x40000001}) {
    set_property_update_callback(property, 1);
    EXPECT_EQ(host_get(property, host::HostPropertyRecord::flag), on_flag);
    EXPECT_EQ(host_get(property, host::HostPropertyRecord::update), empty);
    set_property_update_callback(property, 0);
    EXPECT_EQ(host_get(property, host::HostPropertyRecord::flag), 1);
    EXPECT_EQ(host_get(property, host::HostPropertyRecord::update), nullptr);
  }

  // Only the two fields change: the bytes before the flag word stay the host's.
  EXPECT_TRUE(fakehost_is_poison(property, 32));
}

}  // namespace
