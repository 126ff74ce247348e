// Lending the host's cached batches to Python batch objects.
#include "hostdata/draw_cache.h"
#include "tests/drawing/drawing_rig.h"

namespace batch_swap_test {

using drawing_rig::DrawingTest;
namespace MC = host::HostMeshDrawCache;
namespace GB = host::gpu_batch;

// Builds one mesh draw cache to lend batches from and one Python batch object to lend them to;
// each test starts with the object holding its own batch.
class BatchSwap : public DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    // `own` is the batch the object holds before any swap, and the one restore_gpu_batch is handed
    // to put back.
    own = fakehost_gpu_batch(host);
    object = fakehost_pygpu_batch(host, own);
    surface = fakehost_gpu_batch(host);
    cache = fakehost_mesh_draw_cache(host, surface);
    mesh = fakehost_mesh(host, cache);
    // Three material slots with the middle one null, so the indexing and the clearup both meet an
    // empty slot between two real batches.
    materials = static_cast<void**>(fakehost_array(host, 3 * sizeof(void*), "material batches"));
    materials[0] = fakehost_gpu_batch(host);
    materials[1] = nullptr;
    materials[2] = fakehost_gpu_batch(host);
    host_set(cache, MC::material_batches, materials);
    host_set(cache, MC::material_count, 3);
  }
  // A batch counts as flagged only when the dirty bit is set and its shader pointer is cleared;
  // the clearup test expects both.
  static bool dirty(void* batch) {
    return (host_get(batch, GB::flag) & static_cast<uint32_t>(GB::BATCH_DIRTY)) != 0 &&
           host_get(batch, GB::shader) == nullptr;
  }
  void *own, *object, *surface, *cache, *mesh;
  void** materials;
};

TEST_F(BatchSwap, SurfaceOnlyFromACleanCache) {
  // A dirty cache lends nothing, and the object keeps its own batch.
  host_set(cache, MC::dirty, uint8_t{1});
  EXPECT_FALSE(set_mesh_surface_gpu_batch(object, mesh));
  EXPECT_EQ(get_gpu_batch(object), own);
  host_set(cache, MC::dirty, uint8_t{0});
  EXPECT_TRUE(set_mesh_surface_gpu_batch(object, mesh));
  EXPECT_EQ(get_gpu_batch(object), surface);
  // Restoring only reattaches the old batch; the lent surface batch is not flagged, as the next
  // check shows.
  restore_gpu_batch(object, own);
  EXPECT_EQ(get_gpu_batch(object), own);
  EXPECT_FALSE(dirty(surface)) << "restore only puts the batch back";
  // A mesh without a draw cache refuses the swap.
  EXPECT_FALSE(set_mesh_surface_gpu_batch(object, fakehost_mesh(host, nullptr)));
}

TEST_F(BatchSwap, MaterialBatchIndexes) {
  struct Case {
    int index;
    bool swapped;
  };
  // -1 and 3 fall outside the count of 3, and slot 1 is null; only 0 and 2 swap.
  for (const Case c : {Case{-1, false}, Case{0, true}, Case{1, false}, Case{2, true}, Case{3, false}}) {
    // Restoring first keeps a swap from an earlier case from passing as the result of a later,
    // refused one.
    restore_gpu_batch(object, own);
    EXPECT_EQ(set_mesh_surface_material_gpu_batch(object, mesh, c.index), c.swapped) << c.index;
    EXPECT_EQ(get_gpu_batch(object), c.swapped ? materials[c.index] : own) << c.index;
  }
  host_set(cache, MC::dirty, uint8_t{1});
  EXPECT_FALSE(set_mesh_surface_material_gpu_batch(object, mesh, 0));
  host_set(cache, MC::dirty, uint8_t{0});
  // The cache is clean again but has no per-material array, so the swap is still refused.
  host_set(cache, MC::material_batches, nullptr);
  EXPECT_FALSE(set_mesh_surface_material_gpu_batch(object, mesh, 0));
}

TEST_F(BatchSwap, ClearupFlagsEveryBatch) {
  clearup_mesh_surface_gpu_batch(mesh);
  EXPECT_TRUE(dirty(surface));
  EXPECT_TRUE(dirty(materials[0]));
  EXPECT_TRUE(dirty(materials[2]));
  // The object's own batch is not part of the mesh cache, so the clearup leaves it unflagged.
  EXPECT_FALSE(dirty(own));
  // Count 3 with no per-material array: only the surface batch.
  void* other_surface = fakehost_gpu_batch(host);
  void* other_cache = fakehost_mesh_draw_cache(host, other_surface);
  host_set(other_cache, MC::material_count, 3);
  clearup_mesh_surface_gpu_batch(fakehost_mesh(host, other_cache));
  EXPECT_TRUE(dirty(other_surface));
  // A cache without a surface batch, then a mesh without a cache: both calls must simply return.
  clearup_mesh_surface_gpu_batch(fakehost_mesh(host, fakehost_mesh_draw_cache(host, nullptr)));
  clearup_mesh_surface_gpu_batch(fakehost_mesh(host, nullptr));
}

TEST_F(BatchSwap, EditHairBatchAndDirtyFlag) {
  void* psys = fakehost_psys(host, nullptr);
  // Without a particle draw cache the swap returns null and leaves the object alone, the cache
  // reports dirty, and marking it dirty must not fault.
  EXPECT_EQ(set_edit_hair_gpu_batch(psys, object), nullptr);
  EXPECT_EQ(get_gpu_batch(object), own);
  EXPECT_TRUE(hair_cache_is_dirty(psys));
  set_hair_cache_dirty(psys);

  host_set(psys, host::ParticleSystem::draw_cache, fakehost_psys_draw_cache(host));
  EXPECT_FALSE(hair_cache_is_dirty(psys));
  // With a draw cache the swap returns the batch the object held before and installs the cache's
  // edit-hair batch in its place.
  EXPECT_EQ(set_edit_hair_gpu_batch(psys, object), own);
  EXPECT_EQ(get_gpu_batch(object), psys_batch_cache_edit_hair_batch(psys));
  set_hair_cache_dirty(psys);
  EXPECT_TRUE(hair_cache_is_dirty(psys));
}

}  // namespace batch_swap_test
