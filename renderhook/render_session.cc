#include "renderhook/render_session.h"

#include <cstring>
#include <map>

#include "renderhook/render_layout.h"
#include "renderhook/render_thread.h"

namespace {

namespace RenderProgress = render::RenderProgress;
namespace RenderSession = render::RenderSession;
namespace Session = render::Session;

// Each session has its own turns: a swap takes the swap turns of both its
// sessions, so swaps that share a session take turns while swaps of disjoint
// pairs never wait for each other (one may run inside a renderer callback that
// holds a mutex another swap waits for). Cancels of one session take its cancel
// turn, so its render thread is joined and freed once and the unlocked progress
// reset never runs twice at the same time; a later cancel waits for the earlier
// one and then finds the thread stopped. A cancel has its own turn rather than
// the swap turn: it must not wait for a swap that is blocked on a renderer mutex
// (perhaps one the cancelling thread holds).
struct SessionTurns {
  std::mutex swap;
  std::mutex cancel;
  int users = 0;  // the entry is dropped when the last one leaves
};
std::mutex session_turns_mutex;
std::map<const void*, SessionTurns> session_turns;

// Keeps the session's entry while the holder waits for or holds its turns.
class SessionTurnsUse {
 public:
  explicit SessionTurnsUse(const void* session) : session_(session) {
    std::lock_guard<std::mutex> lock(session_turns_mutex);
    turns_ = &session_turns[session];
    ++turns_->users;
  }
  ~SessionTurnsUse() {
    std::lock_guard<std::mutex> lock(session_turns_mutex);
    if (--turns_->users == 0) session_turns.erase(session_);
  }
  SessionTurnsUse(const SessionTurnsUse&) = delete;
  SessionTurnsUse& operator=(const SessionTurnsUse&) = delete;
  SessionTurns& turns() { return *turns_; }

 private:
  const void* session_;
  SessionTurns* turns_;
};

void* progress_of(void* render_session) { return host_ptr(render_session, RenderSession::progress); }

// Cancel flag and message, as the renderer's own cancel sets them.
void progress_set_cancel(void* progress) {
  std::lock_guard<std::mutex> lock(*host_ptr(progress, RenderProgress::mutex));
  host_ptr(progress, RenderProgress::cancel_message)->assign("Exiting");
  host_set(progress, RenderProgress::cancel, 1);
}

void pause_off_and_wake(void* rs) {
  {
    std::lock_guard<std::mutex> lock(*host_ptr(rs, RenderSession::pause_mutex));
    host_set(rs, RenderSession::pause, 0);
    if constexpr (RenderSession::has_session_cancel) host_set(rs, RenderSession::session_cancel, 1);
  }
  host_ptr(rs, RenderSession::pause_condition)->notify_all();
}

}  // namespace

void session_swap(void* a, void* b) {
  if (a == b) return;
  // Swaps that share a session take turns: each reads the sessions' pointers
  // and writes them back exchanged as one step. Without it, a swap that read
  // its pointers while another swap of the same session ran would act on the
  // old pair. Both turns at once, deadlock-free against crossed swaps.
  SessionTurnsUse use_a(a), use_b(b);
  std::scoped_lock turns(use_a.turns().swap, use_b.turns().swap);
  void* scene_a = host_get(a, Session::render_scene);
  void* scene_b = host_get(b, Session::render_scene);
  void* rs_a = host_get(a, Session::render_session);
  void* rs_b = host_get(b, Session::render_session);
  // The same mutex must never be locked twice.
  if (scene_a == nullptr || scene_b == nullptr || rs_a == nullptr || rs_b == nullptr ||
      scene_a == scene_b || rs_a == rs_b)
    return;
  // Both at once, in whichever order does not deadlock with another thread
  // that takes the same two.
  std::scoped_lock scenes(*host_ptr(scene_a, render::RenderScene::scene_mutex),
                          *host_ptr(scene_b, render::RenderScene::scene_mutex));
  void* sync_a = host_get(a, Session::scene_sync);
  host_set(a, Session::scene_sync, host_get(b, Session::scene_sync));
  host_set(b, Session::scene_sync, sync_a);
  host_set(a, Session::render_scene, scene_b);
  host_set(b, Session::render_scene, scene_a);
  host_set(a, Session::render_session, rs_b);
  host_set(b, Session::render_session, rs_a);
  render_session_swap_callbacks(rs_b, rs_a);
}

