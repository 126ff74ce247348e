"""The brush module's Python builds, imported as extension modules from
<build>/python under this interpreter: the module and its method table, the
settings dictionary, bad arguments, and every method against the shared
library's export on the same fake-host data, in every host version's build.

The host's Python objects (batch, image and GPU buffer objects) are test-only
stand-ins (host_stand_ins/), real Python objects laid out at the host's offsets,
built from a fake-host record of their kind; the shared library's export is handed
the raw record or the stand-in's address, so both read the same fields."""

import ctypes
import subprocess
from ctypes import CFUNCTYPE, byref, c_double, c_float, c_int, c_int16, c_int32, c_uint8, c_uint32, c_void_p

import pytest

from conftest import (BUILD_NAMES, BrushApplyArgs, BrushSettings, CloneDrawArgs, CloneSourceArgs,
                      hair_scene_maker, stand_ins)

METHODS = [
    ("set_mesh_surface_gpu_batch",
     "Set the surface gpu batch of the mesh to pygpu_batch passed, return origin gpu_batch of the pygpu_batch."),
    ("restore_gpu_batch", "Restore the origin gpu_batch of the pygpu_batch."),
    ("init_brush_edit_data", "Init brush edit data and return the inited edit data."),
    ("apply_brush_edit", "Apply brush edit."),
    ("free_brush_edit_data", "Free edit data."),
    ("set_clone_source", "Store the clone source."),
    ("get_clone_source_for_draw", "Get the clone source for draw."),
    ("reset_clone_source", "Reset clone source."),
    ("set_hair_color_group", "Set hair color according to operate code using the given color."),
    ("get_hair_color_groups", "Get hair color groups of the given ParticleSystem."),
    ("extend_color_array", "Make color array's length correspond with hair count after adding hair."),
    ("shrink_color_array", "Make color array's length correspond with hair count after deleting hair."),
    ("get_hair_color", "Save hair color to the buffer."),
    ("set_edit_hair_hide_states", "Set edit hair hide states."),
    ("imbuf_to_float_buffer", "Convert an imbuf to float gpu buffer."),
    ("geom_icon_to_image", "Convert a geom icon to image buffer."),
    ("set_particle_edit_tool_update_func",
     "Set a update func for 'PerticleEdit.tool' property to make it can be notified by msgbus."),
    ("set_mesh_calc_normals_function", "Set Mesh.calc_normals() function pointer."),
    ("set_mesh_calc_normals_split_function", "Set Mesh.calc_normals_split() function pointer."),
    ("set_mesh_calc_looptri_function", "Set Mesh.calc_loop_triangles() function pointer."),
    ("set_object_closest_point_on_mesh_function", "Set Object.set_object_closest_point_on_mesh() function pointer."),
    ("get_widget_unit", "Get widget unit from userdef(Preferences)."),
    ("set_blender_version_number", "Set the blender version number."),
    ("convert_curve_to_hair",
     "Convert a Curve to ParticleSystem passed, the ParticleSystem mush set the number of particle and hair "
     "segment correctly."),
]


_block_counters = {}


def allocator_blocks(module):
    """Blocks in use in the module's own allocator. The counter is not exported:
    its entry is found through the module's symbol table, relative to the
    initialiser, in the copy of the module the interpreter loaded."""
    counter = _block_counters.get(module.__name__)
    if counter is None:
        out = subprocess.run(["nm", module.__file__], check=True, capture_output=True, text=True).stdout
        symbols = {}
        for line in out.splitlines():
            parts = line.split()
            if len(parts) == 3:
                symbols[parts[2]] = int(parts[0], 16)
        init = "PyInit_" + module.__name__
        loaded = ctypes.CDLL(module.__file__)  # the same loaded object as the import
        base = ctypes.cast(getattr(loaded, init), c_void_p).value - symbols[init]
        # MemEntryTable: peak, reset_peak, blocks_in_use, ...
        entry = c_void_p.from_address(base + symbols["mem_entries"] + 2 * 8).value
        counter = CFUNCTYPE(c_uint32)(entry)
        _block_counters[module.__name__] = counter
    return counter()


# A host function the binding may call later in this process: its slots keep the
# first record handed over for good, so it must stay a real, living function.
binding_host_function = CFUNCTYPE(None, c_void_p, c_void_p, c_void_p, c_void_p)(lambda *args: None)


# ---- Module and method table --------------------------------------------------------------------


