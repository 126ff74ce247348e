/*
 * Decides whether a particle edit cache has a selection that should limit a stroke.
 * edit_point_has_selection answers for one hair. edit_any_selected runs it over every point as a
 * threaded range task. The tasks share one atomic flag, and once the flag is set the remaining
 * indices return at once. Select modes other than point and tip skip the scan and give 0.
 */
#include "brush/edit_access.h"

#include <atomic>

#include "support/task.h"

bool edit_point_has_selection(void* point, int32_t select_mode) {
  // A hidden point counts as unselected even when its keys carry the selected bit.
  if (edit_point_hidden(point)) return false;
  const int32_t key_count = host_get(point, EditPoint::key_count);
  // Keyless hairs are never selected.
  if (key_count <= 0) return false;
  // Tip mode reads only the last key's selected bit and does not test that key's hidden bit. A
  // hair with 5 keys is judged by key 4 alone.
  if (select_mode == EditSettings::select_tip) return edit_key_selected(brush_edit_key(point, key_count - 1));
  for (int32_t k = 0; k < key_count; k++) {
    if (edit_key_selected_visible(brush_edit_key(point, k))) return true;
  }
  return false;
}

namespace {

struct AnySelectedScan {
  void* edit;
  int32_t select_mode;
  std::atomic<bool> found;
};

// One iteration of the range task: i is a point index in [0, point_count).
void scan_point(void* userdata, int32_t i, const RangeTaskLocal* /*local*/) {
  AnySelectedScan* scan = static_cast<AnySelectedScan*>(userdata);
  // Once any point answers, the rest cannot change the answer.
  if (scan->found.load(std::memory_order_relaxed)) return;
  if (edit_point_has_selection(brush_edit_point(scan->edit, i), scan->select_mode)) {
    // Relaxed order is enough because the flag only ever goes from false to true, and the result
    // is read after task_run_range.
    scan->found.store(true, std::memory_order_relaxed);
  }
}

}  // namespace

bool edit_select_mode_scans(int32_t select_mode) {
  return select_mode == EditSettings::select_point || select_mode == EditSettings::select_tip;
}

int32_t edit_any_selected(void* edit, int32_t select_mode) {
  if (!edit_select_mode_scans(select_mode)) return 0;
  // Every point's keys are read when nothing is selected: a parallel scan.
  AnySelectedScan scan{edit, select_mode, {false}};
  RangeTaskSettings settings{};
  settings.use_threading = true;
  // With 1024 points per thread as the minimum, a cache of a few hundred points is not split
  // across threads.
  settings.min_iter_per_thread = 1024;
  task_run_range(0, host_get(edit, EditCache::point_count), &scan, scan_point, &settings);
  return scan.found.load() ? 1 : 0;
}
