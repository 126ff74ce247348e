"""ctypes harness: loads a brush module build and the fake host of the same host
version, and declares every export the way the add-on calls it (raw addresses as
integers, argument records laid out byte for byte, c_void_p for pointer results)."""

import ctypes
import os
from ctypes import (POINTER, Structure, byref, c_double, c_float, c_int, c_int16, c_int32,
                    c_int64, c_uint8, c_uint16, c_uint64, c_void_p, c_char_p)
from types import SimpleNamespace

import pytest

from ctypes_harness import (FAKEHOST_BASICS, BUILD_DIR, HOST_BUILDS, FieldAccess, build_ids, declare,  # noqa: F401
                            fakehost_path, import_from_build, load_library)


def module_path(version, tag):
    return os.path.join(BUILD_DIR, "modules", f"velloria_{version}_{tag}.so")


class BrushSettings(Structure):
    _fields_ = [
        ("hair_type", c_int16), ("brush_type", c_int16), ("widget_unit", c_int16),
        ("smooth_mode", c_int16), ("orient_mode", c_int16), ("part_mode", c_int16),
        ("attract_mode", c_int16), ("weight_mode", c_int16), ("continuous_attract", c_int16),
        ("attract_method", c_int16), ("falloff_shape", c_int16), ("rotation_direction", c_int16),
        ("flag", c_int32), ("noise_flag", c_int32), ("rad_3d", c_float),
        ("strength_adjust", c_float), ("limited_length", c_float), ("curving", c_float),
        ("random_control", c_float), ("percent_control", c_float), ("head_strength", c_float),
        ("middle_strength", c_float), ("endpoint_strength", c_float), ("rough_seed", c_int32),
        ("clone_mode", c_int16), ("clone_coordinate", c_int16),
        ("clone_rotation_angle", c_float), ("direction_random", c_float),
        ("strength_random", c_float), ("clip_range", c_float * 2),
        ("brush_color", c_double * 3), ("brush_data", c_void_p),
    ]


class BrushApplyArgs(Structure):
    _fields_ = [("handle", c_void_p), ("mouse", c_float * 2), ("location", c_float * 3),
                ("direction", c_float * 3), ("unused", c_float), ("mode_flag", c_uint8),
                ("padding", c_uint8 * 3)]


class CloneSourceArgs(Structure):
    _fields_ = [("handle", c_void_p), ("mouse", c_float * 2), ("location", c_float * 3),
                ("direction", c_float * 3)]


class CloneDrawArgs(Structure):
    _fields_ = [("skip", c_int16), ("scene", c_void_p), ("object", c_void_p),
                ("psys", c_void_p), ("location", c_float * 3), ("direction", c_float * 3),
                ("rad_3d", c_float), ("coordinate_mode", c_int16), ("rotation_angle", c_float),
                ("points", c_void_p), ("point_float_count", c_int32), ("edges", c_void_p),
                ("edge_int_count", c_int32)]


# name: (restype, argtypes), as the add-on declares them.
EXPORTS = {
    "set_mesh_surface_gpu_batch": (c_void_p, [c_void_p, c_void_p]),
    "restore_gpu_batch": (None, [c_void_p, c_void_p]),
    "init_brush_edit_data": (c_void_p, [c_void_p] * 7 + [POINTER(c_void_p), c_int, POINTER(BrushSettings)]),
    "apply_brush_edit": (c_int, [POINTER(BrushApplyArgs)]),
    "free_brush_edit_data": (None, [c_void_p]),
    "set_clone_source_wrap": (c_int, [POINTER(CloneSourceArgs)]),
    "get_clone_source_for_draw_wrap": (None, [POINTER(CloneDrawArgs)]),
    "reset_clone_source_wrap": (None, [c_int]),
    "set_hair_color_group_wrap": (None, [c_void_p, POINTER(c_double), c_int]),
    "get_hair_color_groups": (c_void_p, [c_void_p, POINTER(c_int)]),
    "extend_color_array_wrap": (None, [c_void_p, c_int]),
    "shrink_color_array_wrap": (None, [c_void_p, POINTER(c_int), c_int]),
    "get_hair_color_wrap": (c_int, [c_void_p, c_void_p]),
    "set_edit_hair_hide_states_wrap": (None, [c_void_p, c_int]),
    "imbuf_to_float_buffer": (c_int, [c_void_p, c_void_p]),
    "geom_icon_to_image": (c_int, [c_void_p, c_void_p, c_int, c_void_p]),
    "set_particle_edit_tool_update_func": (None, [c_void_p, c_int]),
    "set_mesh_calc_normals_function": (None, [c_void_p]),
    "set_mesh_calc_normals_split_function": (None, [c_void_p]),
    "set_mesh_calc_looptri_function": (None, [c_void_p]),
    "set_object_closest_point_on_mesh_function": (None, [c_void_p]),
    "get_widget_unit": (c_uint16, [c_void_p]),
    "set_blender_version_number": (None, [c_int]),
    "convert_curve_to_hair": (None, [c_void_p, c_void_p, c_void_p]),
    "free_c_memory": (None, [c_void_p]),
}

