"""The drawing module's fillers, colour palette, hidden-strand filter, curve
table and material records through ctypes on the shared libraries, in all six
builds. Fake-host records are laid out from the layout table; every buffer has
poison after its stated size, which must survive."""

import ctypes
import math
import struct
from ctypes import POINTER, byref, c_double, c_float, c_int, c_int16, c_int32, c_int64, c_uint32

import pytest

from conftest import CurveTableState, FakeVertAttr

SLACK = 32
RESTART = 0xFFFFFFFF


def ints(ctype, values):
    return (ctype * max(len(values), 1))(*values)


class Rig:
    def __init__(self, module, host):
        self.m, self.host = module, host

    def const(self, name):
        return self.host.constant(name)

    def vertbuf(self, attrs, vertices, slack=SLACK, deinterleaved=False):
        """A Python vertex-buffer object; attrs are (type name, count, name[, fetch name])."""
        table = (FakeVertAttr * len(attrs))()
        for i, row in enumerate(attrs):
            kind, count, name = row[:3]
            fetch = row[3] if len(row) > 3 else "fetch_float"
            table[i] = FakeVertAttr(self.const("gpu_vertattr.component_" + kind), count,
                                    self.const("gpu_vertattr." + fetch), name.encode())
        vb = self.host.vertbuf(len(attrs), table, int(deinterleaved), vertices, slack, 1)
        return self.host.pygpu_vertbuf(vb)

    def inner(self, pyvb):
        return self.host.read(pyvb, "pygpu_vertbuf.buffer", ctypes.c_void_p)

    def data(self, pyvb):
        return self.host.read(self.inner(pyvb), "gpu_vertbuf.data", ctypes.c_void_p)

    def stated(self, pyvb):
        vb = self.inner(pyvb)
        fmt = self.host.read(vb, "gpu_vertbuf.format", c_uint32)
        stride = (fmt >> self.const("gpu_vertformat.stride_shift")) & ((1 << self.const("gpu_vertformat.stride_bits")) - 1)
        return stride * self.host.read(vb, "gpu_vertbuf.vertex_count", c_uint32)

    def status(self, pyvb):
        return self.host.read(self.inner(pyvb), "gpu_vertbuf.status", c_uint32)

    def bytes(self, pyvb):
        return ctypes.string_at(self.data(pyvb), self.stated(pyvb))

    def slack_intact(self, pyvb):
        return self.host.is_poison(self.data(pyvb) + self.stated(pyvb), SLACK)

    def gpu_buffer(self, elements):
        """A GPU buffer of `elements` 4-byte elements with poison after them."""
        buf = self.host.gpu_buffer([elements + SLACK // 4])
        shape = self.host.read(buf, "BPyGPUBuffer.shape", ctypes.c_void_p)
        c_int64.from_address(shape).value = elements
        return buf

    def buffer_data(self, buf):
        return self.host.read(buf, "BPyGPUBuffer.data", ctypes.c_void_p)

    def buffer_values(self, buf, fmt, count):
        return list(struct.unpack(f"<{count}{fmt}", ctypes.string_at(self.buffer_data(buf), 4 * count)))

    def buffer_slack_intact(self, buf, elements):
        return self.host.is_poison(self.buffer_data(buf) + 4 * elements, SLACK)

    # Particle systems ------------------------------------------------------
    def psys(self, parents=(), children=(), parent_of=None):
        psys = self.host.strand_psys()
        if parents:
            self.host.strand_parents(psys, len(parents), ints(c_int32, parents))
        if children:
            parent_of = parent_of or [0] * len(children)
            self.host.strand_children(psys, len(children), ints(c_int32, children), ints(c_int32, parent_of))
        return psys

    def settings(self, psys):
        return self.host.read(psys, "ParticleSystem.settings", ctypes.c_void_p)

    def show_parents(self, psys):
        self.host.write(self.settings(psys), "HostParticleSettings.display_flag", c_int32,
                        self.const("HostParticleSettings.display_flag_parents"))

    def info(self, psys, use_edit=0):
        points, elems = c_int(-1), c_int(-1)
        strands = self.m.get_hair_cache_info(psys, use_edit, byref(points), byref(elems))
        return strands, points.value, elems.value

    def strand_data(self, psys, strands):
        firsts = self.vertbuf([("u32", 1, "first")], strands)
        counts = self.vertbuf([("u16", 1, "count")], strands)
        self.m.fill_hair_strand_data(psys, firsts, counts)
        assert self.slack_intact(firsts) and self.slack_intact(counts)
        raw_f, raw_c = self.bytes(firsts), self.bytes(counts)
        return ([struct.unpack_from("<I", raw_f, 4 * s)[0] for s in range(strands)],
                [struct.unpack_from("<H", raw_c, 4 * s)[0] for s in range(strands)])


@pytest.fixture
def rig(vistrel):
    module, host, _ = vistrel
    return Rig(module, host)


def test_walk_parents_children_and_percentage(rig):
    psys = rig.psys(parents=[2, 0, 3], children=[1, 2, -1, 4])
    # Children only while the display flag is clear; zero and negative segments skipped.
    assert rig.info(psys) == (3, 10, 13)
    assert rig.strand_data(psys, 3) == ([0, 2, 5], [1, 2, 4])
    rig.show_parents(psys)
    assert rig.info(psys) == (5, 17, 22)
    assert rig.strand_data(psys, 5) == ([0, 3, 7, 9, 12], [2, 3, 1, 2, 4])
    seven = rig.psys(children=[1, 2, 3, 4, 5, 6, 7])
    rig.host.write(rig.settings(seven), "HostParticleSettings.child_display_percent", c_int16, 50)
    assert rig.info(seven) == (3, 9, 12)


def test_child_percentage_in_64_bits_stops_at_the_path_cache(rig):
    psys = rig.psys(children=[1, 1])
    rig.host.write(psys, "ParticleSystem.child_count", c_int32, 30_000_000)
    assert rig.info(psys) == (2, 4, 6)
    assert rig.strand_data(psys, 2) == ([0, 2], [1, 1])


def test_cache_info_with_edit_data(rig):
    psys = rig.psys(parents=[1, 1])
    assert rig.info(psys, use_edit=1) == (0, 0, 0)
    rig.host.strand_edit(psys, 3, ints(c_int32, [2, 0, 1]), ints(c_int16, [0, 0, 0]))
    assert rig.info(psys, use_edit=1) == (2, 5, 7)
    assert rig.info(psys, use_edit=0x100) == (2, 4, 6)  # only the low byte counts


def test_positions_with_normalised_length(rig):
    psys = rig.psys(children=[2, 0, 3])
    # Child 2 collapses onto one point: its lengths stay 0.
    paths = rig.host.read(psys, "ParticleSystem.child_path_cache", ctypes.c_void_p)
    stride = rig.const("HostPathCacheKey.stride")
    third = ctypes.c_void_p.from_address(paths + 2 * 8).value
    for k in range(4):
        ctypes.memmove(rig.host.address(third + k * stride, "HostPathCacheKey.location"), (c_float * 3)(1, 1, 1), 12)
    vb = rig.vertbuf([("f32", 4, "pos")], 7)
    rig.m.fill_hair_position_buffer(psys, vb)
    records = list(struct.iter_unpack("<4f", rig.bytes(vb)))
    first = []
    for k in range(3):
        key = (c_float * 3)()
        rig.host.lib.fakehost_strand_key_position(0, k, key)
        first.append(tuple(key))
    lengths = [0.0, math.dist(first[0], first[1]), math.dist(first[0], first[1]) + math.dist(first[1], first[2])]
    for k in range(3):
        assert records[k][:3] == pytest.approx(first[k])
        assert records[k][3] == pytest.approx(lengths[k] / lengths[2], rel=1e-6)
    assert records[2][3] == 1.0
    assert [r[3] for r in records[3:]] == [0.0] * 4
    assert rig.slack_intact(vb)
    assert rig.status(vb) & 2


def test_segment_indices(rig):
    psys = rig.psys(children=[2, 0, 5, 1])
    buf = rig.gpu_buffer(15)
    assert rig.m.fill_hair_segments_indices(psys, buf, 4) == 15
    assert rig.buffer_values(buf, "I", 15) == [0, 1, 2, 3, RESTART, 4, 5, 6, 7, RESTART, 8, 9, 10, 11, RESTART]
    buf = rig.gpu_buffer(3)
    assert rig.m.fill_hair_segments_indices(psys, buf, 0) == 3
    assert rig.buffer_values(buf, "I", 3) == [RESTART] * 3
    short = rig.gpu_buffer(14)
    assert rig.m.fill_hair_segments_indices(psys, short, 4) == 14
    assert rig.buffer_slack_intact(short, 14)


_frand_first = {}


def test_random_table_is_the_same_everywhere(rig, vistrel):
    vb = rig.vertbuf([("f32", 3, "frand")], 1024)
    rig.m.fill_hair_frand_buffer(vb)
    table = rig.bytes(vb)
    records = list(struct.iter_unpack("<fII", table))
    assert all(0.0 <= b <= 1.0 and o < 2 ** 31 and m < 2 ** 31 for b, o, m in records)
    assert len(set(records)) > 1000
    _frand_first.setdefault("table", table)
    assert table == _frand_first["table"], "every build and call writes the same table"
    short = rig.vertbuf([("f32", 3, "frand")], 1023)
    rig.m.fill_hair_frand_buffer(short)
    assert rig.slack_intact(short)
    assert rig.bytes(short) == table[:12 * 1023]


def test_fillers_into_buffers_one_record_short(rig):
    psys = rig.psys(parents=[2, 3], children=[1, 4])
    rig.show_parents(psys)
    strands, points, _ = rig.info(psys)
    cases = [
        ("f32", 4, points, lambda vb: rig.m.fill_hair_position_buffer(psys, vb)),
        ("u32", 1, strands, lambda vb: rig.m.fill_hair_strand_data(psys, vb, rig.vertbuf([("u16", 1, "n")], 8))),
        ("u16", 1, strands, lambda vb: rig.m.fill_hair_strand_data(psys, rig.vertbuf([("u32", 1, "f")], 8), vb)),
    ]
    for kind, count, records, fill in cases:
        full, short = rig.vertbuf([(kind, count, "a")], records), rig.vertbuf([(kind, count, "a")], records - 1)
        fill(full)
        fill(short)
        assert rig.slack_intact(full) and rig.slack_intact(short), kind
        assert rig.bytes(full)[:len(rig.bytes(short))] == rig.bytes(short), kind


class Colors:
    def __init__(self, rig):
        self.rig, self.props = rig, []

    def scene(self, colors, parents):
        psys = self.rig.psys(parents=[1] * parents)
        values = (c_double * max(len(colors), 1))(*colors)
        self.props.append(self.rig.host.hair_color_property(self.rig.settings(psys), values, len(colors)))
        return psys

    def fill(self, psys, strands, palette):
        vb = self.rig.vertbuf([("u8", 1, "color")], strands)
        ok = self.rig.m.fill_hair_strand_color_buf(psys, vb, palette)
        assert self.rig.slack_intact(vb)
        return ok, list(self.rig.bytes(vb)[::4])

    def close(self):
        for p in self.props:
            self.rig.host.lib.fakehost_id_property_release_data(p)


@pytest.fixture
def colors(rig):
    c = Colors(rig)
    yield c
    c.close()


def test_colour_palette(rig, colors):
    palette = rig.gpu_buffer(255 * 4)
    ok, index = colors.fill(colors.scene([1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0], 4), 4, palette)
    assert ok and index == [0, 0, 255, 1]
    assert rig.buffer_values(palette, "f", 8)[:3] == [1, 0, 0]
    assert rig.buffer_values(palette, "f", 8)[4:7] == [0, 1, 0]
    # A property of length 7 holds two colours.
    assert colors.fill(colors.scene([1, 0, 0, 0, 1, 0, 0.5], 4), 4, rig.gpu_buffer(1020))[1] == [0, 1, 255, 255]
    # NaN colours share a slot by their bits; -0 is black.
    nan = float("nan")
    assert colors.fill(colors.scene([nan, 0, 0, nan, 0, 0, -0.0, 0, 0, 1, 0, 0], 4), 4,
                       rig.gpu_buffer(1020))[1] == [0, 0, 255, 1]
    assert rig.buffer_slack_intact(palette, 255 * 4)


def test_full_palette(rig, colors):
    values = []
    for i in range(300):
        values += [1.0 + i, 0.5, 0.25]
    values[3 * 299] = 1.0
    ok, index = colors.fill(colors.scene(values, 300), 300, rig.gpu_buffer(1020))
    assert index == list(range(255)) + [255] * 45


def test_colour_without_property(rig):
    psys = rig.psys(parents=[1, 1])
    vb = rig.vertbuf([("u8", 1, "color")], 2)
    assert not rig.m.fill_hair_strand_color_buf(psys, vb, rig.gpu_buffer(16))
    assert rig.status(vb) == 1 and rig.host.is_poison(rig.data(vb), 8 + SLACK)


def test_children_with_parents_outside_the_system(rig, colors):
    psys = colors.scene([1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0], 2)
    rig.host.strand_children(psys, 3, ints(c_int32, [1, 1, 1]), ints(c_int32, [-1, 2, 1]))
    assert colors.fill(psys, 3, rig.gpu_buffer(1020))[1] == [255, 255, 0]


def test_hidden_filter(rig):
    psys = rig.psys(parents=[2] * 5)
    hidden = rig.const("PTCacheEditPoint.flag_hidden")
    root_bit = rig.const("BakeKey.edit_flag_root_hidden")
    rig.host.strand_edit(psys, 5, ints(c_int32, [2] * 5), ints(c_int16, [hidden, 0, 0, hidden, 0]))
    cache = rig.host.psys_draw_cache()
    rig.host.write(psys, "ParticleSystem.draw_cache", ctypes.c_void_p, cache)
    ib = rig.host.read(cache, "BatchCache.edit_index_buffer", ctypes.c_void_p)
    # Before the host has built the buffer's data: nothing filtered, not marked.
    rig.m.hide_hidden_edit_hair_path(psys)
    assert rig.host.read(cache, "BatchCache.hidden_filter_marker", c_int32) == 0
    data = rig.host.array(15 * 4, b"indices")
    ctypes.memmove(data, (c_uint32 * 15)(*range(15)), 60)
    rig.host.write(ib, "gpu_indexbuf.data", ctypes.c_void_p, data)
    rig.host.write(ib, "gpu_indexbuf.index_type", c_uint32, rig.const("gpu_indexbuf.index_type_u16") + 1)
    rig.host.write(ib, "gpu_indexbuf.index_count", c_uint32, 15)
    rig.m.hide_hidden_edit_hair_path(psys)
    assert rig.host.read(ib, "gpu_indexbuf.index_count", c_uint32) == 12
    assert list((c_uint32 * 12).from_address(data)) == [3, 4, 5, RESTART, 6, 7, 8, RESTART, 12, 13, 14, RESTART]
    particles = rig.host.read(psys, "ParticleSystem.particles", ctypes.c_void_p)
    flags = []
    for i in range(5):
        key = rig.host.read(particles + i * rig.const("ParticleData.stride"), "ParticleData.hair_keys", ctypes.c_void_p)
        flags.append(bool(rig.host.read(key, "BakeKey.edit_flag", ctypes.c_uint16) & root_bit))
    assert flags == [True, False, False, True, False]
    assert rig.host.read(cache, "BatchCache.hidden_filter_marker", c_int32) == 1
    rig.m.hide_hidden_edit_hair_path(psys)
    assert rig.host.read(ib, "gpu_indexbuf.index_count", c_uint32) == 12


def test_curve_table(rig):
    lib = rig.host.lib
    clip, current = (c_float * 4)(0, 1, 0, 1), (c_float * 4)(0, 1, 0.25, 0.75)
    cumap = lib.fakehost_curve_mapping(rig.host.handle, 0, clip, current)
    try:
        slope = (c_float * 2)(1, 1)
        lib.fakehost_curve_set_linear_table(cumap, 0, 0.0, 1.0, 0.0, 1.0, slope, slope)
        rig.host.write(cumap, "curve_mapping.changed_timestamp", c_int32, 9)
        buf = rig.gpu_buffer(260)
        state = CurveTableState(cumap, buf, -1, -1)
        assert rig.m.update_curve_mapping_table(byref(state)) == 9
        assert (state.updated, state.curve, state.timestamp) == (1, 0, 9)
        values = rig.buffer_values(buf, "f", 260)
        assert values[0] == 0.25 and values[256] == 0.75 and values[257:] == [0.0, 1.0, 256.0]
        again = CurveTableState(cumap, buf, state.curve, state.timestamp)
        assert rig.m.update_curve_mapping_table(byref(again)) == 9 and again.updated == 0
        # No table on curve 3, or an index out of range: the last pair comes back.
        for curve in (3, 4, -1):
            rig.host.write(cumap, "curve_mapping.current_curve", c_int32, curve)
            fresh = rig.gpu_buffer(260)
            missing = CurveTableState(cumap, fresh, 0, 9)
            assert rig.m.update_curve_mapping_table(byref(missing)) == 9
            assert (missing.updated, missing.curve, missing.timestamp) == (0, 0, 9)
            assert rig.host.is_poison(rig.buffer_data(fresh), 260 * 4 + SLACK)
    finally:
        lib.fakehost_curve_mapping_release(cumap)


def test_material_records(rig):
    buf = rig.gpu_buffer(8)
    rig.m.pack_material_info_to_buffer(buf, 1, 0.5, 0.25, 1.0, 1.0, 0.5, 0.0)
    raw = ctypes.string_at(rig.buffer_data(buf) + 16, 16)
    assert struct.unpack("<3fI", raw) == (0.5, 0.25, 1.0, 0x00FF8000)
    for index in (-1, 2):
        rig.m.pack_material_info_to_buffer(buf, index, 1, 1, 1, 1, 1, 1)
    assert rig.host.is_poison(rig.buffer_data(buf), 16) and rig.buffer_slack_intact(buf, 8)
