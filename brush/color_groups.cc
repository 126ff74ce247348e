/*
 * Edits and reads the per-hair colour array of doubles kept in a property of the particle
 * settings, three doubles per hair in particle order. Each entry point finds the property through
 * the settings and returns early when the property or its data block is absent. Resizing builds a
 * new block on the host allocator and swaps it in with property_replace_data, which frees the old
 * block and sets length and capacity to the same value. Group operations run one parallel task per
 * hair, and the buffer export copies, as floats, the rows of edit paths that have segments.
 */
#include "brush/color_groups.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "brush/edit_access.h"
#include "brush/image_convert.h"
#include "hostdata/edit_cache.h"
#include "hostdata/host_layout.h"
#include "support/mem.h"
#include "support/task.h"

namespace {

// Allocation name passed with every block that extend and shrink create for the array.
constexpr const char* kColorAllocName = "hair_color__";

// One colour as three consecutive doubles, so an array of rows is the property's data read in
// place; collect copies and sorts whole rows this way.
struct ColorRow {
  double c[3];
};

void* color_property_of_psys(const void* psys) { return hair_color_property_find(host_get(psys, Psys::settings)); }

double* property_data(const void* prop) { return static_cast<double*>(host_get(prop, IDProperty::data)); }

// Points the property at a new block of `length` doubles, freeing the old one.
void property_replace_data(void* prop, double* data, int length) {
  // The old block is freed before the new pointer is stored, so callers copy out of the old data
  // first, as extend and shrink do.
  mem_free(host_get(prop, IDProperty::data));
  host_set(prop, IDProperty::data, data);
  // Length and capacity both become the new double count, so the property reports no spare room.
  host_set(prop, IDProperty::array_length, length);
  host_set(prop, IDProperty::array_capacity, length);
}

// Bitwise comparison: 0.0 and -0.0 differ here, and a NaN matches only an identical bit pattern,
// unlike the value order used when collecting.
bool rows_equal(const double* a, const double* b) { return std::memcmp(a, b, sizeof(double[3])) == 0; }

// Read-only input shared by all range tasks; rgb is held by value, so the caller's array is not
// read again once the range starts.
struct GroupApplyData {
  double* colors;
  void* particles;
  double rgb[3];
  int op;
};

// Sets or clears only the selected bit of each key's edit flag and leaves its other bits as they
// were.
void keys_set_selected(void* keys, int count, bool selected) {
  for (int k = 0; k < count; k++) {
    void* key = host_elem(keys, HairKey::stride, k);
    uint16_t flag = host_get(key, HairKey::edit_flag);
    flag = selected ? uint16_t(flag | HairKey::edit_flag_selected) : uint16_t(flag & ~HairKey::edit_flag_selected);
    host_set(key, HairKey::edit_flag, flag);
  }
}

// Task for hair i. It writes only colour row i and the keys of particle i, so no two tasks write
// the same data. A particle without a key array counts as having no keys, which makes ops 0, 2 and
// 3 leave it alone.
void group_apply_hair(void* userdata, int32_t i, const RangeTaskLocal*) {
  const GroupApplyData* data = static_cast<const GroupApplyData*>(userdata);
  double* row = data->colors + 3 * static_cast<std::ptrdiff_t>(i);
  void* pa = host_elem(data->particles, Particle::stride, i);
  void* keys = host_get(pa, Particle::hair_keys);
  const int key_count = keys != nullptr ? host_get(pa, Particle::hair_key_count) : 0;
  switch (data->op) {
    case 0:
      // One selected key is enough: the row is painted once and the scan stops.
      for (int k = 0; k < key_count; k++) {
        if (host_get(host_elem(keys, HairKey::stride, k), HairKey::edit_flag) & HairKey::edit_flag_selected) {
          std::memcpy(row, data->rgb, sizeof(double[3]));
          break;
        }
      }
      break;
    case 1:
      if (rows_equal(row, data->rgb)) row[0] = row[1] = row[2] = 0.0;
      break;
    case 2:
      // One pass both selects matching hairs and deselects all others. For example, with rgb
      // (1,0,0) a red hair gets every key selected and a green hair gets every key cleared.
      keys_set_selected(keys, key_count, rows_equal(row, data->rgb));
      break;
    case 3:
      if (rows_equal(row, data->rgb)) keys_set_selected(keys, key_count, true);
      break;
    default:
      break;
  }
}

// Orders by value (-0.0 equals 0.0), every NaN equal to any other and above
// every number, so that the order stays a strict weak one.
bool value_less(double a, double b) {
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a < b;
}

// Lexicographic over red, then green, then blue. Rows equal in all three channels return false,
// which the uniqueness test below treats as the same colour.
bool row_less(const ColorRow& a, const ColorRow& b) {
  for (int c = 0; c < 3; c++) {
    if (value_less(a.c[c], b.c[c])) return true;
    if (value_less(b.c[c], a.c[c])) return false;
  }
  return false;
}

}  // namespace