def test_module_and_method_table(binding):
    module, name = binding.py, BUILD_NAMES[binding.version]
    assert module.__name__ == name
    assert module.__doc__ == "The velloria module"
    methods = [(key, value.__doc__) for key, value in vars(module).items() if not key.startswith("__")]
    assert methods == METHODS
    # One export: the initialiser of this build's name.
    out = subprocess.run(["nm", "-D", "--defined-only", module.__file__], check=True, capture_output=True,
                         text=True).stdout
    assert [line.split()[-1] for line in out.splitlines() if line.strip()] == ["PyInit_" + name]
    # Single-argument methods take the object itself, not a tuple.
    with pytest.raises(TypeError):
        module.get_widget_unit(1, 2)


# ---- Settings dictionary -------------------------------------------------------------------------

FULL_SETTINGS = dict(
    hair_type=-2, brush_type=3, widget_unit=20, smooth_mode=4, orient_mode=2, part_mode=7, attract_mode=8,
    weight_mode=9, continuous_attract=1, attract_method=11, falloff_shape=1, rotation_direction=-1,
    flag=0x13, noise_flag=0x2A, rad_3d=0.5, strength_adjust=0.75, limited_length=1.25, curving=0.3,
    random_control=0.1, percent_control=0.9, head_strength=0.2, middle_strength=0.4, endpoint_strength=0.6,
    rough_seed=-123456, clone_mode=2, clone_coordinate=1, clone_rotation_angle=45.0, direction_random=0.05,
    strength_random=0.15, clip_range=(0.01, 100.0), brush_color=(0.25, 0.5, 0.125), brush_data=0x123456789A)


def test_settings_fill_the_record_byte_for_byte():
    parse = stand_ins().brush_settings_bytes
    assert parse(FULL_SETTINGS) == bytes(BrushSettings(**FULL_SETTINGS))
    # Missing keys stay 0; unknown keys are not looked at.
    assert parse({"brush_type": 0, "rad_3d": 0.5, "other": "x"}) == bytes(BrushSettings(rad_3d=0.5))
    assert parse({}) == bytes(128)
    # Integers where floats are parsed, a bool as an int.
    assert parse({"rad_3d": 2, "flag": True}) == bytes(BrushSettings(rad_3d=2.0, flag=1))


# One bad value per format; each must name its key.
BAD_SETTINGS = [
    ("hair_type", "0"), ("brush_type", 1.5), ("widget_unit", 2 ** 15), ("smooth_mode", -2 ** 15 - 1),
    ("flag", 2 ** 31), ("noise_flag", "x"), ("rough_seed", None), ("rad_3d", "0.5"), ("curving", 10 ** 400),
    ("clip_range", [0.1, 10.0]), ("clip_range", (0.1,)), ("clip_range", (0.1, 10.0, 1.0)), ("clip_range", (0.1, "a")),
    ("brush_color", (1.0, 0.5)), ("brush_color", [1.0, 0.5, 0.0]), ("brush_color", (1.0, 0.5, None)),
    ("brush_data", "0x10"), ("brush_data", 1.5), ("brush_data", 2 ** 64),
]


@pytest.fixture
def scenes(binding):
    """Makes default hair scenes with a 20-pixel brush in the first slot."""
    make, close_all = hair_scene_maker(binding.host)
    yield lambda: make(brush_size=20)
    close_all()


def test_bad_settings_raise_and_create_nothing(binding, scenes):
    py, scene = binding.py, scenes()
    depth = binding.stand_ins.Buffer(scene.s.depth_buffer)
    good = {"hair_type": 0, "brush_type": 0, "rad_3d": 0.5, "brush_data": scene.s.paint_brush}
    before = allocator_blocks(py)
    handle = py.init_brush_edit_data(*scene.addresses(), [depth], good)
    assert handle is not None
    assert allocator_blocks(py) > before  # the stroke holds blocks of this allocator
    py.free_brush_edit_data(handle)
    assert allocator_blocks(py) == before

    for key, value in BAD_SETTINGS:
        with pytest.raises(TypeError, match=f"'{key}'"):
            py.init_brush_edit_data(*scene.addresses(), [depth], dict(good, **{key: value}))
        assert allocator_blocks(py) == before, key
    for settings in (None, [("hair_type", 0)], 5):
        with pytest.raises(TypeError):
            py.init_brush_edit_data(*scene.addresses(), [depth], settings)
    assert allocator_blocks(py) == before


