"""The render-hook module's CPython binding for all six build names, imported
by this interpreter (3.11) from the build's python/ folder, apart from the same-named
Linux libraries, and run on the fake renderer of its host version."""

import sys
import threading
from ctypes import c_double, c_uint8, c_uint64, c_void_p

import pytest

from corvane_harness import Rig, load, load_fakes
from ctypes_harness import HOST_BUILDS, PY_TAGS, RENDERHOOK_LINUX_BUILDS, build_ids, import_from_build


METHODS = [
    ("modifiy_hair_shape", "Modifiy hair shape, return whether need reset sample progress."),
    ("swap_session_data", "Swap data of these two sessions."),
    ("switch_session_to_render_mode", "Switch session to render mode."),
    ("increase_session_reset_time", "Increase the reset time of session."),
    ("cancel_session", "Cancel session."),
    ("create_hair_shape_hook", "Create a hair shape hook."),
    ("free_hair_shape_hook", "Free the hair shape hook."),
    ("is_all_hair_updated", "Return all hair updated."),
]

pytestmark = pytest.mark.skipif(sys.version_info[:2] != (3, 11), reason="the modules are built for Python 3.11")


@pytest.fixture(params=HOST_BUILDS, ids=build_ids(HOST_BUILDS))
def binding(request):
    version, tag = request.param
    module = import_from_build(f"corvane_{version}_{tag}")
    fakehost, fakerender = load_fakes(version)
    rig = Rig(int(version), fakehost, fakerender)
    yield module, rig
    rig.close()


def test_module_definition(binding):
    module, rig = binding
    assert module.__name__ == f"corvane_{rig.version}_{PY_TAGS[str(rig.version)]}"
    assert module.__doc__ == "The corvane module"
    functions = [(n, f.__doc__) for n, f in vars(module).items() if callable(f)]
    assert functions == METHODS


def test_hair_shape_and_session_methods(binding):
    module, rig = binding
    scene = rig.hair_scene(3, 2)
    rig.cycles_int(scene, "use_shape_random", 1)
    rig.cycles_float(scene, "radius_range_start", 1.0)
    hook = module.create_hair_shape_hook()
    assert isinstance(hook, int) and hook != 0
    assert module.modifiy_hair_shape(scene.session, hook, 0) is True
    assert scene.radius[0] == 1.0 and scene.radius[scene.keys_per_curve - 1] == 0.0
    assert module.modifiy_hair_shape(scene.session, hook, -1) is False
    assert module.is_all_hair_updated(scene.session) is True

    # The method returns None, but a 2.93 session's reset time still moves.
    assert module.increase_session_reset_time(scene.session) is None
    if rig.has("RenderSession.reset_time"):
        assert rig.read(scene.render_session, "RenderSession.reset_time", c_double) == -1.0
    other = rig.session(1)
    before = rig.render_session(other)
    assert module.swap_session_data(scene.session, other) is None
    assert rig.render_session(scene.session) == before
    assert module.switch_session_to_render_mode(other) is None
    assert rig.read(other, "Session.final_render", c_uint8) == 1
    assert module.free_hair_shape_hook(hook) is None
    assert module.free_hair_shape_hook(0) is None


def test_zero_addresses_raise_the_messages(binding):
    module, rig = binding
    hook = module.create_hair_shape_hook()
    with pytest.raises(ValueError, match="^Session and HairShapeHook must specified.$"):
        module.modifiy_hair_shape(0, hook, 1)
    with pytest.raises(ValueError, match="^Session and HairShapeHook must specified.$"):
        module.modifiy_hair_shape(rig.session(0), 0, 1)
    with pytest.raises(ValueError, match="^Two sessions must specified.$"):
        module.swap_session_data(rig.session(0), 0)
    # The methods without checks return without effect for 0.
    assert module.switch_session_to_render_mode(0) is None
    assert module.increase_session_reset_time(0) is None
    assert module.cancel_session(0) is None
    assert module.is_all_hair_updated(0) is False
    module.free_hair_shape_hook(hook)


@pytest.mark.parametrize("inner", ["Session.render_session", "Session.render_scene", "Session.scene_sync"])
def test_null_inner_pointers(binding, inner):
    module, rig = binding
    session = rig.session(0)
    rig.write(session, inner, c_uint64, 0)
    hook = module.create_hair_shape_hook()
    assert module.modifiy_hair_shape(session, hook, 1) is False
    assert module.increase_session_reset_time(session) is None
    assert module.cancel_session(session) is None
    assert module.is_all_hair_updated(session) is (inner != "Session.scene_sync")
    module.free_hair_shape_hook(hook)