void render_session_swap_callbacks(void* a, void* b) {
  void* pa = progress_of(a);
  void* pb = progress_of(b);
  // All four at once, deadlock-free in whatever order the renderer's threads
  // take them.
  std::scoped_lock locks(*host_ptr(pa, RenderProgress::mutex), *host_ptr(pb, RenderProgress::mutex),
                         *host_ptr(pa, RenderProgress::update_mutex), *host_ptr(pb, RenderProgress::update_mutex));
  std::function<void()>* a1 = host_ptr(pa, RenderProgress::callback_1);
  std::function<void()>* a2 = host_ptr(pa, RenderProgress::callback_2);
  std::function<void()>* b1 = host_ptr(pb, RenderProgress::callback_1);
  std::function<void()>* b2 = host_ptr(pb, RenderProgress::callback_2);
  // Copies and assignments of the renderer's own type, never raw bytes.
  std::function<void()> t1 = *a1;
  std::function<void()> t2 = *a2;
  *a1 = *b1;
  *a2 = *b2;
  *b1 = t1;
  *b2 = t2;
}

void session_cancel(void* session) {
  SessionTurnsUse use(session);
  std::lock_guard<std::mutex> turn(use.turns().cancel);
  if (void* rs = host_get(session, Session::render_session)) render_session_cancel(rs);
  if (void* sync = host_get(session, Session::scene_sync)) scene_sync_tag_pending_update(sync);
}

void render_session_cancel(void* rs) {
  void* progress = progress_of(rs);
  void* thread = host_get(rs, RenderSession::session_thread);
  if constexpr (RenderSession::has_thread_state) {
    // 3.1 on: the session thread survives; wait until it leaves the running state.
    if (thread != nullptr) {
      std::mutex& state_mutex = *host_ptr(rs, RenderSession::thread_state_mutex);
      int32_t state;
      {
        std::lock_guard<std::mutex> lock(state_mutex);
        state = host_get(rs, RenderSession::thread_state);
      }
      if (state == RenderSession::thread_state_running) {
        progress_set_cancel(progress);
        pause_off_and_wake(rs);
        std::unique_lock<std::mutex> lock(state_mutex);
        std::condition_variable& cond = *host_ptr(rs, RenderSession::thread_state_condition);
        while (host_get(rs, RenderSession::thread_state) == RenderSession::thread_state_running) cond.wait(lock);
      }
    }
  } else {
    // 2.93 to 3.0: end the session thread and free it as the renderer would.
    if (thread != nullptr) {
      progress_set_cancel(progress);
      if constexpr (RenderSession::has_display_wait) {
        host_set(rs, RenderSession::display_wait, 0);
        host_ptr(rs, RenderSession::display_wait_condition)->notify_all();
      }
      pause_off_and_wake(rs);
      auto* t = static_cast<render::RenderThreadObject*>(thread);
      render::render_thread_join(t);
      render::render_thread_destroy(t);
      ::operator delete(t);
      host_set(rs, RenderSession::session_thread, nullptr);
    }
  }
  render_progress_reset(rs);
}

void render_progress_reset(void* rs) {
  void* p = progress_of(rs);
  std::memset(host_ptr(p, RenderProgress::counters), 0, sizeof(host::embedded<28>));
  host_set(p, RenderProgress::time_1, render_time_now());
  host_set(p, RenderProgress::time_2, render_time_now());
  host_set(p, RenderProgress::time_3, 0.0);
  host_ptr(p, RenderProgress::status)->assign("Initializing");
  host_ptr(p, RenderProgress::status_1)->clear();
  host_ptr(p, RenderProgress::status_2)->clear();
  host_ptr(p, RenderProgress::status_3)->clear();
  if constexpr (RenderProgress::has_status_4) host_ptr(p, RenderProgress::status_4)->clear();
  host_set(p, RenderProgress::cancel, 0);
  host_ptr(p, RenderProgress::cancel_message)->clear();
  host_set(p, RenderProgress::error, 0);
  host_ptr(p, RenderProgress::error_message)->clear();
}

double render_session_add_reset_time(void* rs, double delta) {
  if constexpr (RenderSession::has_reset_time) {
    const double t = host_get(rs, RenderSession::reset_time) + delta;
    host_set(rs, RenderSession::reset_time, t);
    return t;
  } else {
    (void)rs;
    return delta;
  }
}

void scene_sync_tag_pending_update(void* scene_sync) {
  if constexpr (render::SceneSync::has_pending_update) {
    host_set(scene_sync, render::SceneSync::pending_update, 1);
  } else {
    (void)scene_sync;
  }
}

void session_set_final_render(void* session) { host_set(session, Session::final_render, 1); }