class Number:
    """A number only through __float__; unlike a float it is freed at once when
    its last reference goes (no free list), so a read after that is seen."""

    def __init__(self, value):
        self.value = value

    def __float__(self):
        return self.value


class EmptiesSettings(Number):
    """A number whose conversion empties the settings dictionary that holds it,
    dropping the dictionary's references while the parser reads the value."""

    def __init__(self, settings, value):
        super().__init__(value)
        self.settings = settings

    def __float__(self):
        self.settings.clear()
        return self.value


# key: (value built around the emptying number, field values after the parse, or
# None when the parse raises TypeError: __float__ gave no float)
EMPTYING_SETTINGS = {
    "clip_range": (lambda n: (n, Number(2.5)), (1.5, 2.5)),
    "brush_color": (lambda n: (n, Number(0.5), Number(0.75)), (1.5, 0.5, 0.75)),
    "rad_3d": (lambda n: n, None),
}


@pytest.mark.parametrize("key", list(EMPTYING_SETTINGS))
def test_settings_value_that_empties_the_dictionary(binding, key):
    make, expected = EMPTYING_SETTINGS[key]

    def settings():
        d = dict(FULL_SETTINGS, hair_type=1)
        d[key] = make(EmptiesSettings(d, 1.5 if expected else 1))
        return d

    if expected is None:
        with pytest.raises(TypeError, match=f"'{key}'.*non-float"):
            stand_ins().brush_settings_bytes(settings())
        with pytest.raises(TypeError, match=f"'{key}'"):
            binding.py.init_brush_edit_data(0, 0, 0, 0, 0, 0, 0, None, settings())
        return
    record = BrushSettings.from_buffer_copy(stand_ins().brush_settings_bytes(settings()))
    assert tuple(getattr(record, key)) == expected
    # Keys before it were read; the last key was gone by its turn.
    assert (record.hair_type, record.brush_data) == (1, None)
    assert binding.py.init_brush_edit_data(0, 0, 0, 0, 0, 0, 0, None, settings()) is None  # hair type 1


class FailingSequence:
    def __init__(self, fail_length):
        self.fail_length = fail_length

    def __len__(self):
        if self.fail_length:
            raise RuntimeError("no length")
        return 2

    def __getitem__(self, index):
        raise RuntimeError("no item")


def test_bad_addresses_and_sequences_raise_before_any_work(binding, scenes):
    py, scene = binding.py, scenes()
    depth = binding.stand_ins.Buffer(scene.s.depth_buffer)
    good = {"brush_data": scene.s.paint_brush}
    before = allocator_blocks(py)
    for slot in range(7):
        for bad, error in (("0", TypeError), (1.0, TypeError), (None, TypeError), (2 ** 64, OverflowError),
                           (-2 ** 63 - 1, OverflowError)):
            args = scene.addresses()
            args[slot] = bad
            with pytest.raises(error):
                py.init_brush_edit_data(*args, [depth], good)
    for sequence in (FailingSequence(True), FailingSequence(False)):
        with pytest.raises(RuntimeError):
            py.init_brush_edit_data(*scene.addresses(), sequence, good)
    assert allocator_blocks(py) == before

    handle = py.init_brush_edit_data(*scene.addresses(), [depth], good)
    keys = scene.keys()
    mouse = scene.pixel(scene.key_world(2, 0))
    for bad in (float(handle), str(handle)):
        with pytest.raises(TypeError):
            py.apply_brush_edit(bad, mouse, scene.unproject(mouse), (0.0, 0.0, 1.0), 0.0, 0)
    with pytest.raises(TypeError):  # a tuple of the right size must hold numbers
        py.apply_brush_edit(handle, (mouse[0], "y"), scene.unproject(mouse), (0.0, 0.0, 1.0), 0.0, 0)
    with pytest.raises(TypeError):
        py.free_brush_edit_data(float(handle))
    assert scene.keys() == keys
    py.free_brush_edit_data(handle)
    assert allocator_blocks(py) == before


