"""The drawing module's CPython extension modules (one per build name), imported
under Python 3.11 from build/python, apart from the Linux libraries of
the same names. Host Python objects are the stand-ins of vistrel_standins,
laid out as the host lays them out; the add-on's vertex and index objects are
recording classes."""

import ctypes
import os
import struct
import subprocess
import sys
from ctypes import c_int32, c_uint32, c_void_p, byref

import pytest

from conftest import BUILD_DIR, AttributeBindingEntry, VertexArrayBindingArgs, gl_context, load_vistrel
from ctypes_harness import HOST_BUILDS, PYTHON_DIR, build_ids, import_from_build
from test_vistrel_buffers import RESTART, Rig

STANDINS_DIR = os.path.join(BUILD_DIR, "tests", "drawing")

METHODS = [
    "set_mesh_surface_gpu_batch", "set_mesh_surface_material_gpu_batch", "clearup_mesh_surface_gpu_batch",
    "set_edit_hair_gpu_batch", "get_hair_cache_info", "fill_hair_position_buffer", "fill_hair_strand_data",
    "fill_hair_segments_indices", "fill_hair_frand_buffer", "fill_hair_strand_color_buf", "hair_cache_is_dirty",
    "set_hair_cache_dirty", "update_curve_mapping_table", "get_gpu_batch", "restore_gpu_batch",
    "transform_feedback_names_set", "begin_transform_feedback", "end_transform_feedback",
    "set_vertex_array_binding", "bind_vert_buffer", "bind_texbuf_to_vertbuf", "bind_uniform_buffer",
    "get_texture_id", "batch_draw_instanced", "set_primitive_restart_index", "pack_material_info_to_buffer",
    "hide_hidden_edit_hair_path",
]


class Objects:
    """Stand-in host Python objects over fake-host records."""

    def __init__(self, rig, standins):
        self.rig, self.s = rig, standins

    def vertbuf(self, attrs, vertices):
        pyvb = self.rig.vertbuf(attrs, vertices)
        return self.s.vertbuf(self.rig.inner(pyvb)), pyvb

    def buffer(self, elements):
        buf = self.rig.gpu_buffer(elements)
        host = self.rig.host
        return self.s.buffer(1, host.read(buf, "BPyGPUBuffer.shape", c_void_p),
                             host.read(buf, "BPyGPUBuffer.data", c_void_p)), buf


@pytest.fixture(params=HOST_BUILDS, ids=build_ids(HOST_BUILDS))
def ext(request):
    """(extension module, Rig over the fake host, stand-in objects) of one build."""
    version, tag = request.param
    gl_context()  # libGL global first, as in the host process
    standins = import_from_build("vistrel_standins", STANDINS_DIR)
    assert standins.make_current() == 1
    module = import_from_build(f"vistrel_{version}_{tag}", PYTHON_DIR)
    linux_module, fakelib = load_vistrel(version, tag)
    from conftest import FakeHost
    host = FakeHost(fakelib)
    rig = Rig(linux_module, host)
    yield module, rig, Objects(rig, standins)
    host.close()


def test_module_shape(ext):
    module, _, _ = ext
    assert module.__doc__ == "The vistrel module"
    assert [n for n in vars(module) if not n.startswith("__")] == METHODS
    assert module.fill_hair_strand_data.__doc__ == "Fill hair strands data."
    assert module.get_texture_id.__doc__ == "Get gpu texutre id."
    assert not hasattr(module, "init_vistrel")