# Fake host C interface: name: (restype, argtypes).
FAKEHOST_FUNCTIONS = {
    **FAKEHOST_BASICS,
    "fakehost_record_extent": (c_int64, [c_char_p]),
    "fakehost_is_poison": (c_int, [c_void_p, c_int64]),
    "fakehost_record": (c_void_p, [c_void_p, c_char_p]),
    "fakehost_array": (c_void_p, [c_void_p, c_uint64, c_char_p]),
    "fakehost_gpu_batch": (c_void_p, [c_void_p]),
    "fakehost_pygpu_batch": (c_void_p, [c_void_p, c_void_p]),
    "fakehost_gpu_indexbuf": (c_void_p, [c_void_p]),
    "fakehost_gpu_buffer": (c_void_p, [c_void_p, c_int, POINTER(c_int64), c_int]),
    "fakehost_mesh_draw_cache": (c_void_p, [c_void_p, c_void_p]),
    "fakehost_mesh": (c_void_p, [c_void_p, c_void_p]),
    "fakehost_imbuf": (c_void_p, [c_void_p, c_int, c_int, c_int, c_int]),
    "fakehost_pyimbuf": (c_void_p, [c_void_p, c_void_p]),
    "fakehost_userdef": (c_void_p, [c_void_p, c_int]),
    "fakehost_function_record": (c_void_p, [c_void_p, c_void_p]),
    "fakehost_property_record": (c_void_p, [c_void_p, c_int32, c_void_p]),
    "fakehost_psys_draw_cache": (c_void_p, [c_void_p]),
    "fakehost_psys": (c_void_p, [c_void_p, c_void_p]),
}


# The fake host's hair scene (tests/fakehost/hair_scene.h), for the stroke tests.
class HairSceneOptions(Structure):
    _fields_ = [("hair_count", c_int32), ("key_count", c_int32), ("grid_nx", c_int32),
                ("grid_ny", c_int32), ("x_mirror", c_int32), ("pixels_per_unit", c_int32),
                ("segment_length", c_float), ("object_offset", c_float * 3)]


class HairScene(Structure):
    _fields_ = [(name, c_void_p) for name in (
        "host", "mesh", "object", "settings", "psys", "modifier", "edit", "evaluated_psys",
        "draw_cache", "scene", "tool_settings", "particle_edit", "region", "view3d",
        "depth_buffer", "depth", "paint_brush")] + [
        ("width", c_int32), ("height", c_int32), ("surface_depth", c_float), ("face_count", c_int32)]


SCENE_FUNCTIONS = {
    "fakehost_hair_scene_default_options": (None, [POINTER(HairSceneOptions)]),
    "fakehost_hair_scene_create": (POINTER(HairScene), [c_void_p, POINTER(HairSceneOptions)]),
    "fakehost_hair_scene_destroy": (None, [POINTER(HairScene)]),
    "fakehost_hair_key_world": (None, [POINTER(HairScene), c_int32, c_int32, POINTER(c_float)]),
    "fakehost_hair_scene_project": (None, [POINTER(HairScene), POINTER(c_float), POINTER(c_float)]),
    "fakehost_hair_scene_unproject": (None, [POINTER(HairScene), POINTER(c_float), POINTER(c_float)]),
}