# A bad positional argument raises naming the method and the argument, before any work (every
# earlier argument is valid, so the method converts up to the bad one). (method, args, error, message)
NAMED_ARGUMENT_ERRORS = [
    ("apply_brush_edit", ("7", (0.0, 0.0), (0.0, 0.0, 0.0), (0.0, 0.0, 1.0), 0.0, 0), TypeError,
     r"^apply_brush_edit: argument 1 \(handle\): an address must be an int, not str$"),
    ("apply_brush_edit", (0, (0.0, "y"), (0.0, 0.0, 0.0), (0.0, 0.0, 1.0), 0.0, 0), TypeError,
     r"^apply_brush_edit: argument 2 \(mouse\): "),
    ("extend_color_array", (2 ** 64, 1), OverflowError, r"^extend_color_array: argument 1 \(psys\): "),
    ("get_clone_source_for_draw", (2 ** 15, 0, 0, 0, (0.0, 0.0, 0.0), (0.0, 0.0, 1.0), 1.0, 0, 0.0), OverflowError,
     r"^get_clone_source_for_draw: argument 1 \(skip\): "),
    ("set_hair_color_group", (0, (0.0, None, 0.0), 1), TypeError, r"^set_hair_color_group: argument 2 \(color\): "),
    ("shrink_color_array", (0, [1, 2 ** 40]), OverflowError, r"^shrink_color_array: argument 2 \(indices\): "),
    ("init_brush_edit_data", (0, 0, 0, 0, 0, 0, 0, [], {"flag": "x"}), TypeError,
     r"^init_brush_edit_data: argument 9 \(settings\): settings key 'flag': "),
    ("get_widget_unit", (1.5,), TypeError,
     r"^get_widget_unit: argument 1 \(userdef\): an address must be an int, not float$"),
    ("set_blender_version_number", (2 ** 31,), OverflowError, r"^set_blender_version_number: argument 1 \(version\): "),
    ("convert_curve_to_hair", (0, 0), TypeError, r"^convert_curve_to_hair\(\) takes exactly 3 arguments \(2 given\)$"),
]


def test_bad_positional_arguments_name_the_method_and_the_argument(binding):
    for method, args, error, message in NAMED_ARGUMENT_ERRORS:
        with pytest.raises(error, match=message):
            getattr(binding.py, method)(*args)


# ---- Every method against the shared library's export ----------------------------------------------

STROKE = [(-4.0, 0.0), (4.0, 0.0), (4.0, 0.0), (8.0, 2.0)]


def test_stroke_matches_the_export(binding, scenes):
    linux, py = binding.linux, binding.py
    a, b = scenes(), scenes()
    start = a.pixel(a.key_world(2, 0))
    assert start == b.pixel(b.key_world(2, 0))

    settings = BrushSettings(hair_type=0, brush_type=0, brush_data=a.s.paint_brush)
    raw_buffers = (c_void_p * 1)(a.s.depth_buffer)
    handle = linux.init_brush_edit_data(None, *a.addresses()[1:], raw_buffers, 1, byref(settings))
    linux_results = []
    for dx, dy in STROKE:
        args = BrushApplyArgs(handle=handle, mode_flag=0)
        args.mouse[:] = [start[0] + dx, start[1] + dy]
        args.location[:] = a.unproject(args.mouse)
        args.direction[:] = [0.0, 0.0, 1.0]
        linux_results.append(linux.apply_brush_edit(byref(args)))
    linux.free_brush_edit_data(handle)

    depth = binding.stand_ins.Buffer(b.s.depth_buffer)
    handle = py.init_brush_edit_data(*b.addresses(), [depth], {"brush_data": b.s.paint_brush})
    py_results = []
    for dx, dy in STROKE:
        mouse = (start[0] + dx, start[1] + dy)
        py_results.append(py.apply_brush_edit(handle, mouse, b.unproject(mouse), (0.0, 0.0, 1.0), 0.5, 0))
    py.free_brush_edit_data(handle)

    assert linux_results == [1, 1, 0, 1]
    assert py_results == [True, True, False, True]
    assert b.keys() == a.keys()
    assert b.keys() != scenes().keys()  # the stroke did comb

    # Without a buffer sequence (or with an empty one) there is no depth image.
    assert py.init_brush_edit_data(*b.addresses(), None, {}) is None
    assert py.init_brush_edit_data(*b.addresses(), [], {}) is None
    # A hair type other than 0 gives no handle.
    assert py.init_brush_edit_data(*b.addresses(), [depth], {"hair_type": 1}) is None


