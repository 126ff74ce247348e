// Parallel ranges on TBB with per-task copies of a caller block, a reduce step and
// a free step. Ranges run serially until a scheduler set-up has recorded more than
// one thread.
#pragma once

#include <cstdint>

extern "C" {

struct RangeTaskLocal {
  void* userdata_chunk;  // this task's block, null when the settings have none
};

typedef void (*RangeTaskFunc)(void* userdata, int32_t index, const RangeTaskLocal* local);
typedef void (*RangeTaskInitFunc)(const void* userdata, void* chunk);
// Joins `from` into `into`.
typedef void (*RangeTaskReduceFunc)(const void* userdata, void* into, void* from);
// Releases what one block refers to; the block itself belongs to the range.
typedef void (*RangeTaskFreeFunc)(const void* userdata, void* chunk);

// Which thread ran which part of a range, for the next range (system heap).
struct TaskAffinity;
TaskAffinity* task_affinity_create();
void task_affinity_destroy(TaskAffinity* affinity);

struct RangeTaskSettings {
  bool use_threading;
  void* userdata_chunk;
  uint64_t userdata_chunk_size;
  RangeTaskInitFunc func_init;  // never called
  RangeTaskReduceFunc func_reduce;
  RangeTaskFreeFunc func_free;
  int32_t min_iter_per_thread;  // grain; below 1 counts as 1
  // Null, or where the threads that ran each part of the range are kept for
  // the next range with the same affinity: for passes that run again and again
  // over much the same items, which then tend to stay in the same core's cache.
  // One range at a time per affinity.
  TaskAffinity* affinity;
};

// Runs `func` for every index of [start, stop) and returns when all are done.
// Threaded (when asked and more than one thread is recorded): every task works on
// its own copy of the caller's block; with a reduce callback the joined result is
// copied back into the caller's block. The free callback sees every copy once
// (serial: the caller's block once). Aborts when a copy cannot be allocated.
void task_run_range(int32_t start, int32_t stop, void* userdata, RangeTaskFunc func,
                    const RangeTaskSettings* settings);

// Records the thread count: the override when positive (with a TBB thread limit),
// else the system's processor count.
void BLI_task_scheduler_init();
// Destroys the thread limit, if any; the recorded count stays.
void task_scheduler_release();
int task_scheduler_thread_count();
// Small stable id of the calling thread, 0..1023, handed out in first-ask order.
int task_worker_id();
// Runs `func(userdata)` isolated from outer TBB work.
void BLI_task_isolate(void (*func)(void* userdata), void* userdata);

}  // extern "C"