def test_fillers_and_counts(ext):
    module, rig, obj = ext
    psys = rig.psys(parents=[2, 0, 3], children=[1, 2])
    assert module.get_hair_cache_info(psys, True) == (0, 0, 0)
    assert module.get_hair_cache_info(psys, 1) == (5, 7, 2)  # 1 is not True: the drawn strands
    assert module.get_hair_cache_info(psys, False) == (5, 7, 2)
    vb, raw = obj.vertbuf([("f32", 4, "pos")], 5)
    assert module.fill_hair_position_buffer(psys, vb) is None
    linux = rig.vertbuf([("f32", 4, "pos")], 5)
    rig.m.fill_hair_position_buffer(psys, linux)
    assert rig.bytes(raw) == rig.bytes(linux)
    buf, raw_buf = obj.buffer(6)
    assert module.fill_hair_segments_indices(psys, buf, 2, 12345) == 6
    assert rig.buffer_values(raw_buf, "I", 6) == [0, 1, RESTART, 2, 3, RESTART]
    firsts, raw_f = obj.vertbuf([("u32", 1, "f")], 2)
    counts, raw_c = obj.vertbuf([("u16", 1, "c")], 2)
    module.fill_hair_strand_data(psys, firsts, counts)
    assert struct.unpack("<2I", rig.bytes(raw_f)) == (0, 2)
    frand, raw_r = obj.vertbuf([("f32", 3, "r")], 1024)
    module.fill_hair_frand_buffer(frand)
    linux = rig.vertbuf([("f32", 3, "r")], 1024)
    rig.m.fill_hair_frand_buffer(linux)
    assert rig.bytes(raw_r) == rig.bytes(linux)


def test_colours_filter_and_batches(ext):
    module, rig, obj = ext
    psys = rig.psys(parents=[1, 1, 1, 1])
    values = (ctypes.c_double * 12)(1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0)
    prop = rig.host.hair_color_property(rig.settings(psys), values, 12)
    try:
        vb, raw = obj.vertbuf([("u8", 1, "c")], 4)
        palette, raw_p = obj.buffer(1020)
        assert module.fill_hair_strand_color_buf(psys, vb, palette) is True
        assert list(rig.bytes(raw)[::4]) == [0, 0, 255, 1]
    finally:
        rig.host.lib.fakehost_id_property_release_data(prop)
    assert module.hair_cache_is_dirty(psys) is True
    assert module.hide_hidden_edit_hair_path(psys) is None

    own = rig.host.gpu_batch()
    batch = obj.s.batch(own)
    assert module.get_gpu_batch(batch) == own
    assert module.set_edit_hair_gpu_batch(psys, batch) is None  # no draw cache, no edit-hair batch
    cache = rig.host.psys_draw_cache()
    rig.host.write(psys, "ParticleSystem.draw_cache", c_void_p, cache)
    assert module.hair_cache_is_dirty(psys) is False
    assert module.set_edit_hair_gpu_batch(psys, batch) == own
    assert module.get_gpu_batch(batch) == rig.host.read(cache, "BatchCache.edit_batch", c_void_p)
    module.set_hair_cache_dirty(psys)
    assert module.hair_cache_is_dirty(psys) is True
    module.restore_gpu_batch(batch, own)
    assert module.get_gpu_batch(batch) == own

    surface = rig.host.gpu_batch()
    mesh = rig.host.mesh(rig.host.mesh_draw_cache(surface))
    assert module.set_mesh_surface_gpu_batch(batch, mesh) is True
    assert module.set_mesh_surface_material_gpu_batch(batch, mesh, -1) is False
    assert module.clearup_mesh_surface_gpu_batch(mesh) is None
    flag = rig.host.read(surface, "gpu_batch.flag", c_uint32)
    assert flag & rig.const("gpu_batch.BATCH_DIRTY")

    material, raw_m = obj.buffer(4)
    module.pack_material_info_to_buffer(material, 0, 1.0, 0.5, 0.25, 1.0, 0.5, 0.0)
    assert rig.buffer_values(raw_m, "I", 4)[3] == 0x00FF8000


def test_curve_table_tuple(ext):
    module, rig, obj = ext
    lib = rig.host.lib
    rect = (ctypes.c_float * 4)(0, 1, 0, 1)
    cumap = lib.fakehost_curve_mapping(rig.host.handle, 0, rect, rect)
    try:
        slope = (ctypes.c_float * 2)(0, 0)
        lib.fakehost_curve_set_linear_table(cumap, 0, 0.0, 1.0, 0.5, 0.5, slope, slope)
        rig.host.write(cumap, "curve_mapping.changed_timestamp", c_int32, 4)
        buf, raw = obj.buffer(260)
        assert module.update_curve_mapping_table(cumap, buf, -1, -1) == (True, 0, 4)
        assert module.update_curve_mapping_table(cumap, buf, 0, 4) == (False, 0, 4)
        rig.host.write(cumap, "curve_mapping.current_curve", c_int32, 4)
        assert module.update_curve_mapping_table(cumap, buf, 0, 3) == (False, 0, 3)
    finally:
        lib.fakehost_curve_mapping_release(cumap)


