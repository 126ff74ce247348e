// Session operations through the exports on fake-renderer sessions: swap and
// how it takes its mutexes (checked with helper threads that hold one mutex at
// a time), crossed swaps, swaps of disjoint pairs and overlapping cancels from
// two threads, cancel per host version, progress reset, reset time, and the
// no-effect results for null addresses.
#include <atomic>
#include <barrier>
#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "renderhook/corvane.h"
#include "renderhook/render_utils.h"
#include "tests/renderhook/render_test_scene.h"

namespace render_session_test {

using namespace std::chrono_literals;
using render_test_scene::at;
using render_test_scene::build_has;
using render_test_scene::get;
using render_test_scene::set;

class Session : public RenderHookTest {
 protected:
  void* rs(void* session) { return fakerender_session_render_session(session); }
  void* progress(void* render_session) { return at(render_session, "RenderSession.progress"); }
  void* progress_field(void* render_session, const char* field) {
    return static_cast<unsigned char*>(progress(render_session)) + render_test_scene::offset(field);
  }
  void* scene_mutex(void* render_scene) { return at(render_scene, "RenderScene.scene_mutex"); }
  // Whether another thread holds the mutex: a probe thread tries it and gives
  // back at once what it got.
  static bool held_by_other(void* mutex) {
    int got = 0;
    std::thread probe([&] {
      got = fakerender_mutex_try_lock(mutex);
      if (got) fakerender_mutex_unlock(mutex);
    });
    probe.join();
    return got == 0;
  }

  // Progress as a running render leaves it: texts, flags, counters, times.
  void dirty_progress(void* r) {
    for (const char* f : {"status", "status_1", "status_2", "status_3", "status_4", "cancel_message", "error_message"})
      fakerender_progress_set_text(r, f, "busy");
    *static_cast<uint8_t*>(progress_field(r, "RenderProgress.cancel")) = 1;
    *static_cast<uint8_t*>(progress_field(r, "RenderProgress.error")) = 1;
    std::memset(progress_field(r, "RenderProgress.counters"), 0x5A, 28);
    *static_cast<double*>(progress_field(r, "RenderProgress.time_3")) = 9.0;
  }

  void expect_reset(void* r) {
    EXPECT_STREQ(fakerender_progress_text(r, "status"), "Initializing");
    for (const char* f : {"status_1", "status_2", "status_3", "cancel_message", "error_message"})
      EXPECT_STREQ(fakerender_progress_text(r, f), "") << f;
    if (build_has("RenderProgress.status_4")) {
      EXPECT_STREQ(fakerender_progress_text(r, "status_4"), "");
    }
    EXPECT_EQ(*static_cast<uint8_t*>(progress_field(r, "RenderProgress.cancel")), 0);
    EXPECT_EQ(*static_cast<uint8_t*>(progress_field(r, "RenderProgress.error")), 0);
    const unsigned char* counters = static_cast<unsigned char*>(progress_field(r, "RenderProgress.counters"));
    for (int i = 0; i < 28; ++i) EXPECT_EQ(counters[i], 0) << i;
    const double now = render_time_now();
    EXPECT_NEAR(*static_cast<double*>(progress_field(r, "RenderProgress.time_1")), now, 5.0);
    EXPECT_NEAR(*static_cast<double*>(progress_field(r, "RenderProgress.time_2")), now, 5.0);
    EXPECT_EQ(*static_cast<double*>(progress_field(r, "RenderProgress.time_3")), 0.0);
  }

