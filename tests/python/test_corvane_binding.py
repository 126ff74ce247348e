"""The render-hook module's CPython binding for all six build names, imported
by this interpreter (3.11) from the build's python/ folder, apart from the same-named
Linux libraries, and run on the fake renderer of its host version."""

import importlib
import os
import sys
import threading
from ctypes import c_double, c_uint8, c_uint64

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "renderhook"))
from corvane_harness import BUILD_DIR, Rig, load_fakes  # noqa: E402

BUILD_NAMES = [("293", "py39"), ("2934", "py39"), ("300", "py39"), ("310", "py310"), ("320", "py310"),
               ("330", "py310")]
MODULE_DIR = os.path.join(BUILD_DIR, "python")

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


def import_build(name):
    if MODULE_DIR not in sys.path:
        sys.path.insert(0, MODULE_DIR)
    module = importlib.import_module(name)
    assert os.path.dirname(module.__file__) == MODULE_DIR
    return module


@pytest.fixture(params=BUILD_NAMES, ids=[v for v, _ in BUILD_NAMES])
def binding(request):
    version, tag = request.param
    module = import_build(f"corvane_{version}_{tag}")
    fakehost, fakerender = load_fakes(version)
    rig = Rig(int(version), fakehost, fakerender)
    yield module, rig
    rig.close()


def test_module_definition(binding):
    module, rig = binding
    assert module.__name__ == f"corvane_{rig.version}_{'py39' if rig.version in (293, 2934, 300) else 'py310'}"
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
