// The pieces of the lower layers that the module carries, whether or not its
// operations call them: the support library's allocator, arena, lists,
// strings and random numbers with its NUMA loader; the math library, whole;
// and the host kernels of custom data, tessellation, particle geometry, state
// and random tables, curve mapping, vertex normals and key weights. It takes
// them from static libraries, which give a link only the objects it refers
// to: one reference per piece here keeps each one in. The hash table, element
// pool, kd-tree and task scheduler are not among them.
#include "hostdata/curve_mapping.h"
#include "hostdata/customdata.h"
#include "hostdata/key_weights.h"
#include "hostdata/particle_geometry.h"
#include "hostdata/particle_random.h"
#include "hostdata/particle_state.h"
#include "hostdata/tessellation.h"
#include "hostdata/vertex_normals.h"
#include "math/array_math.h"
#include "math/geometry.h"
#include "math/interp.h"
#include "math/matrix.h"
#include "math/noise.h"
#include "math/noise_tables.h"
#include "math/polyfill.h"
#include "math/rotation.h"
#include "math/vector.h"
#include "support/arena.h"
#include "support/dlist.h"
#include "support/dynstr.h"
#include "support/mem.h"
#include "support/numa.h"
#include "support/rng.h"
#include "support/strings.h"

namespace {

// Constant-initialised: the references cost no start-up code.
[[gnu::used]] constinit const struct {
  decltype(&mem_entries) allocator = &mem_entries;
  decltype(&memarena_alloc) arena = &memarena_alloc;
  decltype(&dlist_find_string) lists = &dlist_find_string;
  decltype(&string_copy_bounded) strings = &string_copy_bounded;
  decltype(&dynstr_new) dynamic_strings = &dynstr_new;
  decltype(&rng_create) random_numbers = &rng_create;
  decltype(&numa_api_init) numa_loader = &numa_api_init;

  decltype(&array_madd) array_math = &array_madd;
  decltype(&tri_normal) geometry = &tri_normal;
  decltype(&tri2d_weights) interpolation = &tri2d_weights;
  decltype(&mat3_invert) matrices = &mat3_invert;
  decltype(&noise_cell) noise = &noise_cell;
  decltype(&noise_unit_gradients) noise_tables = &noise_unit_gradients;
  decltype(&polyfill_triangulate_arena) triangulation = &polyfill_triangulate_arena;
  decltype(&quat_slerp) rotations = &quat_slerp;
  decltype(&axis_sort3) vectors = &axis_sort3;

  decltype(&CustomData_get_layer_named) custom_data = &CustomData_get_layer_named;
  decltype(&custom_data_type_info) custom_data_types = &custom_data_type_info;
  decltype(&BKE_mesh_tessface_calc_ex) tessellation = &BKE_mesh_tessface_calc_ex;
  decltype(&psys_point_on_emitter) particle_geometry = &psys_point_on_emitter;
  decltype(&copy_particle_key) particle_state = &copy_particle_key;
  decltype(&frand_tables_init) particle_random = &frand_tables_init;
  decltype(&curve_mapping_evaluate) curve_mapping = &curve_mapping_evaluate;
  decltype(&mesh_vertex_normals_array) vertex_normals = &mesh_vertex_normals_array;
  decltype(&key_weight) key_weights = &key_weight;
} built_in_pieces{};

}  // namespace