  struct Pointers {
    void* rs;
    void* scene;
    void* sync;
  };
  Pointers pointers(void* session) {
    return {rs(session), fakerender_session_render_scene(session), fakerender_session_scene_sync(session)};
  }
  // Sessions a and b hold their own pointers again (pa and pb, taken before
  // any swap), and the callbacks set first (11 for a, 22 for b) answer there.
  void expect_own_pointers(void* a, void* b, const Pointers& pa, const Pointers& pb) {
    const Pointers ra = pointers(a), rb = pointers(b);
    EXPECT_EQ(ra.rs, pa.rs);
    EXPECT_EQ(ra.scene, pa.scene);
    EXPECT_EQ(ra.sync, pa.sync);
    EXPECT_EQ(rb.rs, pb.rs);
    EXPECT_EQ(rb.scene, pb.scene);
    EXPECT_EQ(rb.sync, pb.sync);
    EXPECT_EQ(fakerender_call_callback(fr, pa.rs, 1), 11);
    EXPECT_EQ(fakerender_call_callback(fr, pb.rs, 2), 22);
  }
};

// Runs fn on its own thread; false when it has not returned within the timeout.
template <class Fn>
bool returns_within(Fn fn, std::chrono::milliseconds timeout, std::thread& worker) {
  auto task = std::make_shared<std::packaged_task<void()>>(fn);
  std::future<void> done = task->get_future();
  worker = std::thread([task] { (*task)(); });
  return done.wait_for(timeout) == std::future_status::ready;
}

// Runs fn on its own thread and waits for it; a call that has not returned in
// time fails the test and ends the process (a deadlocked thread cannot be
// joined, and the suite must not hang).
template <class Fn>
void finishes_or_abort(Fn fn, const char* what) {
  std::thread worker;
  const bool returned = returns_within(fn, 30s, worker);
  EXPECT_TRUE(returned) << what << " did not return";
  if (!returned) std::abort();
  worker.join();
}

TEST_F(Session, SwapTwiceRestoresEveryPointerAndCallbacksStayPut) {
  void* a = fakerender_session(fr, 0);
  void* b = fakerender_session(fr, 1);
  const Pointers pa = pointers(a), pb = pointers(b);
  fakerender_set_callbacks(fr, pa.rs, 11, 12);
  fakerender_set_callbacks(fr, pb.rs, 21, 22);
  set<uint8_t>(a, "Session.final_render", 1);

  swap_session_data(a, b);
  const Pointers sa = pointers(a), sb = pointers(b);
  EXPECT_EQ(sa.rs, pb.rs);
  EXPECT_EQ(sa.scene, pb.scene);
  EXPECT_EQ(sa.sync, pb.sync);
  EXPECT_EQ(sb.rs, pa.rs);
  EXPECT_EQ(get<uint8_t>(a, "Session.final_render"), 1);
  EXPECT_EQ(get<uint8_t>(b, "Session.final_render"), 0);
  // The callbacks made for engine session a now sit in the render session a drives.
  EXPECT_EQ(fakerender_call_callback(fr, sa.rs, 1), 11);
  EXPECT_EQ(fakerender_call_callback(fr, sa.rs, 2), 12);
  EXPECT_EQ(fakerender_call_callback(fr, sb.rs, 1), 21);

  swap_session_data(a, b);
  expect_own_pointers(a, b, pa, pb);
}

TEST_F(Session, SwapThatCannotExchangeChangesNothing) {
  enum class Shape { self, shared_scene, shared_render_session, null_render_session, null_scene, null_scene_sync };
  struct Case {
    const char* name;
    Shape shape;
  };
  const Case cases[] = {{"self", Shape::self},
                        {"shared_scene", Shape::shared_scene},
                        {"shared_render_session", Shape::shared_render_session},
                        {"null_render_session", Shape::null_render_session},
                        {"null_scene", Shape::null_scene},
                        {"null_scene_sync", Shape::null_scene_sync}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    void* a = fakerender_session(fr, 0);
    void* b = c.shape == Shape::self ? a : fakerender_session(fr, 0);
    switch (c.shape) {
      case Shape::shared_scene: set<void*>(b, "Session.render_scene", fakerender_session_render_scene(a)); break;
      case Shape::shared_render_session: set<void*>(b, "Session.render_session", rs(a)); break;
      case Shape::null_render_session: set<void*>(b, "Session.render_session", nullptr); break;
      case Shape::null_scene: set<void*>(a, "Session.render_scene", nullptr); break;
      case Shape::null_scene_sync: set<void*>(a, "Session.scene_sync", nullptr); break;
      case Shape::self: break;
    }
    const Pointers pa = pointers(a), pb = pointers(b);
    finishes_or_abort([&] { swap_session_data(a, b); }, "swap");
    if (c.shape == Shape::null_scene_sync) {
      // A null synchroniser is simply exchanged.
      EXPECT_EQ(pointers(b).sync, nullptr);
      EXPECT_EQ(pointers(a).sync, pb.sync);
      continue;
    }
    EXPECT_EQ(pointers(a).rs, pa.rs);
    EXPECT_EQ(pointers(a).scene, pa.scene);
    EXPECT_EQ(pointers(a).sync, pa.sync);
    EXPECT_EQ(pointers(b).rs, pb.rs);
    EXPECT_EQ(pointers(b).scene, pb.scene);
  }
}

// A helper thread holds one mutex the swap needs. The swap takes the two scene
// mutexes as one group, then the four progress and update mutexes as another,
// and never waits while it holds part of a group: blocked on a scene mutex it
// holds nothing, blocked on one of the four it holds both scene mutexes and
// none of the other three. Each mutex is checked by another helper that tries
// it (and gives back at once what it got).
TEST_F(Session, BlockedSwapHoldsOnlyWholeGroups) {
  struct Case {
    const char* name;
    int blocked;  // index into the mutexes below
  };
  const Case cases[] = {{"scene_a", 0},    {"scene_b", 1},           {"progress_b", 2},
                        {"progress_a", 3}, {"progress_update_b", 4}, {"progress_update_a", 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    void* a = fakerender_session(fr, 0);
    void* b = fakerender_session(fr, 0);
    const Pointers pa = pointers(a), pb = pointers(b);
    void* mutexes[6] = {scene_mutex(pa.scene),
                        scene_mutex(pb.scene),
                        progress_field(pb.rs, "RenderProgress.mutex"),
                        progress_field(pa.rs, "RenderProgress.mutex"),
                        progress_field(pb.rs, "RenderProgress.update_mutex"),
                        progress_field(pa.rs, "RenderProgress.update_mutex")};
    const int blocked = c.blocked;
    auto expect_held = [&](int i) { return blocked >= 2 && i < 2; };
    std::atomic<bool> holding{false}, release{false};
    std::thread holder([&] {
      fakerender_mutex_lock(mutexes[blocked]);
      holding = true;
      while (!release) std::this_thread::sleep_for(1ms);
      fakerender_mutex_unlock(mutexes[blocked]);
    });
    while (!holding) std::this_thread::sleep_for(1ms);
    std::thread swapper([&] { swap_session_data(a, b); });

    auto held = [&](int i) { return held_by_other(mutexes[i]); };
    // Wait until the swap holds what it should while blocked, then give it
    // time to settle on the blocked mutex.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    bool reached = false;
    while (!reached && std::chrono::steady_clock::now() < deadline) {
      reached = true;
      for (int i = 0; i < 6; ++i)
        if (i != blocked && expect_held(i)) reached = reached && held(i);
      if (!reached) std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(50ms);
    for (int i = 0; i < 6; ++i) {
      if (i == blocked) continue;
      EXPECT_EQ(held(i), expect_held(i)) << "mutex " << i << " while " << blocked << " is blocked";
    }
    release = true;
    holder.join();
    swapper.join();
    EXPECT_EQ(pointers(a).rs, pb.rs);
  }
}

// Swaps of one pair from two threads in opposite orders: none deadlocks, and
// each session keeps a consistent set. The threads swap once per round, both
// starting it together, and between rounds (after an even number of swaps)
// each session must hold its own set again: a swap that acted on a pair the
// other had just exchanged leaves a session with a mixed set, which a check
// only at the end could miss when a second such swap mixes it back.
TEST_F(Session, CrossedSwapsFromTwoThreadsFinish) {
  void* a = fakerender_session(fr, 0);
  void* b = fakerender_session(fr, 1);
  const Pointers pa = pointers(a), pb = pointers(b);
  fakerender_set_callbacks(fr, pa.rs, 11, 12);
  fakerender_set_callbacks(fr, pb.rs, 21, 22);
  // Up to 10000 rounds, fewer when a loaded machine makes them slow: the
  // rounds stop on time, so that only a hang reaches the watchdog.
  constexpr unsigned kRounds = 10000;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  unsigned done_rounds = 0;
  int mixed_rounds = 0;
  bool stop = false;  // written between rounds, read after the barrier
  auto same = [](const Pointers& x, const Pointers& y) {
    return x.rs == y.rs && x.scene == y.scene && x.sync == y.sync;
  };
  // Runs while both threads wait between rounds.
  auto check = [&]() noexcept {
    if (!same(pointers(a), pa) || !same(pointers(b), pb)) ++mixed_rounds;
    stop = ++done_rounds > kRounds || std::chrono::steady_clock::now() > deadline;
  };
  finishes_or_abort(
      [&] {
        std::barrier round(2, check);
        std::atomic<unsigned> ready{0};  // unsigned: TSan suppressions hide the int one
        auto run = [&](void* x, void* y) {
          for (unsigned i = 0;; ++i) {
            round.arrive_and_wait();
            if (stop) break;
            // A spin start: a thread woken from the barrier would come too late
            // for its swap to overlap the other's. A long wait yields, so that on
            // a busy or single core the other thread gets to arrive.
            ready.fetch_add(1);
            for (int spins = 0; ready.load() < 2 * (i + 1); ++spins) {
              if (spins > 10000) std::this_thread::yield();
            }
            swap_session_data(x, y);
          }
        };
        std::thread ab(run, a, b);
        std::thread ba(run, b, a);
        ab.join();
        ba.join();
      },
      "crossed swaps");
  EXPECT_EQ(mixed_rounds, 0);
  expect_own_pointers(a, b, pa, pb);
}

// An update callback runs under its session's progress update mutex; one that
// swaps two other sessions while a swap of its own session waits for that
// mutex must not wait for that swap: swaps of disjoint pairs are independent.
TEST_F(Session, SwapOfOtherSessionsUnderAWaitedMutexFinishes) {
  void* a = fakerender_session(fr, 0);
  void* b = fakerender_session(fr, 0);
  void* c = fakerender_session(fr, 0);
  void* d = fakerender_session(fr, 0);
  const Pointers pa = pointers(a), pb = pointers(b), pc = pointers(c), pd = pointers(d);
  void* update_a = progress_field(pa.rs, "RenderProgress.update_mutex");
  finishes_or_abort(
      [&] {
        std::atomic<bool> holding{false}, go{false};
        std::thread callback([&] {
          fakerender_mutex_lock(update_a);
          holding = true;
          while (!go) std::this_thread::sleep_for(1ms);
          swap_session_data(c, d);
          fakerender_mutex_unlock(update_a);
        });
        while (!holding) std::this_thread::sleep_for(1ms);
        std::thread ab([&] { swap_session_data(a, b); });
        // The a/b swap holds both scene mutexes only once it is past its turn
        // and at the progress mutexes, where it ends up waiting for update_a.
        while (!held_by_other(scene_mutex(pa.scene)) || !held_by_other(scene_mutex(pb.scene)))
          std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(50ms);
        go = true;
        callback.join();
        ab.join();
      },
      "swap of c and d while a swap of a and b waits");
  EXPECT_EQ(pointers(a).rs, pb.rs);
  EXPECT_EQ(pointers(b).scene, pa.scene);
  EXPECT_EQ(pointers(c).rs, pd.rs);
  EXPECT_EQ(pointers(d).sync, pc.sync);
}

// ---------------------------------------------------------------------------
// Cancel
// ---------------------------------------------------------------------------

TEST_F(Session, CancelStopsTheSessionThreadAndResetsTheProgress) {
  void* s = fakerender_session(fr, 0);
  void* r = rs(s);
  set<uint8_t>(r, "RenderSession.pause", 1);
  fakerender_start_thread(fr, r, 0);
  fakerender_progress_set_text(r, "status", "Rendering");
  cancel_session(s);
  expect_reset(r);
  EXPECT_EQ(get<uint8_t>(r, "RenderSession.pause"), 0);
  if (build_has("RenderSession.thread_state")) {
    // 3.1 on: the thread object survives; it left the running state.
    EXPECT_NE(get<void*>(r, "RenderSession.session_thread"), nullptr);
    EXPECT_NE(get<int32_t>(r, "RenderSession.thread_state"), fakerender_constant("RenderSession.thread_state_running"));
  } else {
    // 2.93 to 3.0: joined, destroyed and freed (ASan checks the delete).
    EXPECT_EQ(get<void*>(r, "RenderSession.session_thread"), nullptr);
    EXPECT_EQ(fakerender_thread_objects_alive(), 0);
  }
  if (build_has("RenderSession.session_cancel")) {
    EXPECT_EQ(get<uint8_t>(r, "RenderSession.session_cancel"), 1);
  }
  if (build_has("SceneSync.pending_update")) {
    EXPECT_EQ(get<uint8_t>(fakerender_session_scene_sync(s), "SceneSync.pending_update"), 1);
  }
}

TEST_F(Session, CancelWithoutThreadOnlyResetsTheProgress) {
  void* s = fakerender_session(fr, 0);
  void* r = rs(s);
  set<uint8_t>(r, "RenderSession.pause", 1);
  dirty_progress(r);
  cancel_session(s);
  expect_reset(r);
  EXPECT_EQ(get<uint8_t>(r, "RenderSession.pause"), 1);
  cancel_session(s);  // a second cancel only resets again
  expect_reset(r);
}

TEST_F(Session, CancelOfAThreadNotRunningLeavesCancelAndPause) {
  if (!build_has("RenderSession.thread_state")) GTEST_SKIP() << "host 3.1 on";
  void* s = fakerender_session(fr, 0);
  void* r = rs(s);
  // A session thread exists (only its presence is read) but is not running.
  int dummy = 0;
  set<void*>(r, "RenderSession.session_thread", &dummy);
  set<int32_t>(r, "RenderSession.thread_state", 0);
  set<uint8_t>(r, "RenderSession.pause", 1);
  cancel_session(s);
  EXPECT_EQ(get<uint8_t>(r, "RenderSession.pause"), 1);
  EXPECT_EQ(*static_cast<uint8_t*>(progress_field(r, "RenderProgress.cancel")), 0);
  set<void*>(r, "RenderSession.session_thread", nullptr);
}

TEST_F(Session, CancelBlocksUntilTheThreadEnds) {
  void* s = fakerender_session(fr, 0);
  void* r = rs(s);
  fakerender_start_thread(fr, r, 1);  // held past the cancel
  std::thread worker;
  EXPECT_FALSE(returns_within([&] { cancel_session(s); }, 100ms, worker));
  fakerender_release_thread(fr, r);
  worker.join();
  expect_reset(r);
}

// Two threads cancel one session while its thread is held: the thread is
// stopped (2.93 to 3.0: joined and freed) once, and both calls return.
TEST_F(Session, OverlappingCancelsOfOneSessionEndItsThreadOnce) {
  void* s = fakerender_session(fr, 0);
  void* r = rs(s);
  fakerender_start_thread(fr, r, 1);
  finishes_or_abort(
      [&] {
        std::thread first([&] { cancel_session(s); });
        std::thread second([&] { cancel_session(s); });
        std::this_thread::sleep_for(50ms);  // both are inside: waiting on the thread or on each other
        fakerender_release_thread(fr, r);
        first.join();
        second.join();
      },
      "overlapping cancels");
  expect_reset(r);
  if (!build_has("RenderSession.thread_state")) {
    EXPECT_EQ(get<void*>(r, "RenderSession.session_thread"), nullptr);
    EXPECT_EQ(fakerender_thread_objects_alive(), 0);
  }
}

// ---------------------------------------------------------------------------
// Small operations and null addresses
// ---------------------------------------------------------------------------

TEST_F(Session, ResetTimeMovesBackOneSecondPerCall) {
  void* s = fakerender_session(fr, 0);
  const bool has = build_has("RenderSession.reset_time");
  for (double expect : {-1.0, -2.0, -3.0}) EXPECT_EQ(increase_session_reset_time(s), has ? expect : -1.0);
  if (has) {
    EXPECT_EQ(get<double>(rs(s), "RenderSession.reset_time"), -3.0);
  }
}

TEST_F(Session, SwitchToRenderModeSetsTheFinalFlag) {
  void* s = fakerender_session(fr, 1);
  switch_session_to_render_mode(s);
  EXPECT_EQ(get<uint8_t>(s, "Session.final_render"), 1);
}

// Every export with a null session, or with each inner pointer it would follow
// set to null: no effect, the no-effect result, no crash.
TEST_F(Session, NullAddressesReturnWithoutEffect) {
  struct Case {
    const char* name;
    const char* inner;  // Session field set to null, or nullptr for a null session
  };
  const Case cases[] = {{"null_session", nullptr},
                        {"null_render_session", "Session.render_session"},
                        {"null_render_scene", "Session.render_scene"},
                        {"null_scene_sync", "Session.scene_sync"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    void* s = fakerender_session(fr, 0);
    void* hook = create_hair_shape_hook();
    void* r = rs(s);
    dirty_progress(r);
    void* session = s;
    if (c.inner == nullptr)
      session = nullptr;
    else
      set<void*>(s, c.inner, nullptr);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(modifiy_hair_shape(session, hook, 1));
    const bool sync_intact = session != nullptr && std::string(c.inner) != "Session.scene_sync";
    EXPECT_EQ(is_all_hair_updated(session), sync_intact);  // an empty map is all updated
    EXPECT_EQ(increase_session_reset_time(session), -1.0);
    cancel_session(session);
    swap_session_data(session, nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, session == nullptr ? "Session and HairShapeHook must specified.Two sessions must specified."
                                       : "Two sessions must specified.");
    // A null render session is not reset; an intact one is.
    const bool rs_intact = c.inner != nullptr && std::string(c.inner) != "Session.render_session";
    EXPECT_STREQ(fakerender_progress_text(r, "status"), rs_intact ? "Initializing" : "busy");
    free_hair_shape_hook(hook);
    free_hair_shape_hook(nullptr);
  }
}

TEST(RenderSleep, NaNAndNonPositiveReturnAtOnce) {
  const auto start = std::chrono::steady_clock::now();
  render_sleep(std::numeric_limits<double>::quiet_NaN());
  render_sleep(-1.0);
  render_sleep(0.0);
  render_sleep(-std::numeric_limits<double>::infinity());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  render_sleep(0.002);  // a short sleep still works
  if (!render_numa_available()) {
    EXPECT_TRUE(render_numa_bind_thread(0));
  }
}

}  // namespace render_session_test