class Vertex:
    def __init__(self, vbo, vert, calls):
        self.vbo, self.vert, self.calls = vbo, vert, calls

    def get_vbo_id(self):
        self.calls.append("get_vbo_id")
        if isinstance(self.vbo, Exception):
            raise self.vbo
        return self.vbo

    def get_vert_buffer(self):
        self.calls.append("get_vert_buffer")
        if isinstance(self.vert, Exception):
            raise self.vert
        return self.vert


class Index:
    """The add-on's index object: len() as a method."""

    def __init__(self, ibo, count, buffer, binded, calls):
        self.ibo, self.count, self.buffer, self.binded, self.calls = ibo, count, buffer, binded, calls

    def get_ibo_id(self):
        self.calls.append("get_ibo_id")
        return self.ibo

    def len(self):
        self.calls.append("len")
        return self.count

    def get_index_buffer(self):
        self.calls.append("get_index_buffer")
        return self.buffer

    def get_binded(self):
        self.calls.append("get_binded")
        return self.binded

    def set_binded(self):
        self.calls.append("set_binded")
        self.binded = True


class SizedIndex(Index):
    """An index object with only the built-in length."""

    len = None

    def __getattribute__(self, name):
        if name == "len":
            raise AttributeError(name)
        return object.__getattribute__(self, name)

    def __len__(self):
        self.calls.append("__len__")
        return self.count


def gl_buffers(gl, n):
    names = (c_uint32 * n)()
    gl.glGenBuffers(n, names)
    return list(names)


def read_buffer(gl, name, size):
    out = ctypes.create_string_buffer(size)
    gl.glBindBuffer(0x8F36, name)
    gl.glGetBufferSubData(0x8F36, ctypes.c_ssize_t(0), ctypes.c_ssize_t(size), out)
    return out.raw


def test_vertex_array_binding_call_order_and_uploads(ext):
    module, rig, obj = ext
    gl = gl_context()
    obj.s.make_current()
    vao = c_uint32()
    gl.glGenVertexArrays(1, byref(vao))
    vbo, ebo_a, ebo_b, ebo_c = gl_buffers(gl, 4)
    vb, raw = obj.vertbuf([("f32", 4, "pos")], 3)
    rig.m.fill_hair_position_buffer(rig.psys(children=[2]), rig.host.pygpu_vertbuf(rig.inner(raw)))
    indices, raw_i = obj.buffer(4)
    ctypes.memmove(rig.buffer_data(raw_i), (c_uint32 * 4)(0, 1, 2, RESTART), 16)
    uploaded = []
    for kind, ebo in ((Index, ebo_a), (SizedIndex, ebo_b)):
        calls = []
        index = kind(ebo, 4, indices, False, calls)
        assert module.set_vertex_array_binding(vao.value, Vertex(vbo, vb, calls), index, {"pos": 0}) is None
        length_call = "len" if kind is Index else "__len__"
        assert calls == ["get_vbo_id", "get_vert_buffer", "get_ibo_id", length_call, "get_index_buffer",
                         "get_binded", "set_binded"]
        uploaded.append(read_buffer(gl, ebo, 16))
    assert uploaded[0] == uploaded[1] == ctypes.string_at(rig.buffer_data(raw_i), 16)
    assert read_buffer(gl, vbo, 48) == rig.bytes(raw)
    # get_binded() True: bound, not uploaded, set_binded not called.
    calls = []
    module.set_vertex_array_binding(vao.value, Vertex(vbo, vb, calls), Index(ebo_c, 4, indices, True, calls), {})
    assert calls[-1] == "get_binded"
    size = ctypes.c_int(-1)
    gl.glBindBuffer(0x8F36, ebo_c)
    gl.glGetBufferParameteriv(0x8F36, 0x8764, byref(size))
    assert size.value == 0
    assert gl.glGetError() == 0
    gl.glDeleteVertexArrays(1, byref(vao))