class FakeHost(FieldAccess):
    """One fake host instance: owns every record it creates until closed."""

    owner = "the fake host"

    def __init__(self, lib):
        self.lib = lib
        self.handle = lib.fakehost_create()
        self.version = lib.fakehost_host_version()

    def close(self):
        self.lib.fakehost_destroy(self.handle)

    def field_offset(self, field):
        return self.lib.fakehost_field_offset(field.encode())

    def constant(self, name):
        return self.lib.fakehost_constant(name.encode())

    def is_poison(self, address, size):
        return bool(self.lib.fakehost_is_poison(address, size))

    def gpu_buffer(self, shape, with_data=True):
        extents = (c_int64 * max(len(shape), 1))(*shape)
        return self.lib.fakehost_gpu_buffer(self.handle, len(shape), extents, int(with_data))

    def __getattr__(self, name):
        # fakehost_<kind>(host, ...) is reachable as host.<kind>(...).
        fn = getattr(self.lib, "fakehost_" + name)
        return lambda *args: fn(self.handle, *args)


class HairSceneRig:
    """The fake host's hair scene; by default 8 hairs of 5 keys rooted at the face
    centres (i - 1.5, j + 0.5) of a 4 x 2 grid, seen from above. `options` sets
    HairSceneOptions fields over the defaults; `brush_size` (when given) is written
    into the first brush slot."""

    def __init__(self, host, brush_size=None, **options):
        self.host, self.lib = host, declare(host.lib, SCENE_FUNCTIONS)
        opts = HairSceneOptions()
        self.lib.fakehost_hair_scene_default_options(byref(opts))
        for name, value in options.items():
            setattr(opts, name, value)
        self.options = opts
        self.ptr = self.lib.fakehost_hair_scene_create(host.handle, byref(opts))
        self.s = self.ptr.contents
        if brush_size is not None:
            slot = self.s.particle_edit + host.offset("HostParticleEditSettings.brushes")
            c_int16.from_address(slot + host.offset("HostParticleBrush.size")).value = brush_size

    def close(self):
        self.lib.fakehost_hair_scene_destroy(self.ptr)

    def addresses(self):
        """The leading arguments of init_brush_edit_data, with no context and no area."""
        s = self.s
        return [0, 0, s.scene, s.object, s.psys, s.region, s.view3d]

    def begin(self, module, settings, buffers=None, count=1):
        """A stroke handle from the export (None when refused); the depth image
        is the one buffer unless `buffers` are given."""
        s = self.s
        if buffers is None:
            buffers = (c_void_p * 1)(s.depth_buffer)
        return module.init_brush_edit_data(None, None, s.scene, s.object, s.psys, s.region, s.view3d,
                                           buffers, count, byref(settings))

    def key_world(self, i, k):
        out = (c_float * 3)()
        self.lib.fakehost_hair_key_world(self.ptr, i, k, out)
        return tuple(out)

    def hair(self, i):
        return [self.key_world(i, k) for k in range(self.options.key_count)]

    def keys(self):
        return [key for i in range(self.options.hair_count) for key in self.hair(i)]

    def pixel(self, world):
        out = (c_float * 2)()
        self.lib.fakehost_hair_scene_project(self.ptr, (c_float * 3)(*world), out)
        return tuple(out)

    def unproject(self, mouse):
        out = (c_float * 3)()
        self.lib.fakehost_hair_scene_unproject(self.ptr, (c_float * 2)(*mouse), out)
        return tuple(out)

    def particle_count(self):
        return self.host.read(self.s.psys, "ParticleSystem.particle_count", c_int32)


def hair_scene_maker(host):
    """(make, close_all): make(**options) builds a HairSceneRig on `host`;
    close_all() frees every scene made."""
    made = []

    def make(**options):
        made.append(HairSceneRig(host, **options))
        return made[-1]

    def close_all():
        for scene in made:
            scene.close()

    return make, close_all


@pytest.fixture
def hair_scenes(build):
    """Makes hair scenes on the build's fake host (see HairSceneRig); every scene
    is freed after the test."""
    make, close_all = hair_scene_maker(build[1])
    yield make
    close_all()


_loaded = {}