def test_clone_matches_the_export(binding, scenes):
    linux, py, scene = binding.linux, binding.py, scenes()
    s = scene.s
    root = scene.key_world(2, 0)
    mouse = scene.pixel(root)
    target = (root[0] + 1.0, root[1], 0.0)
    clone = dict(hair_type=0, brush_type=13, flag=3, rad_3d=1.1)

    linux.reset_clone_source_wrap(0)
    settings = BrushSettings(brush_data=s.paint_brush, **clone)
    handle = linux.init_brush_edit_data(None, *scene.addresses()[1:], (c_void_p * 1)(s.depth_buffer), 1,
                                        byref(settings))
    args = CloneSourceArgs(handle=handle)
    args.mouse[:], args.location[:], args.direction[:] = mouse, root, [0.0, 0.0, 1.0]
    stored = linux.set_clone_source_wrap(byref(args))
    linux.free_brush_edit_data(handle)
    draw = CloneDrawArgs(skip=0, scene=s.scene, object=s.object, psys=s.psys, rad_3d=1.1, coordinate_mode=0,
                         rotation_angle=0.0)
    draw.location[:], draw.direction[:] = target, [0.0, 0.0, 1.0]
    linux.get_clone_source_for_draw_wrap(byref(draw))
    floats = list((c_float * draw.point_float_count).from_address(draw.points))
    ints = list((c_int32 * draw.edge_int_count).from_address(draw.edges))
    linux.free_c_memory(draw.points)
    linux.free_c_memory(draw.edges)
    linux.reset_clone_source_wrap(0)

    py.reset_clone_source(0)
    before = allocator_blocks(py)
    depth = binding.stand_ins.Buffer(s.depth_buffer)
    handle = py.init_brush_edit_data(*scene.addresses(), [depth], dict(clone, brush_data=s.paint_brush))
    assert py.set_clone_source(handle, mouse, root, (0.0, 0.0, 1.0)) == stored == 4
    py.free_brush_edit_data(handle)
    draw_args = (s.scene, s.object, s.psys, target, (0.0, 0.0, 1.0), 1.1, 0, 0.0)
    assert py.get_clone_source_for_draw(1, *draw_args) is None  # skipped
    points, edges = py.get_clone_source_for_draw(0, *draw_args)
    assert points == [tuple(floats[i:i + 3]) for i in range(0, len(floats), 3)]
    assert edges == [tuple(ints[i:i + 2]) for i in range(0, len(ints), 2)]
    assert (len(points), len(edges)) == (15, 12)  # three strands of 5 keys land on the grid
    py.reset_clone_source(0x10000)  # the low 16 bits are 0: clears
    assert py.get_clone_source_for_draw(0, *draw_args) is None
    assert allocator_blocks(py) == before


def test_colours_match_the_export(binding):
    from test_velloria_colors import ColorScene
    linux, py, host = binding.linux, binding.py, binding.host
    rows = [(1.0, 0.0, 0.0), (0.5, 0.0, 0.0), (1.0, 0.0, 0.0), (0.0, 0.25, 1.0)]
    a, b = ColorScene(linux, host, 4, rows), ColorScene(linux, host, 4, rows)
    absent = ColorScene(linux, host, 2, None)
    try:
        for scene in (a, b):
            scene.select(1, 0)
            scene.add_edit(4)
        steps = [((0.5, 0.0, 0.0), 1), ((1.0, 0.0, 0.0), 3), ((0.0, 0.25, 1.0), 0), ([1.0, 0.0, 0.0], 0)]
        for color, op in steps:
            # A colour that is not a 3-tuple reaches the engine as zeros.
            linux.set_hair_color_group_wrap(a.psys, (c_double * 3)(*(color if isinstance(color, tuple) else
                                                                      (0, 0, 0))), op)
            assert py.set_hair_color_group(b.psys, color, op) is None
            assert b.rows() == a.rows()
            assert [b.selected(h) for h in range(4)] == [a.selected(h) for h in range(4)]

        count = c_int()
        groups = linux.get_hair_color_groups(a.psys, byref(count))
        expected = tuple((c_double * count.value).from_address(groups))
        linux.free_c_memory(groups)
        before = allocator_blocks(py)
        assert py.get_hair_color_groups(b.psys) == expected and len(expected) >= 6
        assert py.get_hair_color_groups(absent.psys) == ()

        linux.extend_color_array_wrap(a.psys, 6)
        py.extend_color_array(b.psys, 6)
        assert b.rows() == a.rows() and len(b.rows()) == 6

        # Bad index lists raise and leave the array alone; an empty list does nothing.
        rows_now = b.rows()
        for indices, error in (((2, 0), TypeError), ([1, "a"], TypeError), ([1, 2.0], TypeError),
                               ([2 ** 40], OverflowError), ([1, -2 ** 31 - 1], OverflowError), (None, TypeError)):
            with pytest.raises(error):
                py.shrink_color_array(b.psys, indices)
            assert b.rows() == rows_now
        py.shrink_color_array(b.psys, [])
        assert b.rows() == rows_now
        linux.shrink_color_array_wrap(a.psys, (c_int * 3)(5, 0, 2), 3)
        py.shrink_color_array(b.psys, [5, 0, 2])
        assert b.rows() == a.rows() and len(b.rows()) == 3

        raw_a, raw_b = host.gpu_buffer((4, 3)), host.gpu_buffer((4, 3))
        assert linux.get_hair_color_wrap(a.psys, raw_a) == 1
        assert py.get_hair_color(b.psys, binding.stand_ins.Buffer(raw_b)) is True
        data = [host.read(raw, "BPyGPUBuffer.data", c_void_p) for raw in (raw_a, raw_b)]
        assert bytes((c_uint8 * 48).from_address(data[1])) == bytes((c_uint8 * 48).from_address(data[0]))
        assert py.get_hair_color(absent.psys, binding.stand_ins.Buffer(raw_b)) is False
        assert allocator_blocks(py) == before

        for on in (0, 1):
            linux.set_edit_hair_hide_states_wrap(a.psys, on)
            py.set_edit_hair_hide_states(b.psys, on)
            flags = [[scene.lib.fakehost_root_key_flag(scene.psys, h) for h in range(4)] for scene in (a, b)]
            assert flags[1] == flags[0]
    finally:
        for scene in (a, b, absent):
            scene.close()