void hair_color_group_apply(void* psys, const double rgb[3], int op) {
  void* prop = color_property_of_psys(psys);
  if (prop == nullptr) return;
  const int length = host_get(prop, IDProperty::array_length);
  // A length without a data block has no rows.
  if (length == 0 || property_data(prop) == nullptr) return;
  // Bounded by both the rows present and the particle count, so neither array is indexed past its
  // end; for example, length 9 with 5 particles gives 3 hairs.
  const int hairs = std::min(hair_color_count(length), host_get(psys, Psys::particle_count));
  GroupApplyData data{property_data(prop), host_get(psys, Psys::particles), {rgb[0], rgb[1], rgb[2]}, op};
  RangeTaskSettings settings{};
  settings.use_threading = true;
  settings.min_iter_per_thread = 1;
  task_run_range(0, hairs, &data, group_apply_hair, &settings);
}

double* hair_color_groups_collect(void* psys, int* count) {
  void* prop = color_property_of_psys(psys);
  if (prop == nullptr) return nullptr;
  // Whole rows only: a length that is not a multiple of 3 has no third double
  // for its last partial row.
  const int rows = hair_color_count(host_get(prop, IDProperty::array_length));
  if (rows <= 0 || property_data(prop) == nullptr) return nullptr;
  // The copy lives on the system heap because the caller frees it. It keeps its full size even
  // though only the distinct prefix is reported.
  ColorRow* sorted = static_cast<ColorRow*>(std::malloc(sizeof(ColorRow) * static_cast<std::size_t>(rows)));
  if (sorted == nullptr) return nullptr;
  std::memcpy(sorted, property_data(prop), sizeof(ColorRow) * static_cast<std::size_t>(rows));
  // Stable, so that of equal colours (-0.0 and 0.0) the first one in particle
  // order is listed, as an ordered set fed in that order would keep it.
  std::stable_sort(sorted, sorted + rows, row_less);
  // unique keeps the first row of each equal run. For example, rows (1,0,0), (0,0,0), (1,0,0) sort
  // to (0,0,0), (1,0,0), (1,0,0), leaving two colours, so *count becomes 6.
  ColorRow* end = std::unique(sorted, sorted + rows,
                              [](const ColorRow& a, const ColorRow& b) { return !row_less(a, b) && !row_less(b, a); });
  const int distinct = static_cast<int>(end - sorted);
  *count = 3 * distinct;
  return reinterpret_cast<double*>(sorted);
}

void hair_color_array_extend(void* psys, int add) {
  void* prop = color_property_of_psys(psys);
  if (prop == nullptr || property_data(prop) == nullptr) return;
  const int length = host_get(prop, IDProperty::array_length);
  // Growing only: a negative count would copy the old rows past the new block.
  if (add < 0 || length < 0 || add > INT_MAX - length) return;
  const int grown = length + add;
  // The zeroed allocation leaves the added doubles at 0, so new hairs start black; for example,
  // length 6 with add 3 gives 9 doubles, the third row 0,0,0.
  double* data = static_cast<double*>(mem_calloc_array(static_cast<uint64_t>(grown), sizeof(double), kColorAllocName));
  if (data == nullptr) return;
  std::memcpy(data, property_data(prop), sizeof(double) * static_cast<std::size_t>(length));
  property_replace_data(prop, data, grown);
}