def load_build(version, tag):
    key = (version, tag)
    if key not in _loaded:
        _loaded[key] = (load_library(module_path(version, tag), EXPORTS),
                        load_library(fakehost_path(version), FAKEHOST_FUNCTIONS))
    return _loaded[key]


def module_with_host(request, load):
    """Yields (module, fake host, version string) for the build of
    `request.param`, loaded by `load`; closes the host after the test."""
    version, tag = request.param
    module, fakelib = load(version, tag)
    host = FakeHost(fakelib)
    assert host.version == int(version)
    yield module, host, version
    host.close()


@pytest.fixture(params=HOST_BUILDS, ids=build_ids(HOST_BUILDS))
def build(request):
    """(module, fake host, version string) for one host version's build."""
    yield from module_with_host(request, load_build)


# ---- Brush module's Python builds -------------------------------------------------
# Imported as extension modules from <build>/python; the host's Python objects are
# test-only stand-ins (host_stand_ins/).

BUILD_NAMES = {version: f"velloria_{version}_{tag}" for version, tag in HOST_BUILDS}


def stand_ins():
    return import_from_build("velloria_host_stand_ins")


@pytest.fixture
def binding(build):
    """The build's shared library (linux), its Python build (py), the fake host,
    the version string and the stand-ins module, for one host version."""
    linux, host, version = build
    return SimpleNamespace(py=import_from_build(BUILD_NAMES[version]), linux=linux, host=host, version=version,
                           stand_ins=stand_ins())


# ---- Drawing module (vistrel) -------------------------------------------------
# The drawing module resolves OpenGL from the process, as inside the host: load
# libGL globally, make a GLX context current (tests/drawing/glx_context.h), then
# load the module and call init_vistrel.

class CurveTableState(Structure):
    _fields_ = [("curve_mapping", c_void_p), ("table_buffer", c_void_p), ("last_curve", c_int32),
                ("last_timestamp", c_int32), ("curve", c_int32), ("timestamp", c_int32), ("updated", c_uint8)]


class VertexArrayBindingArgs(Structure):
    _fields_ = [("vertex_array", ctypes.c_uint32), ("vertex_buffer", ctypes.c_uint32), ("entry_count", c_int32),
                ("index_buffer", ctypes.c_uint32), ("index_count", c_int32), ("vertbuf", c_void_p),
                ("index_data", c_void_p), ("index_uploaded", c_uint8)]


class AttributeBindingEntry(Structure):
    _fields_ = [("bound", c_uint8), ("location", c_int32), ("name", c_char_p)]


class FakeVertAttr(Structure):
    _fields_ = [("component_type", ctypes.c_uint32), ("component_count", ctypes.c_uint32),
                ("fetch_mode", ctypes.c_uint32), ("name", c_char_p)]


_u32 = ctypes.c_uint32
VISTREL_EXPORTS = {
    "init_vistrel": (c_int, []),
    "set_mesh_surface_gpu_batch": (ctypes.c_bool, [c_void_p, c_void_p]),
    "set_mesh_surface_material_gpu_batch": (ctypes.c_bool, [c_void_p, c_void_p, c_int]),
    "clearup_mesh_surface_gpu_batch": (None, [c_void_p]),
    "set_edit_hair_gpu_batch": (c_void_p, [c_void_p, c_void_p]),
    "get_hair_cache_info": (c_int, [c_void_p, c_int, POINTER(c_int), POINTER(c_int)]),
    "fill_hair_position_buffer": (None, [c_void_p, c_void_p]),
    "fill_hair_strand_data": (None, [c_void_p, c_void_p, c_void_p]),
    "fill_hair_segments_indices": (c_int, [c_void_p, c_void_p, c_int]),
    "fill_hair_strand_color_buf": (ctypes.c_bool, [c_void_p, c_void_p, c_void_p]),
    "fill_hair_frand_buffer": (None, [c_void_p]),
    "set_hair_cache_dirty": (None, [c_void_p]),
    "hair_cache_is_dirty": (ctypes.c_bool, [c_void_p]),
    "update_curve_mapping_table": (c_int, [POINTER(CurveTableState)]),
    "transform_feedback_names_set": (None, [_u32, POINTER(c_char_p), c_int]),
    "begin_transform_feedback": (None, [_u32]),
    "end_transform_feedback": (None, []),
    "get_gpu_batch": (c_void_p, [c_void_p]),
    "restore_gpu_batch": (None, [c_void_p, c_void_p]),
    "bind_vert_buffer": (c_int, [c_void_p, _u32]),
    "set_vertex_array_binding": (ctypes.c_bool, [POINTER(VertexArrayBindingArgs), POINTER(AttributeBindingEntry)]),
    "bind_texbuf_to_vertbuf": (ctypes.c_bool, [_u32, _u32, c_void_p]),
    "bind_uniform_buffer": (None, [c_void_p, _u32]),
    "get_texture_id": (_u32, [c_void_p]),
    "set_primitive_restart_index": (None, []),
    "batch_draw_instanced": (None, [_u32, c_int, c_int, c_int]),
    "pack_material_info_to_buffer": (None, [c_void_p, c_int] + [c_float] * 6),
    "hide_hidden_edit_hair_path": (None, [c_void_p]),
}