def test_image_conversions_match_the_export(binding):
    from test_velloria_icon import bytes_of, pixels_of
    linux, py, host, objects = binding.linux, binding.py, binding.host, binding.stand_ins

    raw_image = host.pyimbuf(host.imbuf(4, 2, 4, 1))
    image = objects.ImBuf(raw_image)
    for shape, converted in (((2, 4, 4), True), ((2, 4, 3), False), ((), False)):
        raw_a, raw_b = host.gpu_buffer(shape), host.gpu_buffer(shape)
        count = 1
        for extent in shape:
            count *= extent
        assert linux.imbuf_to_float_buffer(raw_image, raw_a) == int(converted)
        assert py.imbuf_to_float_buffer(image, objects.Buffer(raw_b)) is converted
        data = [host.read(raw, "BPyGPUBuffer.data", c_void_p) for raw in (raw_a, raw_b)]
        assert bytes((c_uint8 * (4 * count)).from_address(data[1])) == \
            bytes((c_uint8 * (4 * count)).from_address(data[0]))

    icon_a, icon_b = host.pyimbuf(host.imbuf(256, 256, 4, 1)), host.pyimbuf(host.imbuf(256, 256, 4, 1))
    coords = [10, 10, 50, 30, 10, 50, 100, 100, 140, 100, 100, 140]
    colors = [255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255] + [1, 2, 3, 4] * 3
    assert linux.geom_icon_to_image(bytes_of(coords), bytes_of(colors), 2, icon_a) == 1
    pixels_b = pixels_of(host, icon_b)
    untouched = bytes(pixels_b)
    icon = objects.ImBuf(icon_b)

    # Views too short for the triangle count: refused before anything is drawn.
    for coord_view, color_view in ((bytes(coords[:6]), bytes(colors)), (bytes(coords), bytes(colors[:23])),
                                   (bytes(coords[:11]), bytes(colors[:23]))):
        assert py.geom_icon_to_image(coord_view, color_view, 2, icon) is False
        assert bytes(pixels_b) == untouched
    # Objects without the buffer protocol, no image, an image without pixels.
    assert py.geom_icon_to_image(coords, bytes(colors), 2, icon) is False
    assert py.geom_icon_to_image(bytes(coords), bytes(colors), 2, objects.ImBuf()) is False
    no_pixels = objects.ImBuf(host.pyimbuf(host.imbuf(256, 256, 4, 0)))
    assert py.geom_icon_to_image(bytes(coords), bytes(colors), 2, no_pixels) is False
    # Nothing to draw; then exact sizes, from any buffer-protocol object.
    assert py.geom_icon_to_image(b"", b"", 0, icon) is True
    assert py.geom_icon_to_image(b"", b"", -3, icon) is True
    assert bytes(pixels_b) == untouched
    assert py.geom_icon_to_image(bytearray(coords), memoryview(bytes(colors)), 2, icon) is True
    assert bytes(pixels_b) == bytes(pixels_of(host, icon_a))