void hair_color_array_shrink(void* psys, const int* keep, int n) {
  void* prop = color_property_of_psys(psys);
  if (prop == nullptr || property_data(prop) == nullptr) return;
  // 3n must fit the int length that is written back.
  if (n < 0 || n > INT_MAX / 3) return;
  double* data = static_cast<double*>(mem_malloc_array(3 * static_cast<uint64_t>(n), sizeof(double), kColorAllocName));
  if (data == nullptr) return;
  const double* old = property_data(prop);
  // Rows are counted from the old length before the block is replaced, so each keep index is
  // checked against the array being copied from.
  const int old_rows = hair_color_count(host_get(prop, IDProperty::array_length));
  // For example, keep {2, 0} over three old rows gives old row 2 followed by old row 0, while keep
  // {5} gives a single black row.
  for (int i = 0; i < n; i++) {
    double* row = data + 3 * static_cast<std::ptrdiff_t>(i);
    // A hair the array has no row for gets black, as a new hair does.
    if (keep[i] < 0 || keep[i] >= old_rows) {
      row[0] = row[1] = row[2] = 0.0;
      continue;
    }
    std::memcpy(row, old + 3 * static_cast<std::ptrdiff_t>(keep[i]), sizeof(double[3]));
  }
  property_replace_data(prop, data, 3 * n);
}

bool hair_color_array_to_buffer(void* psys, float* out, int64_t capacity) {
  // The property is taken from the original settings when there is one, while the paths come from
  // this system's edit cache.
  const void* prop = hair_color_property_find(id_orig_get(host_get(psys, Psys::settings)));
  int colors = 0;
  const double* rows = nullptr;
  if (prop != nullptr) {
    colors = hair_color_count(host_get(prop, IDProperty::array_length));
    rows = property_data(prop);
  }

  void* edit = psys_edit_cache_get(psys);
  if (edit == nullptr) return false;
  void** paths = host_get(edit, EditCache::path_cache);
  if (paths == nullptr) return false;

  // Only indices that have both a colour row and an edit path are considered.
  const int count = std::min(colors, host_get(edit, EditCache::path_cache_count));
  // Count the rows first: all of them fit, or nothing is written.
  int64_t written = 0;
  for (int i = 0; i < count; i++) {
    if (host_get(paths[i], host::HostPathCacheKey::segment_count) > 0) written++;
  }
  // An empty write succeeds even without a data block, an output pointer or any capacity.
  if (written == 0) return true;
  // For example, four paths of which one has no segments need a capacity of at least 9 floats.
  if (rows == nullptr || out == nullptr || 3 * written > capacity) return false;
  for (int i = 0; i < count; i++) {
    if (host_get(paths[i], host::HostPathCacheKey::segment_count) <= 0) continue;
    const double* row = rows + 3 * static_cast<std::ptrdiff_t>(i);
    out[0] = static_cast<float>(row[0]);
    out[1] = static_cast<float>(row[1]);
    out[2] = static_cast<float>(row[2]);
    out += 3;
  }
  return true;
}

bool hair_color_array_to_gpu_buffer(void* psys, void* gpu_buffer) {
  int64_t capacity = 0;
  // An unreadable element count becomes -1, so any non-empty write fails while an empty one still
  // returns true.
  if (!gpu_buffer_element_count(gpu_buffer, &capacity)) capacity = -1;
  return hair_color_array_to_buffer(psys, static_cast<float*>(host_get(gpu_buffer, host::BPyGPUBuffer::data)),
                                    capacity);
}