class Location:
    """An attribute location whose conversion runs `action` first."""

    def __init__(self, value, action):
        self.value, self.action = value, action

    def __index__(self):
        self.action()
        return self.value


def attrib_enabled_and_offset(gl, location):
    enabled, pointer = ctypes.c_int(-1), c_void_p()
    gl.glGetVertexAttribiv(location, 0x8622, byref(enabled))  # GL_VERTEX_ATTRIB_ARRAY_ENABLED
    gl.glGetVertexAttribPointerv(location, 0x8645, byref(pointer))  # GL_VERTEX_ATTRIB_ARRAY_POINTER
    return enabled.value, pointer.value or 0


def test_vertex_array_binding_while_the_locations_change(ext):
    """A location's conversion may add keys to the dictionary or remove an
    earlier one: the binding works on the items it was called with. (Under the
    sanitizer leg a live walk shows up as a write past the entries or a read of a
    freed name.)"""
    module, _, obj = ext
    gl = gl_context()
    obj.s.make_current()
    vb, _ = obj.vertbuf([("f32", 4, "pos"), ("f32", 4, "nor")], 3)
    (vbo,) = gl_buffers(gl, 1)
    grow = {}
    grow["pos"] = Location(0, lambda: grow.update({f"extra{i}": i for i in range(8)}))
    shrink = {"".join(["n", "or"]): 1}  # not interned: the dictionary holds the name's only reference
    shrink["pos"] = Location(0, lambda: shrink.pop(next(iter(shrink))))
    for attributes, expected in ((grow, [(1, 0), (0, 0)]), (shrink, [(1, 0), (1, 16)])):
        vao = c_uint32()
        gl.glGenVertexArrays(1, byref(vao))
        assert module.set_vertex_array_binding(vao.value, Vertex(vbo, vb, []), None, attributes) is None
        gl.glBindVertexArray(vao.value)
        assert [attrib_enabled_and_offset(gl, location) for location in (0, 1)] == expected
        gl.glBindVertexArray(0)
        gl.glDeleteVertexArrays(1, byref(vao))
    assert len(grow) == 9 and list(shrink) == ["pos"]
    assert gl.glGetError() == 0


def current_gl_with_names(obj):
    """The OpenGL entry points with the rig's context current, and a new vertex
    array name and texture name."""
    gl = gl_context()
    obj.s.make_current()
    vao, texture = c_uint32(), c_uint32()
    gl.glGenVertexArrays(1, byref(vao))
    gl.glGenTextures(1, byref(texture))
    return gl, vao, texture