DRAW_FUNCTIONS = {
    "fakehost_vertbuf": (c_void_p, [c_void_p, c_int, POINTER(FakeVertAttr), c_int, _u32, c_uint64, c_int]),
    "fakehost_pygpu_vertbuf": (c_void_p, [c_void_p, c_void_p]),
    "fakehost_pygpu_texture": (c_void_p, [c_void_p, _u32]),
    "fakehost_pygpu_uniformbuf": (c_void_p, [c_void_p, _u32]),
    "fakehost_strand_psys": (c_void_p, [c_void_p]),
    "fakehost_strand_parents": (None, [c_void_p, c_void_p, c_int, POINTER(c_int32)]),
    "fakehost_strand_children": (None, [c_void_p, c_void_p, c_int, POINTER(c_int32), POINTER(c_int32)]),
    "fakehost_strand_edit": (c_void_p, [c_void_p, c_void_p, c_int, POINTER(c_int32), POINTER(c_int16)]),
    "fakehost_strand_key_position": (None, [c_int, c_int, POINTER(c_float)]),
    "fakehost_hair_color_property": (c_void_p, [c_void_p, c_void_p, POINTER(c_double), c_int]),
    "fakehost_id_property_release_data": (None, [c_void_p]),
    "fakehost_curve_mapping": (c_void_p, [c_void_p, c_int32, POINTER(c_float), POINTER(c_float)]),
    "fakehost_curve_set_linear_table": (None, [c_void_p, c_int, c_float, c_float, c_float, c_float,
                                               POINTER(c_float), POINTER(c_float)]),
    "fakehost_curve_mapping_release": (None, [c_void_p]),
}


def vistrel_path(version, tag):
    return os.path.join(BUILD_DIR, "modules", f"vistrel_{version}_{tag}.so")


def glx_helper_path():
    return os.path.join(BUILD_DIR, "tests", "drawing", "libglx_test_context.so")


_gl = {}


def gl_context():
    """libGL loaded globally with a GLX 3.3 core context current; the libGL handle."""
    if "gl" not in _gl:
        _gl["gl"] = ctypes.CDLL("libGL.so.1", mode=ctypes.RTLD_GLOBAL)
        _gl["helper"] = ctypes.CDLL(glx_helper_path())
    if _gl["helper"].glxtest_make_current() != 1:
        pytest.fail("no GLX context: is DISPLAY set to an X server with GLX (Xvfb)?")
    return _gl["gl"]


_vistrel_loaded = {}


def load_vistrel(version, tag):
    key = (version, tag)
    if key not in _vistrel_loaded:
        gl_context()
        module = load_library(vistrel_path(version, tag), VISTREL_EXPORTS)
        assert module.init_vistrel() == 1
        fake = load_library(fakehost_path(version), FAKEHOST_FUNCTIONS, DRAW_FUNCTIONS)
        _vistrel_loaded[key] = (module, fake)
    return _vistrel_loaded[key]


@pytest.fixture(params=HOST_BUILDS, ids=build_ids(HOST_BUILDS))
def vistrel(request):
    """(drawing module, fake host, version string) for one host version's build,
    with a GL context current."""
    yield from module_with_host(request, load_vistrel)
