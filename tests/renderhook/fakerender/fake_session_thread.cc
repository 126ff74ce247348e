// The fake renderer's session thread: waits on the pause condition until the
// progress is cancelled (and, when held, released), then (host 3.1 on) leaves
// the running state.
#include "renderhook/render_thread.h"
#include "tests/renderhook/fakerender/fake_renderer_internal.h"

namespace fake_renderer {
namespace {

namespace RS = render::RenderSession;
namespace RP = render::RenderProgress;

// The cancel flag is read under the progress mutex.
bool cancelled(void* rs) {
  void* p = host_ptr(rs, RS::progress);
  std::lock_guard<std::mutex> lock(*host_ptr(p, RP::mutex));
  return host_get(p, RP::cancel) != 0;
}

void session_loop(void* rs, ThreadState* state) {
  {
    // The loop holds the pause mutex and cancelled() then takes the progress mutex, so the order
    // is always pause, then progress. The condition is rechecked after every wake-up.
    std::unique_lock<std::mutex> lock(*host_ptr(rs, RS::pause_mutex));
    while (!(cancelled(rs) && state->released)) host_ptr(rs, RS::pause_condition)->wait(lock);
  }
  // Only in builds whose record has a thread state does the thread mark itself not running, under
  // its mutex, and then wake the waiters.
  if constexpr (RS::has_thread_state) {
    {
      std::lock_guard<std::mutex> lock(*host_ptr(rs, RS::thread_state_mutex));
      host_set(rs, RS::thread_state, 0);
    }
    host_ptr(rs, RS::thread_state_condition)->notify_all();
  }
  // The counter drops only after the thread state is cleared, just before the thread ends.
  --g_threads_alive;
}

void release(void* rs, ThreadState& state) {
  {
    std::lock_guard<std::mutex> lock(*host_ptr(rs, RS::pause_mutex));
    // Setting the flag under the pause mutex keeps the waiting loop from missing it between its
    // check and its wait.
    state.released = true;
  }
  host_ptr(rs, RS::pause_condition)->notify_all();
}

}  // namespace

void stop_thread(FakeRender*, void* rs, ThreadState& state) {
  // A null thread pointer, meaning the thread was never started or is already gone, makes this a
  // no-op.
  auto* t = static_cast<render::RenderThreadObject*>(host_get(rs, RS::session_thread));
  if (t == nullptr) return;
  {
    void* p = host_ptr(rs, RS::progress);
    std::lock_guard<std::mutex> lock(*host_ptr(p, RP::mutex));
    // The cancel flag is set before release so the woken loop sees both conditions and exits
    // before the join.
    host_set(p, RP::cancel, 1);
  }
  release(rs, state);
  render::render_thread_join(t);
  render::render_thread_destroy(t);
  ::operator delete(t);
  // Clearing the pointer makes a second stop_thread call do nothing.
  host_set(rs, RS::session_thread, nullptr);
}

}  // namespace fake_renderer

using namespace fake_renderer;

void fakerender_start_thread(FakeRender* fr, void* rs, int hold) {
  auto state = std::make_unique<ThreadState>();
  // With hold 0 the state is already released, so cancelling alone ends the thread.
  state->released = hold == 0;
  ThreadState* s = state.get();
  fr->threads[rs] = std::move(state);
  // The running state is set before the thread exists, so a reader sees it running from start
  // until the thread clears it.
  if constexpr (RS::has_thread_state) {
    std::lock_guard<std::mutex> lock(*host_ptr(rs, RS::thread_state_mutex));
    host_set(rs, RS::thread_state, static_cast<int32_t>(RS::thread_state_running));
  }
  ++g_threads_alive;
  render::RenderThreadObject* t = render::render_thread_create([rs, s] { session_loop(rs, s); }, -1);
  host_set(rs, RS::session_thread, static_cast<void*>(t));
}

void fakerender_release_thread(FakeRender* fr, void* rs) {
  auto it = fr->threads.find(rs);
  // An unknown render session is ignored.
  if (it != fr->threads.end()) release(rs, *it->second);
}

int fakerender_thread_objects_alive(void) { return static_cast<int>(g_threads_alive.load()); }
