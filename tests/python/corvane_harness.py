"""ctypes harness of the render-hook module: loads a corvane build with the
fake host and fake renderer of the same host version, and declares every
export the way the add-on calls it (raw addresses as integers)."""

import ctypes
import os
from ctypes import (POINTER, Structure, c_bool, c_char_p, c_double, c_float, c_int, c_int32, c_int64,
                    c_uint8, c_void_p)

import pytest

from ctypes_harness import (FAKEHOST_BASICS, BUILD_DIR, RENDERHOOK_LINUX_BUILDS, ROOT, FieldAccess,  # noqa: F401
                            build_ids, declare, fakehost_path, load_library)

HEADER = os.path.join(ROOT, "renderhook", "corvane.h")
EXPORT_MAP = os.path.join(ROOT, "renderhook", "corvane.map")


def module_path(version, tag):
    return os.path.join(BUILD_DIR, "modules", f"corvane_{version}_{tag}.so")


def fakerender_path(version):
    return os.path.join(BUILD_DIR, "tests", "renderhook", f"libfakerender_c_{version}.so")


EXPORTS = {
    "modifiy_hair_shape": (c_bool, [c_void_p, c_void_p, c_int32]),
    "swap_session_data": (None, [c_void_p, c_void_p]),
    "switch_session_to_render_mode": (None, [c_void_p]),
    "increase_session_reset_time": (c_double, [c_void_p]),
    "cancel_session": (None, [c_void_p]),
    "create_hair_shape_hook": (c_void_p, []),
    "free_hair_shape_hook": (None, [c_void_p]),
    "is_all_hair_updated": (c_bool, [c_void_p]),
}


class FakeHairSceneOptions(Structure):
    _fields_ = [("curve_count", c_int32), ("steps", c_int32), ("preview", c_int32),
                ("segment_length", c_float), ("radius", c_float), ("extra_steps", c_int32)]


class FakeHairScene(Structure):
    _fields_ = [(name, c_void_p) for name in (
        "session", "render_session", "render_scene", "scene_sync", "object", "settings", "psys",
        "modifier", "cycles", "render_object", "hair")] + [
        ("curve_count", c_int64), ("key_count", c_int64), ("keys_per_curve", c_int32),
        ("keys", POINTER(c_float)), ("radius", POINTER(c_float)), ("first_keys", POINTER(c_int32))]


FAKEHOST_FUNCTIONS = {
    **FAKEHOST_BASICS,
    "fakehost_idprop_add_int": (c_void_p, [c_void_p, c_void_p, c_char_p, c_int32]),
    "fakehost_idprop_add_float": (c_void_p, [c_void_p, c_void_p, c_char_p, c_float]),
}

FAKERENDER_FUNCTIONS = {
    "fakerender_create": (c_void_p, []),
    "fakerender_destroy": (None, [c_void_p]),
    "fakerender_host_version": (c_int, []),
    "fakerender_field_offset": (c_int64, [c_char_p]),
    "fakerender_constant": (c_int64, [c_char_p]),
    "fakerender_session": (c_void_p, [c_void_p, c_int]),
    "fakerender_session_render_session": (c_void_p, [c_void_p]),
    "fakerender_session_render_scene": (c_void_p, [c_void_p]),
    "fakerender_session_scene_sync": (c_void_p, [c_void_p]),
    "fakerender_set_callbacks": (None, [c_void_p, c_void_p, c_int, c_int]),
    "fakerender_call_callback": (c_int, [c_void_p, c_void_p, c_int]),
    "fakerender_progress_text": (c_char_p, [c_void_p, c_char_p]),
    "fakerender_progress_set_text": (None, [c_void_p, c_char_p, c_char_p]),
    "fakerender_start_thread": (None, [c_void_p, c_void_p, c_int]),
    "fakerender_release_thread": (None, [c_void_p, c_void_p]),
    "fakerender_mutex_lock": (None, [c_void_p]),
    "fakerender_mutex_unlock": (None, [c_void_p]),
    "fakerender_mutex_set_error_checking": (None, [c_void_p, c_int]),
    "fakerender_hair_scene_default_options": (None, [POINTER(FakeHairSceneOptions)]),
    "fakerender_hair_scene": (POINTER(FakeHairScene), [c_void_p, c_void_p, POINTER(FakeHairSceneOptions)]),
}


_loaded = {}


def load_fakes(version):
    """The fake host and fake renderer libraries of a host version."""
    key = ("fakes", version)
    if key not in _loaded:
        # The fake host first: the fake renderer links this very instance.
        _loaded[key] = (load_library(fakehost_path(version), FAKEHOST_FUNCTIONS),
                        load_library(fakerender_path(version), FAKERENDER_FUNCTIONS))
    return _loaded[key]


def load(version, tag):
    key = (version, tag)
    if key not in _loaded:
        fakehost, fakerender = load_fakes(version)
        _loaded[key] = (load_library(module_path(version, tag), EXPORTS), fakehost, fakerender)
    return _loaded[key]


class Rig(FieldAccess):
    """One fake host and fake renderer of a build; owns what they make. Fields
    are the renderer's."""

    owner = "the fake renderer"

    def __init__(self, version, fakehost, fakerender):
        self.version = version
        self.host_lib, self.render_lib = fakehost, fakerender
        self.host = fakehost.fakehost_create()
        self.fr = fakerender.fakerender_create()

    def close(self):
        self.render_lib.fakerender_destroy(self.fr)
        self.host_lib.fakehost_destroy(self.host)

    def field_offset(self, field):
        return self.render_lib.fakerender_field_offset(field.encode())

    def constant(self, name):
        return self.render_lib.fakerender_constant(name.encode())

    def session(self, preview=0):
        return self.render_lib.fakerender_session(self.fr, preview)

    def render_session(self, session):
        return self.render_lib.fakerender_session_render_session(session)

    def hair_scene(self, curves=4, steps=2):
        options = FakeHairSceneOptions()
        self.render_lib.fakerender_hair_scene_default_options(ctypes.byref(options))
        options.curve_count, options.steps = curves, steps
        return self.render_lib.fakerender_hair_scene(self.fr, self.host, ctypes.byref(options)).contents

    def cycles_int(self, scene, name, value):
        self.host_lib.fakehost_idprop_add_int(self.host, scene.cycles, name.encode(), value)

    def cycles_float(self, scene, name, value):
        self.host_lib.fakehost_idprop_add_float(self.host, scene.cycles, name.encode(), value)

    def progress_text(self, render_session, field):
        text = self.render_lib.fakerender_progress_text(render_session, field.encode())
        return None if text is None else text.decode()


@pytest.fixture(params=RENDERHOOK_LINUX_BUILDS, ids=build_ids(RENDERHOOK_LINUX_BUILDS))
def corvane(request):
    """(module, rig) for one Linux build of the render-hook module."""
    version, tag = request.param
    module, fakehost, fakerender = load(version, tag)
    rig = Rig(int(version), fakehost, fakerender)
    assert fakerender.fakerender_host_version() == int(version)
    yield module, rig
    rig.close()
