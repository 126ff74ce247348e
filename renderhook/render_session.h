// Operations on the renderer's sessions: swap two engine sessions' render
// sessions, scenes and synchronisers, cancel a session's render thread and reset
// its progress, move its reset time, request a pending update, switch to final
// render. The host-version differences live here. Old-ABI unit: see render_std.h.
#pragma once

// Exchanges the RenderSession, RenderScene and SceneSync pointers of two
// Session objects under both scene mutexes (taken together, deadlock-free),
// then swaps the progress callbacks back so that they stay with the engine
// session they were made for. Does nothing when a == b, when they share a
// RenderScene or RenderSession, or when any of their RenderScene/RenderSession
// pointers is null. Swaps that share a session take turns, so overlapping swaps
// may share sessions; swaps of disjoint pairs never wait for each other.
void session_swap(void* a, void* b);
// Exchanges the two progress callbacks of two RenderSessions under their
// progress and progress-update mutexes, all four taken together.
void render_session_swap_callbacks(void* a, void* b);
// The core of cancel_session: render_session_cancel on the Session's
// RenderSession, then scene_sync_tag_pending_update on its SceneSync (a null
// one skips its step). Cancels of one session take turns: a second waits for
// the first, then finds the thread stopped.
void session_cancel(void* session);
// Stops the RenderSession's render thread as this host version's renderer does
// (2.93 to 3.0: joins and frees it; 3.1 on: waits until it leaves the running
// state), then resets the progress. Blocks until then.
void render_session_cancel(void* render_session);
// Progress back to "Initializing" with no cancel or error; no lock (the
// session thread has stopped).
void render_progress_reset(void* render_session);
// Adds delta to the reset time and returns the new value (2.93, 2.93.4); host
// 3.x sessions have none: nothing changes and delta is returned.
double render_session_add_reset_time(void* render_session, double delta);
// Asks the synchroniser for a pending update (host 3.x); no effect before.
void scene_sync_tag_pending_update(void* scene_sync);
// Sets the Session's final-render flag.
void session_set_final_render(void* session);
