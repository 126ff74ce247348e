// The host kernels the module carries, in the module's own host columns: the
// 3.1 on vertex normals pick the array of releases before the move while no
// host version number was set (none of the module's entry points sets it).
#include "hostdata/vertex_normals.h"
#include "render_test_scene.h"

namespace host_kernels_test {

class HostKernels : public RenderHookTest {};

TEST_F(HostKernels, NormalArrayWithoutAVersionNumber) {
  ASSERT_EQ(vertex_normals_host_version_number(), -1);
  void* mesh = fakehost_record(host, "Mesh");
  const int64_t before = fakehost_field_offset("Mesh.vertex_normals_before_split");
  const int64_t after = fakehost_field_offset("Mesh.vertex_normals");
  if (before < 0) {
    EXPECT_EQ(after, -1);
    EXPECT_EQ(mesh_vertex_normals_array(mesh), nullptr);  // normals live in the vertex records
    return;
  }
  float a[3] = {1, 0, 0}, b[3] = {0, 1, 0};
  float* pa = a;
  float* pb = b;
  std::memcpy(static_cast<unsigned char*>(mesh) + after, &pa, sizeof(pa));
  std::memcpy(static_cast<unsigned char*>(mesh) + before, &pb, sizeof(pb));
  // Where both fields share an offset (3.3) the later write wins: b either way.
  EXPECT_EQ(mesh_vertex_normals_array(mesh), b);
}

}  // namespace host_kernels_test