@pytest.mark.parametrize("method,args", [
    ("modifiy_hair_shape", ("1", 1, 0)), ("swap_session_data", (1, "1")),
    ("switch_session_to_render_mode", ("1",)), ("increase_session_reset_time", ("1",)),
    ("cancel_session", ("1",)), ("free_hair_shape_hook", ("1",)), ("is_all_hair_updated", ("1",)),
])
def test_a_str_argument_raises_type_error(binding, method, args):
    module, _ = binding
    with pytest.raises(TypeError):
        getattr(module, method)(*args)


def test_address_out_of_range_raises_overflow_error(binding):
    module, _ = binding
    with pytest.raises(OverflowError):
        module.cancel_session(1 << 70)


# A bad positional argument raises naming the method and the argument, before any work (every
# earlier argument is valid, so the method converts up to the bad one). (method, args, error, message)
NAMED_ARGUMENT_ERRORS = [
    ("modifiy_hair_shape", (1, "h", 0), TypeError,
     r"^modifiy_hair_shape: argument 2 \(hook\): an address must be an int, not str$"),
    ("modifiy_hair_shape", (0, 0, 2 ** 40), OverflowError, r"^modifiy_hair_shape: argument 3 \(flag\): "),
    ("swap_session_data", (1, 1.5), TypeError,
     r"^swap_session_data: argument 2 \(session_b\): an address must be an int, not float$"),
    ("cancel_session", (1 << 70,), OverflowError, r"^cancel_session: argument 1 \(session\): "),
    ("free_hair_shape_hook", (None,), TypeError,
     r"^free_hair_shape_hook: argument 1 \(hook\): an address must be an int, not NoneType$"),
    ("swap_session_data", (1,), TypeError, r"^swap_session_data\(\) takes exactly 2 arguments \(1 given\)$"),
]


def test_bad_positional_arguments_name_the_method_and_the_argument(binding):
    module, _ = binding
    for method, args, error, message in NAMED_ARGUMENT_ERRORS:
        with pytest.raises(error, match=message):
            getattr(module, method)(*args)


def test_overlapping_cancels_release_the_interpreter(binding):
    """Two threads wait in cancel_session on their own sessions until a third
    releases both session threads; both return."""
    module, rig = binding
    sessions = [rig.session(0), rig.session(0)]
    for session in sessions:
        rig.render_lib.fakerender_start_thread(rig.fr, rig.render_session(session), 1)
    workers = [threading.Thread(target=module.cancel_session, args=(s,)) for s in sessions]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join(0.2)
        assert worker.is_alive()  # blocked, yet this thread runs: the lock was released
    releaser = threading.Thread(target=lambda: [
        rig.render_lib.fakerender_release_thread(rig.fr, rig.render_session(s)) for s in sessions])
    releaser.start()
    releaser.join(10)
    for worker in workers:
        worker.join(10)
        assert not worker.is_alive()
    for session in sessions:
        assert rig.progress_text(rig.render_session(session), "status") == "Initializing"


# ---------------------------------------------------------------------------
# Bad input through both doors: the Linux export (ctypes) and the method
# ---------------------------------------------------------------------------

def export_door(lib, capfd):
    """Calls an export; ("message", text) when it printed its message, else
    ("value", result)."""
    def call(name, *args):
        result = getattr(lib, name)(*args)
        printed = capfd.readouterr().out
        if printed:
            return ("message", printed)
        # The method returns None where the export returns the reset time.
        return ("value", None if name == "increase_session_reset_time" else result)
    return call


def method_door(module):
    """Calls a method; ("message", text) when it raised its ValueError."""
    def call(name, *args):
        try:
            return ("value", getattr(module, name)(*args))
        except ValueError as error:
            return ("message", str(error))
    return call


def profile_scene(rig):
    scene = rig.hair_scene(3, 2)
    rig.cycles_int(scene, "use_shape_random", 1)
    rig.cycles_float(scene, "radius_range_start", 1.0)
    return scene


def radii_state(scene):
    """"untouched", "profile" (the linear profile), or the radii themselves."""
    values = [scene.radius[k] for k in range(scene.key_count)]
    n = scene.keys_per_curve
    if values == [-1.0] * scene.key_count:
        return "untouched"
    if values == [1.0 - (k % n) / (n - 1) for k in range(scene.key_count)]:
        return "profile"
    return values


HAIR_MESSAGE = ("message", "Session and HairShapeHook must specified.")
SWAP_MESSAGE = ("message", "Two sessions must specified.")
NONE = ("value", None)


def case_null_session_or_hook(call, rig):
    scene = profile_scene(rig)
    hook = call("create_hair_shape_hook")[1]
    out = [call("modifiy_hair_shape", 0, hook, 1), call("modifiy_hair_shape", scene.session, 0, 1),
           radii_state(scene)]
    call("free_hair_shape_hook", hook)
    return out


