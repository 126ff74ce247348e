"""The drawing module's OpenGL helpers through ctypes against a real context
(Mesa llvmpipe under Xvfb), read back with the GL."""

import ctypes
import struct
from ctypes import byref, c_int, c_uint32, c_void_p

import pytest

from conftest import AttributeBindingEntry, VertexArrayBindingArgs, gl_context
from test_vistrel_buffers import Rig

GL_ARRAY_BUFFER = 0x8892
GL_COPY_READ_BUFFER = 0x8F36
GL_BUFFER_SIZE = 0x8764
GL_TEXTURE_BUFFER = 0x8C2A
GL_TEXTURE_INTERNAL_FORMAT = 0x1003
GL_UNIFORM_BUFFER = 0x8A11
GL_UNIFORM_BUFFER_BINDING = 0x8A28
GL_STATIC_DRAW = 0x88E4
GL_R32F, GL_RGBA8UI = 0x822E, 0x8D7C
GL_POINTS = 0


class Gl:
    def __init__(self):
        self.lib = gl_context()
        self.lib.glGetError.restype = c_uint32

    def __getattr__(self, name):
        return getattr(self.lib, name)

    def buffer(self):
        name = c_uint32()
        self.lib.glGenBuffers(1, byref(name))
        return name.value

    def read(self, name, size):
        out = ctypes.create_string_buffer(size)
        self.lib.glBindBuffer(GL_COPY_READ_BUFFER, name)
        self.lib.glGetBufferSubData(GL_COPY_READ_BUFFER, ctypes.c_ssize_t(0), ctypes.c_ssize_t(size), out)
        return out.raw

    def size(self, name):
        value = c_int(-1)
        self.lib.glBindBuffer(GL_COPY_READ_BUFFER, name)
        self.lib.glGetBufferParameteriv(GL_COPY_READ_BUFFER, GL_BUFFER_SIZE, byref(value))
        return value.value


@pytest.fixture
def gl(vistrel):
    g = Gl()
    assert g.glGetError() == 0
    yield g
    assert g.glGetError() == 0, "a helper left an OpenGL error"


@pytest.fixture
def rig(vistrel):
    module, host, _ = vistrel
    return Rig(module, host)


def test_vertex_buffer_upload(rig, gl):
    vb = rig.vertbuf([("f32", 3, "frand")], 1024)
    rig.m.fill_hair_frand_buffer(vb)
    name = gl.buffer()
    assert rig.m.bind_vert_buffer(vb, name) == 1
    assert rig.status(vb) == 5
    assert gl.read(name, 12 * 1024) == rig.bytes(vb)
    # Not dirty any more: bound, not uploaded.
    ctypes.memset(rig.data(vb), 0, 12)
    rig.m.bind_vert_buffer(vb, name)
    assert gl.read(name, 12) != rig.bytes(vb)[:12]


def test_vertex_array_and_index_upload(rig, gl):
    vb = rig.vertbuf([("f32", 4, "pos"), ("u32", 1, "id", "fetch_int")], 4)
    ctypes.memset(rig.data(vb), 1, 20 * 4)
    rig.host.write(rig.inner(vb), "gpu_vertbuf.status", c_uint32, 3)
    indices = rig.gpu_buffer(6)
    ctypes.memmove(rig.buffer_data(indices), (c_uint32 * 6)(0, 1, 2, 0xFFFFFFFF, 2, 3), 24)
    vao = c_uint32()
    gl.glGenVertexArrays(1, byref(vao))
    vbo, ebo, fresh = gl.buffer(), gl.buffer(), gl.buffer()
    entries = (AttributeBindingEntry * 3)(AttributeBindingEntry(0, 1, b"id"), AttributeBindingEntry(0, 0, b"pos"),
                                          AttributeBindingEntry(0, 2, b"unused"))
    args = VertexArrayBindingArgs(vao.value, vbo, 3, ebo, 6, vb, indices, 0)
    assert rig.m.set_vertex_array_binding(byref(args), entries)
    assert [e.bound for e in entries] == [1, 1, 0]
    assert gl.read(ebo, 24) == ctypes.string_at(rig.buffer_data(indices), 24)
    assert gl.read(vbo, 80) == rig.bytes(vb)
    # Uploaded already, or a count beyond the buffer: nothing uploaded.
    for uploaded, count in ((1, 6), (0, 7), (0, -1)):
        args = VertexArrayBindingArgs(vao.value, vbo, 0, fresh, count, vb, indices, uploaded)
        assert not rig.m.set_vertex_array_binding(byref(args), None)
    assert gl.size(fresh) == 0
    gl.glDeleteVertexArrays(1, byref(vao))


def test_buffer_texture_and_uniform_buffer(rig, gl):
    texture = c_uint32()
    gl.glGenTextures(1, byref(texture))
    buffer = gl.buffer()
    gl.glBindBuffer(GL_TEXTURE_BUFFER, buffer)
    gl.glBufferData(GL_TEXTURE_BUFFER, ctypes.c_ssize_t(64), None, GL_STATIC_DRAW)
    for attrs, expected in (([("f32", 1, "a")], GL_R32F), ([("u8", 4, "a")], GL_RGBA8UI)):
        assert rig.m.bind_texbuf_to_vertbuf(texture.value, buffer, rig.vertbuf(attrs, 4))
        internal = c_int()
        gl.glGetTexLevelParameteriv(GL_TEXTURE_BUFFER, 0, GL_TEXTURE_INTERNAL_FORMAT, byref(internal))
        assert internal.value == expected
    assert not rig.m.bind_texbuf_to_vertbuf(texture.value, buffer, rig.vertbuf([("f32", 3, "a")], 4))
    assert not rig.m.bind_texbuf_to_vertbuf(0, buffer, rig.vertbuf([("f32", 1, "a")], 4))

    ubo = gl.buffer()
    gl.glBindBuffer(GL_UNIFORM_BUFFER, ubo)
    gl.glBufferData(GL_UNIFORM_BUFFER, ctypes.c_ssize_t(64), None, GL_STATIC_DRAW)
    rig.m.bind_uniform_buffer(rig.host.pygpu_uniformbuf(ubo), 2)
    bound = c_int()
    gl.glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 2, byref(bound))
    assert bound.value == ubo
    assert rig.m.get_texture_id(rig.host.pygpu_texture(77)) == 77
    gl.glDeleteTextures(1, byref(texture))


def test_restart_index_and_feedback_calls(rig, gl):
    rig.m.set_primitive_restart_index()
    program = gl.glCreateProgram()
    names = (ctypes.c_char_p * 2)(b"a", b"b")
    rig.m.transform_feedback_names_set(program, names, 2)
    gl.glDeleteProgram(program)
