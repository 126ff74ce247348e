// The module's exported functions: unpack the session, check what the
// operation would dereference, call the core. Every one catches everything (a
// mutex that cannot be locked throws) and returns its no-effect result.
#include "renderhook/corvane.h"

#include <cstdio>

#include "renderhook/hair_shape.h"
#include "renderhook/render_layout.h"
#include "renderhook/render_session.h"

namespace {

namespace Session = render::Session;

void print_message(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

}  // namespace

CORVANE_EXPORT bool modifiy_hair_shape(void* session, void* hook, int32_t flag) {
  if (session == nullptr || hook == nullptr) {
    print_message("Session and HairShapeHook must specified.");
    return false;
  }
  auto* h = static_cast<HairShapeHook*>(hook);
  try {
    void* sync = host_get(session, Session::scene_sync);
    void* scene = host_get(session, Session::render_scene);
    if (sync == nullptr || scene == nullptr) return false;
    if (!hair_shape_gather(h, sync, flag > 0)) return false;
    std::lock_guard<std::mutex> lock(*host_ptr(scene, render::RenderScene::scene_mutex));
    return hair_shape_apply(h, scene);
  } catch (...) {
    // The gather already recorded the new settings; kept, they would make
    // every later call see nothing changed and the radii would never be
    // written. Cleared, the next call applies every hair again.
    hair_shape_hook_clear(h);
    return false;
  }
}

CORVANE_EXPORT void swap_session_data(void* session_a, void* session_b) {
  if (session_a == nullptr || session_b == nullptr) {
    print_message("Two sessions must specified.");
    return;
  }
  try {
    session_swap(session_a, session_b);
  } catch (...) {
  }
}

CORVANE_EXPORT void switch_session_to_render_mode(void* session) {
  if (session != nullptr) session_set_final_render(session);
}

CORVANE_EXPORT double increase_session_reset_time(void* session) {
  constexpr double delta = -1.0;
  if (session == nullptr) return delta;
  void* rs = host_get(session, Session::render_session);
  if (rs == nullptr) return delta;
  return render_session_add_reset_time(rs, delta);
}

CORVANE_EXPORT void cancel_session(void* session) {
  if (session == nullptr) return;
  try {
    session_cancel(session);
  } catch (...) {
  }
}

CORVANE_EXPORT void* create_hair_shape_hook(void) {
  try {
    return hair_shape_hook_create();
  } catch (...) {
    return nullptr;
  }
}

CORVANE_EXPORT void free_hair_shape_hook(void* hook) {
  if (hook == nullptr) return;
  auto* h = static_cast<HairShapeHook*>(hook);
  hair_shape_hook_clear(h);
  hair_shape_hook_destroy(h);
}

CORVANE_EXPORT bool is_all_hair_updated(void* session) {
  if (session == nullptr) return false;
  try {
    void* sync = host_get(session, Session::scene_sync);
    return sync != nullptr && scene_sync_is_all_hair_updated(sync);
  } catch (...) {
    return false;
  }
}