def test_refused_input_through_both_doors(ext):
    """What one door refuses, the other refuses too: the export with its
    neutral result, the method with ValueError. Neither uploads the vertex
    buffer, writes a binding entry or leaves an OpenGL error."""
    module, rig, obj = ext
    gl, vao, texture = current_gl_with_names(obj)
    (vbo,) = gl_buffers(gl, 1)
    vb, raw = obj.vertbuf([("f32", 4, "pos")], 3)
    rig.host.write(rig.inner(raw), "gpu_vertbuf.status", c_uint32, 3)

    def export_counts(psys, use_edit):
        points, elems = ctypes.c_int(-1), ctypes.c_int(-1)
        return rig.m.get_hair_cache_info(psys, use_edit, byref(points), byref(elems)), points.value, elems.value

    def export_binding(vertex_array, vertex_buffer, vertbuf):
        entry = (AttributeBindingEntry * 1)(AttributeBindingEntry(0, 0, b"pos"))
        args = VertexArrayBindingArgs(vertex_array, vertex_buffer, 1, 0, 0, vertbuf, None, 0)
        return rig.m.set_vertex_array_binding(byref(args), entry), entry[0].bound

    def method_binding(vertex_array, vertex_buffer, vertbuf):
        return module.set_vertex_array_binding(vertex_array, Vertex(vertex_buffer, vertbuf, []), None, {"pos": 0})

    rows = [  # (export call, its result, the method's call)
        (lambda: export_counts(0, 0), (0, 0, 0), lambda: module.get_hair_cache_info(0, False)),
        (lambda: export_counts(0, 1), (0, 0, 0), lambda: module.get_hair_cache_info(0, True)),
        # A name of 0 is refused before the vertex-buffer object is read.
        (lambda: rig.m.bind_texbuf_to_vertbuf(0, vbo, None), False,
         lambda: module.bind_texbuf_to_vertbuf(0, vbo, None)),
        (lambda: rig.m.bind_texbuf_to_vertbuf(texture.value, 0, raw), False,
         lambda: module.bind_texbuf_to_vertbuf(texture.value, 0, vb)),
        (lambda: export_binding(0, vbo, raw), (False, 0), lambda: method_binding(0, vbo, vb)),
        (lambda: export_binding(vao.value, 0, raw), (False, 0), lambda: method_binding(vao.value, 0, vb)),
        (lambda: export_binding(vao.value, vbo, None), (False, 0), lambda: method_binding(vao.value, vbo, None)),
    ]
    size = ctypes.c_int(-1)
    for i, (export_call, refused, method_call) in enumerate(rows):
        assert export_call() == refused, i
        with pytest.raises(ValueError):
            method_call()
        assert rig.status(raw) == 3, f"row {i}: the vertex buffer was uploaded"
        gl.glBindBuffer(0x8F36, vbo)
        gl.glGetBufferParameteriv(0x8F36, 0x8764, byref(size))  # GL_BUFFER_SIZE
        assert size.value == 0, i
        assert gl.glGetError() == 0, i
    gl.glDeleteTextures(1, byref(texture))
    gl.glDeleteVertexArrays(1, byref(vao))


def test_failures_raise(ext):
    module, rig, obj = ext
    vb, _ = obj.vertbuf([("f32", 4, "pos")], 3)
    indices, _ = obj.buffer(4)
    vao = c_uint32()
    gl = gl_context()
    obj.s.make_current()
    gl.glGenVertexArrays(1, byref(vao))
    v = vao.value
    ok_vertex = lambda: Vertex(7, vb, [])
    cases = [
        (ValueError, lambda: module.get_hair_cache_info(0, True)),
        (TypeError, lambda: module.get_hair_cache_info("psys", True)),
        (ValueError, lambda: module.bind_texbuf_to_vertbuf(0, 3, vb)),
        (ValueError, lambda: module.bind_texbuf_to_vertbuf(3, 0, vb)),
        (ValueError, lambda: module.set_vertex_array_binding(0, ok_vertex(), None, {})),
        (ValueError, lambda: module.set_vertex_array_binding(v, Vertex(0, vb, []), None, {})),
        (ValueError, lambda: module.set_vertex_array_binding(v, Vertex(7, None, []), None, {})),
        (KeyError, lambda: module.set_vertex_array_binding(v, Vertex(KeyError("vbo"), vb, []), None, {})),
        (LookupError, lambda: module.set_vertex_array_binding(v, Vertex(7, LookupError("vert"), []), None, {})),
        (TypeError, lambda: module.set_vertex_array_binding(v, ok_vertex(), None, {1: 0})),
        (TypeError, lambda: module.set_vertex_array_binding(v, ok_vertex(), None, {"pos": "zero"})),
        (ValueError, lambda: module.set_vertex_array_binding(v, ok_vertex(), Index(9, -1, indices, False, []), {})),
        (ValueError, lambda: module.set_vertex_array_binding(v, ok_vertex(), Index(9, 5, indices, False, []), {})),
        (TypeError, lambda: module.set_vertex_array_binding(v, ok_vertex(), Index(9, "4", indices, False, []), {})),
        (TypeError, lambda: module.set_vertex_array_binding(v, ok_vertex(), None, [])),
        (TypeError, lambda: module.transform_feedback_names_set(1, ["a", 2])),
        (TypeError, lambda: module.clearup_mesh_surface_gpu_batch(1.5)),
    ]
    for error, call in cases:
        with pytest.raises(error):
            call()
        assert gl.glGetIntegerv is not None
    current = ctypes.c_int(-1)
    gl.glGetIntegerv(0x85B5, byref(current))  # GL_VERTEX_ARRAY_BINDING
    assert current.value == 0, "error paths unbind the vertex array"
    assert gl.glGetError() == 0
    gl.glDeleteVertexArrays(1, byref(vao))