def test_batch_swap_and_small_methods_match_the_export(binding):
    linux, py, host, objects = binding.linux, binding.py, binding.host, binding.stand_ins
    # The stand-ins sit at the offsets of this version's layout table.
    for field, offset in objects.OFFSETS.items():
        assert host.offset(field) == offset

    def swap_and_restore(module, batch_object, address):
        surface = host.gpu_batch()
        mesh = host.mesh(host.mesh_draw_cache(surface))
        previous = module.set_mesh_surface_gpu_batch(batch_object, mesh)
        held = c_void_p.from_address(address + 24).value
        module.restore_gpu_batch(batch_object, previous)
        return (previous, held == surface, c_uint32.from_address(surface + host.offset("gpu_batch.flag")).value,
                c_void_p.from_address(surface + host.offset("gpu_batch.shader")).value,
                c_void_p.from_address(address + 24).value)

    original = host.gpu_batch()
    raw = host.pygpu_batch(original)
    stand_in = objects.GPUBatch(raw)
    assert swap_and_restore(py, stand_in, stand_in.address) == swap_and_restore(linux, raw, raw)
    assert c_void_p.from_address(stand_in.address + 24).value == original
    assert py.set_mesh_surface_gpu_batch(stand_in, host.mesh(None)) is None

    # The unit is sign-extended here, zero-extended by the export.
    for unit in (0, 20, 32767, -5):
        userdef = host.userdef(unit)
        assert py.get_widget_unit(userdef) == unit
        assert linux.get_widget_unit(userdef) == unit & 0xFFFF

    records = [host.property_record(0x3, None) for _ in range(2)]
    for on in (1, 0, 7):
        linux.set_particle_edit_tool_update_func(records[0], on)
        py.set_particle_edit_tool_update_func(records[1], on)
        flag = [host.read(r, "HostPropertyRecord.flag", c_int32) for r in records]
        update = [host.read(r, "HostPropertyRecord.update", c_void_p) is None for r in records]
        assert flag[1] == flag[0] and update[1] == update[0]

    record = host.function_record(ctypes.cast(binding_host_function, c_void_p).value)
    for name in ("set_mesh_calc_normals_function", "set_mesh_calc_normals_split_function",
                 "set_mesh_calc_looptri_function", "set_object_closest_point_on_mesh_function"):
        assert getattr(py, name)(record) is None
        with pytest.raises(TypeError):
            getattr(py, name)("record")
    assert py.set_blender_version_number(3201) is None
    for bad, error in (("3.2", TypeError), (2 ** 31, OverflowError), (3.2, TypeError)):
        with pytest.raises(error):
            py.set_blender_version_number(bad)
        with pytest.raises(error):
            py.reset_clone_source(bad)


def test_curve_conversion_matches_the_export(binding):
    from test_velloria_curve import curve_scene
    linux, py, host = binding.linux, binding.py, binding.host
    lib = host.lib

    def two_splines():
        return curve_scene(host, 2, [(True, [(0.25, 0.5, 1.0 + 0.5 * k) for k in range(7)]),
                                     (False, [(0.75, 0.25, 0.5), (0.75, 0.75, 1.5)])])

    def hair_state(psys):
        stride = host.constant("BakeKey.stride")
        state = []
        for i in range(2):
            pa = lib.fakehost_particle(psys, i)
            count = host.read(pa, "ParticleData.hair_key_count", c_int32)
            keys = host.read(pa, "ParticleData.hair_keys", c_void_p)
            state.append((count, host.read(pa, "ParticleData.emitter_index", c_int32),
                          bytes((c_uint8 * (count * stride)).from_address(keys))))
        return state

    a, b = two_splines(), two_splines()
    untouched = hair_state(b[1])
    with pytest.raises(TypeError):
        py.convert_curve_to_hair(b[0], b[1], str(b[2]))
    assert hair_state(b[1]) == untouched
    linux.convert_curve_to_hair(*a)
    assert py.convert_curve_to_hair(*b) is None
    assert hair_state(b[1]) == hair_state(a[1]) != untouched
