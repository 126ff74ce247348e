"""The render-hook module through ctypes, in every Linux build, on the fake
renderer: hair radii and the resync flag, session swap, cancel and reset time,
and the no-effect results for null addresses."""

import ctypes
import threading
from ctypes import c_double, c_float, c_int32, c_uint8, c_uint64, c_void_p

from corvane_harness import corvane  # noqa: F401  (the fixture)

UNTOUCHED = -1.0  # the fake renderer's radius before the hook writes


def radii(scene):
    return [scene.radius[k] for k in range(scene.key_count)]


def profile_scene(rig, curves=3, steps=2):
    scene = rig.hair_scene(curves, steps)
    rig.cycles_int(scene, "use_shape_random", 1)
    rig.cycles_float(scene, "radius_range_start", 1.0)
    return scene


def test_linear_profile_and_scene_tags(corvane):
    module, rig = corvane
    scene = profile_scene(rig)
    hook = module.create_hair_shape_hook()
    assert module.modifiy_hair_shape(scene.session, hook, 0) is True
    n = scene.keys_per_curve
    expect = [1.0 - (k % n) / (n - 1) for k in range(scene.key_count)]
    assert radii(scene) == [ctypes.c_float(v).value for v in expect]
    node = rig.read(scene.render_scene, "RenderScene.tag_node", c_void_p)
    assert rig.read(node, "RenderNode.modified_mask", c_uint64) == 1
    module.free_hair_shape_hook(hook)


def test_resync_flag_values(corvane):
    """Flags -1 and 0 leave a renderer-modified hair alone; 1 and 7 rewrite it."""
    module, rig = corvane
    scene = profile_scene(rig)
    hook = module.create_hair_shape_hook()
    assert module.modifiy_hair_shape(scene.session, hook, 0)
    keys_bit = 1 << 3  # "curve_keys" of the fake hair type
    for flag, rewrites in ((-1, False), (0, False), (1, True), (7, True)):
        for k in range(scene.key_count):
            scene.radius[k] = UNTOUCHED
        rig.write(scene.hair, "RenderNode.modified_mask", c_uint64, keys_bit)
        assert module.modifiy_hair_shape(scene.session, hook, flag) is False
        assert (radii(scene)[1] != UNTOUCHED) == rewrites, flag
    module.free_hair_shape_hook(hook)


def test_swap_twice_restores_and_reset_time(corvane):
    module, rig = corvane
    a, b = rig.session(0), rig.session(1)
    before = [(rig.render_session(s), rig.read(s, "Session.render_scene", c_void_p)) for s in (a, b)]
    rig.render_lib.fakerender_set_callbacks(rig.fr, before[0][0], 1, 2)
    module.swap_session_data(a, b)
    assert rig.render_session(a) == before[1][0]
    assert rig.render_lib.fakerender_call_callback(rig.fr, rig.render_session(a), 1) == 1
    module.swap_session_data(a, b)
    assert [(rig.render_session(s), rig.read(s, "Session.render_scene", c_void_p)) for s in (a, b)] == before

    has_reset_time = rig.has("RenderSession.reset_time")
    got = [module.increase_session_reset_time(a) for _ in range(3)]
    assert got == ([-1.0, -2.0, -3.0] if has_reset_time else [-1.0, -1.0, -1.0])
    assert has_reset_time == (rig.version in (293, 2934))


def test_cancel_stops_the_session_thread(corvane):
    module, rig = corvane
    session = rig.session(0)
    rs = rig.render_session(session)
    rig.render_lib.fakerender_start_thread(rig.fr, rs, 0)
    rig.render_lib.fakerender_progress_set_text(rs, b"error_message", b"boom")
    module.cancel_session(session)
    assert rig.progress_text(rs, "status") == "Initializing"
    assert rig.progress_text(rs, "error_message") == ""
    thread = rig.read(rs, "RenderSession.session_thread", c_void_p)
    if rig.has("RenderSession.thread_state"):
        assert thread is not None and rig.read(rs, "RenderSession.thread_state", c_int32) == 0
    else:
        assert thread is None
    if rig.has("SceneSync.pending_update"):
        sync = rig.read(session, "Session.scene_sync", c_void_p)
        assert rig.read(sync, "SceneSync.pending_update", c_uint8) == 1


def test_null_addresses_return_without_effect(corvane, capfd):
    module, rig = corvane
    hook = module.create_hair_shape_hook()
    assert module.modifiy_hair_shape(None, hook, 1) is False
    assert module.modifiy_hair_shape(rig.session(0), None, 1) is False
    module.swap_session_data(None, rig.session(0))
    assert capfd.readouterr().out == ("Session and HairShapeHook must specified." * 2 +
                                      "Two sessions must specified.")
    for field in ("Session.render_session", "Session.scene_sync", "Session.render_scene"):
        session = rig.session(0)
        rig.write(session, field, c_void_p, None)
        assert module.modifiy_hair_shape(session, hook, 1) is False
        assert module.increase_session_reset_time(session) == -1.0
        module.cancel_session(session)
        module.switch_session_to_render_mode(session)
        assert rig.read(session, "Session.final_render", c_uint8) == 1
        assert module.is_all_hair_updated(session) is (field != "Session.scene_sync")
    assert module.increase_session_reset_time(None) == -1.0
    assert module.is_all_hair_updated(None) is False
    module.cancel_session(None)
    module.switch_session_to_render_mode(None)
    module.free_hair_shape_hook(None)
    module.free_hair_shape_hook(hook)
    assert capfd.readouterr().out == ""


def test_cancel_waits_for_a_held_thread(corvane):
    module, rig = corvane
    session = rig.session(0)
    rs = rig.render_session(session)
    rig.render_lib.fakerender_start_thread(rig.fr, rs, 1)
    worker = threading.Thread(target=module.cancel_session, args=(session,))
    worker.start()
    worker.join(0.1)
    assert worker.is_alive()
    rig.render_lib.fakerender_release_thread(rig.fr, rs)
    worker.join(10)
    assert not worker.is_alive()