# A bad positional argument raises naming the method and the argument, before any GL call (every
# earlier argument is valid, so the method converts up to the bad one). (method, args, error, message)
NAMED_ARGUMENT_ERRORS = [
    ("clearup_mesh_surface_gpu_batch", ("m",), TypeError,
     r"^clearup_mesh_surface_gpu_batch: argument 1 \(mesh\): an address must be an int, not str$"),
    ("get_hair_cache_info", (2 ** 64, True), OverflowError, r"^get_hair_cache_info: argument 1 \(psys\): "),
    ("set_mesh_surface_material_gpu_batch", (None, 0, "1"), TypeError,
     r"^set_mesh_surface_material_gpu_batch: argument 3 \(index\): "),
    ("update_curve_mapping_table", (0, None, 2 ** 40, 0), OverflowError,
     r"^update_curve_mapping_table: argument 3 \(last_curve\): "),
    ("pack_material_info_to_buffer", (None, 0, 1.0, "g", 0.0, 1.0, 0.5, 0.0), TypeError,
     r"^pack_material_info_to_buffer: argument 4 \(green\): "),
    ("begin_transform_feedback", (-1,), OverflowError, r"^begin_transform_feedback: argument 1 \(primitive\): "),
    ("transform_feedback_names_set", (1, ["a", 2]), TypeError,
     r"^transform_feedback_names_set: argument 2 \(names\): "),
    ("set_vertex_array_binding", (1, None, None, []), TypeError,
     r"^set_vertex_array_binding: argument 4 \(attributes\): must be dict, not list$"),
    ("fill_hair_segments_indices", (0, None, 1), TypeError,
     r"^fill_hair_segments_indices\(\) takes exactly 4 arguments \(3 given\)$"),
]


def test_bad_positional_arguments_name_the_method_and_the_argument(ext):
    module, _, _ = ext
    gl = gl_context()
    for method, args, error, message in NAMED_ARGUMENT_ERRORS:
        with pytest.raises(error, match=message):
            getattr(module, method)(*args)
        assert gl.glGetError() == 0, method


