// The host kernels the module carries, in the module's own host columns: the
// 3.1 on vertex normals pick the array of releases before the move while no
// host version number was set (none of the module's entry points sets it).
#include "hostdata/host_layout.h"
#include "hostdata/vertex_normals.h"
#include "tests/renderhook/render_test_scene.h"

namespace host_kernels_test {

class HostKernels : public RenderHookTest {};

TEST_F(HostKernels, NormalArrayWithoutAVersionNumber) {
  ASSERT_EQ(vertex_normals_host_version_number(), -1);
  void* mesh = fakehost_record(host, "Mesh");
  static_assert(host::Mesh::has_vertex_normals == host::Mesh::has_vertex_normals_before_split);
  if constexpr (!host::Mesh::has_vertex_normals_before_split) {
    EXPECT_EQ(mesh_vertex_normals_array(mesh), nullptr);  // normals live in the vertex records
  } else {
    float a[3] = {1, 0, 0}, b[3] = {0, 1, 0};
    host_set(mesh, host::Mesh::vertex_normals, a);
    host_set(mesh, host::Mesh::vertex_normals_before_split, b);
    // Where both fields share an offset (3.3) the later write wins: b either way.
    EXPECT_EQ(mesh_vertex_normals_array(mesh), b);
  }
}

}  // namespace host_kernels_test