def case_zero_addresses(call, rig):
    return [call(name, 0) for name in ("switch_session_to_render_mode", "increase_session_reset_time",
                                       "cancel_session", "is_all_hair_updated", "free_hair_shape_hook")]


def case_swap_refused(call, rig):
    """A zero session, the same session twice, two sessions sharing a scene."""
    a, b = rig.session(0), rig.session(0)
    rig.write(b, "Session.render_scene", c_void_p, rig.read(a, "Session.render_scene", c_void_p))
    before = [rig.render_session(a), rig.render_session(b)]
    out = [call("swap_session_data", a, 0), call("swap_session_data", 0, a), call("swap_session_data", a, a),
           call("swap_session_data", a, b)]
    return out + [[rig.render_session(a), rig.render_session(b)] == before]


def case_null_inner(field):
    def case(call, rig):
        scene = profile_scene(rig)
        other = rig.session(0)
        other_rs = rig.render_session(other)
        rs = rig.render_session(scene.session)
        rig.render_lib.fakerender_progress_set_text(rs, b"status", b"busy")
        rig.write(scene.session, field, c_void_p, None)
        hook = call("create_hair_shape_hook")[1]
        out = [call("modifiy_hair_shape", scene.session, hook, 1),
               call("increase_session_reset_time", scene.session),
               call("cancel_session", scene.session),
               call("is_all_hair_updated", scene.session),
               call("swap_session_data", scene.session, other),
               radii_state(scene), rig.progress_text(rs, "status"), rig.render_session(other) == other_rs]
        if rig.has("RenderSession.reset_time"):
            out.append(rig.read(rs, "RenderSession.reset_time", c_double))
        call("free_hair_shape_hook", hook)
        return out
    return case


def case_scene_lock_fails(call, rig):
    """The scene lock throws (the caller holds the error-checking mutex); the
    next call still writes the radii."""
    scene = profile_scene(rig)
    hook = call("create_hair_shape_hook")[1]
    lib = rig.render_lib
    mutex = rig.address(scene.render_scene, "RenderScene.scene_mutex")
    lib.fakerender_mutex_set_error_checking(mutex, 1)
    lib.fakerender_mutex_lock(mutex)
    out = [call("modifiy_hair_shape", scene.session, hook, 0), radii_state(scene)]
    lib.fakerender_mutex_unlock(mutex)
    lib.fakerender_mutex_set_error_checking(mutex, 0)
    out += [call("modifiy_hair_shape", scene.session, hook, 0), radii_state(scene)]
    call("free_hair_shape_hook", hook)
    return out


BAD_INPUT = [
    ("null_session_or_hook", case_null_session_or_hook, [HAIR_MESSAGE, HAIR_MESSAGE, "untouched"]),
    ("zero_addresses", case_zero_addresses, [NONE, NONE, NONE, ("value", False), NONE]),
    ("swap_refused", case_swap_refused, [SWAP_MESSAGE, SWAP_MESSAGE, NONE, NONE, True]),
    # A null pointer inside the session stops the calls that follow it; the
    # others still act (the hair needs no render session, the cancel no scene).
    ("null_render_session", case_null_inner("Session.render_session"),
     [("value", True), NONE, NONE, ("value", True), NONE, "profile", "busy", True]),
    ("null_render_scene", case_null_inner("Session.render_scene"),
     [("value", False), NONE, NONE, ("value", True), NONE, "untouched", "Initializing", True]),
    ("null_scene_sync", case_null_inner("Session.scene_sync"),
     [("value", False), NONE, NONE, ("value", False), NONE, "untouched", "Initializing", False]),
    ("scene_lock_fails", case_scene_lock_fails, [("value", False), "untouched", ("value", True), "profile"]),
]


@pytest.mark.parametrize("case,expect", [(c, e) for _, c, e in BAD_INPUT], ids=[n for n, _, _ in BAD_INPUT])
@pytest.mark.parametrize("version,tag", RENDERHOOK_LINUX_BUILDS, ids=build_ids(RENDERHOOK_LINUX_BUILDS))
def test_bad_input_is_the_same_through_both_doors(version, tag, case, expect, capfd):
    module = import_from_build(f"corvane_{version}_{tag}")
    lib, fakehost, fakerender = load(version, tag)
    results = []
    for call in (export_door(lib, capfd), method_door(module)):
        rig = Rig(int(version), fakehost, fakerender)
        try:
            results.append(case(call, rig))
        finally:
            rig.close()
    export, method = results
    assert export == method
    assert export[:len(expect)] == expect