def test_gl_values_outside_32_bits_raise_and_bind_nothing(ext):
    """Names and enums are GLuint, locations and counts GLint: a value outside
    its 32 bits raises OverflowError naming the argument, where a cast would keep
    the low bits and bind another object; nothing is bound or uploaded and no
    OpenGL error is left. A name that cannot be encoded raises its encoding error."""
    module, rig, obj = ext
    gl, vao, texture = current_gl_with_names(obj)
    vbo, other, ebo, ubo_name, texbuf = gl_buffers(gl, 5)
    vb, raw = obj.vertbuf([("f32", 4, "pos")], 3)
    indices, _ = obj.buffer(4)
    ubo = obj.s.uniformbuf(rig.host.read(rig.host.pygpu_uniformbuf(ubo_name), "pygpu_uniformbuf.buffer", c_void_p))
    program = gl.glCreateProgram()
    v, t, wrap = vao.value, texture.value, 2 ** 32
    rig.host.write(rig.inner(raw), "gpu_vertbuf.status", c_uint32, 3)
    module.set_vertex_array_binding(v, Vertex(vbo, vb, []), None, {})  # vbo holds the data: 48 bytes

    def binding(vertex_buffer=vbo, attributes=None, index=None):
        return lambda: module.set_vertex_array_binding(v, Vertex(vertex_buffer, vb, []), index, attributes or {})

    vab = "set_vertex_array_binding: argument"
    rows = [  # (the start of the OverflowError's message, call); None: the name's UnicodeEncodeError
        (f"{vab} 1 (vertex_array)", lambda: module.set_vertex_array_binding(wrap + v, Vertex(vbo, vb, []), None, {})),
        (f"{vab} 1 (vertex_array)", lambda: module.set_vertex_array_binding(-1, Vertex(vbo, vb, []), None, {})),
        (f"{vab} 2 (vertex.get_vbo_id())", binding(vertex_buffer=wrap + other)),
        (f"{vab} 2 (vertex.get_vbo_id())", binding(vertex_buffer=2 ** 40)),
        (f"{vab} 2 (vertex.get_vbo_id())", binding(vertex_buffer=-1)),
        (f"{vab} 4 (attributes)", binding(attributes={"pos": 2 ** 40})),
        (f"{vab} 4 (attributes)", binding(attributes={"pos": 2 ** 31})),
        (f"{vab} 4 (attributes)", binding(attributes={"pos": -2 ** 31 - 1})),
        (f"{vab} 3 (index.get_ibo_id())", binding(index=Index(wrap + ebo, 4, indices, False, []))),
        (f"{vab} 3 (index.get_ibo_id())", binding(index=Index(-1, 4, indices, False, []))),
        # The location runs Python code after the name failed to encode.
        (None, binding(attributes={"\ud800": Location(0, lambda: None)})),
        ("bind_vert_buffer: argument 2 (buffer)", lambda: module.bind_vert_buffer(vb, wrap + other)),
        ("bind_vert_buffer: argument 2 (buffer)", lambda: module.bind_vert_buffer(vb, -1)),
        ("bind_texbuf_to_vertbuf: argument 1 (texture)", lambda: module.bind_texbuf_to_vertbuf(wrap + t, texbuf, vb)),
        ("bind_texbuf_to_vertbuf: argument 1 (texture)", lambda: module.bind_texbuf_to_vertbuf(-1, texbuf, vb)),
        ("bind_texbuf_to_vertbuf: argument 2 (buffer)", lambda: module.bind_texbuf_to_vertbuf(t, -1, vb)),
        ("bind_uniform_buffer: argument 2 (slot)", lambda: module.bind_uniform_buffer(ubo, wrap + 2)),
        ("bind_uniform_buffer: argument 2 (slot)", lambda: module.bind_uniform_buffer(ubo, -1)),
        ("batch_draw_instanced: argument 1 (mode)", lambda: module.batch_draw_instanced(wrap, 3, 1, 0)),
        ("batch_draw_instanced: argument 1 (mode)", lambda: module.batch_draw_instanced(-1, 3, 1, 0)),
        ("batch_draw_instanced: argument 2 (count)", lambda: module.batch_draw_instanced(0, 2 ** 31, 1, 0)),
        ("batch_draw_instanced: argument 3 (instances)", lambda: module.batch_draw_instanced(0, 3, -2 ** 31 - 1, 0)),
        ("transform_feedback_names_set: argument 1 (program)",
         lambda: module.transform_feedback_names_set(wrap + program, ["v0"])),
        ("transform_feedback_names_set: argument 1 (program)", lambda: module.transform_feedback_names_set(-1, ["v0"])),
        # 2 ** 32 would begin with GL_POINTS.
        ("begin_transform_feedback: argument 1 (primitive)", lambda: module.begin_transform_feedback(wrap)),
        ("begin_transform_feedback: argument 1 (primitive)", lambda: module.begin_transform_feedback(2 ** 64)),
    ]

    def state():
        sizes = []
        for name in (vbo, other, ebo):
            size = ctypes.c_int(-1)
            gl.glBindBuffer(0x8F36, name)
            gl.glGetBufferParameteriv(0x8F36, 0x8764, byref(size))  # GL_BUFFER_SIZE
            sizes.append(size.value)
        gl.glBindVertexArray(v)
        element = ctypes.c_int(-1)
        gl.glGetIntegerv(0x8895, byref(element))  # GL_ELEMENT_ARRAY_BUFFER_BINDING
        attributes = [attrib_enabled_and_offset(gl, location) for location in (0, 1)]
        gl.glBindVertexArray(0)
        slot, store, current = ctypes.c_int(-1), ctypes.c_int(-1), ctypes.c_int(-1)
        gl.glGetIntegeri_v(0x8A28, 2, byref(slot))  # GL_UNIFORM_BUFFER_BINDING
        gl.glBindTexture(0x8C2A, t)
        gl.glGetTexLevelParameteriv(0x8C2A, 0, 0x8C2D, byref(store))  # GL_TEXTURE_BUFFER_DATA_STORE_BINDING
        gl.glBindTexture(0x8C2A, 0)
        gl.glGetIntegerv(0x85B5, byref(current))  # GL_VERTEX_ARRAY_BINDING
        return sizes, element.value, attributes, slot.value, store.value, current.value

    before = state()
    assert before == ([48, 0, 0], 0, [(0, 0), (0, 0)], 0, 0, 0)
    failed = []
    for i, (message, call) in enumerate(rows):
        rig.host.write(rig.inner(raw), "gpu_vertbuf.status", c_uint32, 3)  # an upload would show
        try:
            call()
            failed.append((i, "returned"))
        except (UnicodeEncodeError if message is None else OverflowError) as raised:
            if message is not None and not str(raised).startswith(message + ": "):
                failed.append((i, str(raised)))
        except Exception as raised:
            failed.append((i, f"{type(raised).__name__}: {raised}"))
        after = state()
        if after != before:
            failed.append((i, after))
            before = after  # report each row's own change once
        gl_error = gl.glGetError()
        while gl.glGetError() != 0:
            pass
        if gl_error != 0:
            failed.append((i, f"GL error {gl_error:#x}"))
    assert not failed, "\n".join(map(str, failed))
    gl.glDeleteProgram(program)
    gl.glDeleteTextures(1, byref(texture))
    gl.glDeleteVertexArrays(1, byref(vao))


VARYINGS_SHADER = b"""#version 330 core
out float v0; out float v1; out float v2; out float v3; out float v4; out float v5;
out float v6; out float v7; out float v8; out float v9; out float v10; out float v11;
void main() { v0 = v1 = v2 = v3 = v4 = v5 = v6 = v7 = v8 = v9 = v10 = v11 = 1.0; gl_Position = vec4(0.0); }
"""


@pytest.mark.parametrize("count", [2, 9, 12])
def test_transform_feedback_names(ext, count):
    module, _, obj = ext
    gl = gl_context()
    obj.s.make_current()
    shader = gl.glCreateShader(0x8B31)
    source = ctypes.c_char_p(VARYINGS_SHADER)
    gl.glShaderSource(shader, 1, byref(source), None)
    gl.glCompileShader(shader)
    program = gl.glCreateProgram()
    gl.glAttachShader(program, shader)
    names = [f"v{i}" for i in range(count)]
    module.transform_feedback_names_set(program, names)
    gl.glLinkProgram(program)
    linked, varyings = ctypes.c_int(), ctypes.c_int()
    gl.glGetProgramiv(program, 0x8B82, byref(linked))
    gl.glGetProgramiv(program, 0x8C83, byref(varyings))  # GL_TRANSFORM_FEEDBACK_VARYINGS
    assert linked.value == 1 and varyings.value == count
    got = []
    for i in range(count):
        name = ctypes.create_string_buffer(16)
        length, size, kind = ctypes.c_int(), ctypes.c_int(), c_uint32()
        gl.glGetTransformFeedbackVarying(program, i, 16, byref(length), byref(size), byref(kind), name)
        got.append(name.value.decode())
    assert got == names
    module.transform_feedback_names_set(program, 5)  # not a sequence: nothing
    gl.glDeleteProgram(program)
    gl.glDeleteShader(shader)
    assert gl.glGetError() == 0


IMPORT_WITHOUT_CONTEXT = r"""
import ctypes, importlib, sys
ctypes.CDLL("libGL.so.1", mode=ctypes.RTLD_GLOBAL)
sys.path.insert(0, sys.argv[1])
try:
    importlib.import_module(sys.argv[2])
except ImportError as error:
    print("ImportError:", error)
"""


def test_import_without_context_fails():
    version, tag = HOST_BUILDS[0]
    result = subprocess.run([sys.executable, "-c", IMPORT_WITHOUT_CONTEXT, PYTHON_DIR, f"vistrel_{version}_{tag}"],
                            capture_output=True, text=True, timeout=60)
    assert result.stdout.startswith("ImportError: Missing GL version"), result.stdout + result.stderr
