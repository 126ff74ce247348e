"""Surface batch swap and restore through ctypes, on every host version's layout."""

from ctypes import c_uint32, c_void_p

# Where each host version keeps the fields these exports touch, typed in from the
# host's layouts (independent of the layout table the module is built from):
# gpu_batch flag word, BATCH_DIRTY bit, bound shader; pygpu_batch's batch;
# the mesh's runtime draw cache and that cache's surface batch.
BATCH_FACTS = {
    "293": dict(flag=72, dirty=0x20000, shader=80, mesh_cache=1640, surface=840),
    "2934": dict(flag=72, dirty=0x20000, shader=80, mesh_cache=1648, surface=840),
    "300": dict(flag=152, dirty=0x8000000, shader=160, mesh_cache=1704, surface=1320),
    "310": dict(flag=152, dirty=0x8000000, shader=160, mesh_cache=1720, surface=1320),
    "320": dict(flag=152, dirty=0x8000000, shader=160, mesh_cache=1736, surface=1320),
    "330": dict(flag=152, dirty=0x8000000, shader=160, mesh_cache=1736, surface=1296),
}
PYGPU_BATCH = 24


def ptr_at(address):
    return c_void_p.from_address(address).value


def flag_of(batch, facts):
    return c_uint32.from_address(batch + facts["flag"]).value


def test_fake_records_agree_with_typed_in_offsets(build):
    _, host, version = build
    facts = BATCH_FACTS[version]
    surface = host.gpu_batch()
    cache = host.mesh_draw_cache(surface)
    mesh = host.mesh(cache)
    assert ptr_at(mesh + facts["mesh_cache"]) == cache
    assert ptr_at(cache + facts["surface"]) == surface
    assert host.constant("gpu_batch.BATCH_DIRTY") == facts["dirty"]


def test_swap_without_draw_cache_changes_nothing(build):
    module, host, version = build
    facts = BATCH_FACTS[version]
    held = host.gpu_batch()
    obj = host.pygpu_batch(held)
    for mesh in (host.mesh(None), host.mesh(host.mesh_draw_cache(None))):
        assert module.set_mesh_surface_gpu_batch(obj, mesh) is None
        assert ptr_at(obj + PYGPU_BATCH) == held
    # Restoring afterwards flags whatever the object holds.
    module.restore_gpu_batch(obj, held)
    assert flag_of(held, facts) == facts["dirty"]
    assert ptr_at(held + facts["shader"]) is None
    assert ptr_at(obj + PYGPU_BATCH) == held


def test_swap_then_restore_round_trip(build):
    module, host, version = build
    facts = BATCH_FACTS[version]
    own = host.gpu_batch()
    surface = host.gpu_batch()
    c_uint32.from_address(surface + facts["flag"]).value = 0x5
    obj = host.pygpu_batch(own)
    mesh = host.mesh(host.mesh_draw_cache(surface))

    assert module.set_mesh_surface_gpu_batch(obj, mesh) == own
    assert ptr_at(obj + PYGPU_BATCH) == surface
    assert flag_of(surface, facts) == 0x5  # the swap itself marks nothing

    module.restore_gpu_batch(obj, own)
    assert ptr_at(obj + PYGPU_BATCH) == own
    assert flag_of(surface, facts) == 0x5 | facts["dirty"]
    assert ptr_at(surface + facts["shader"]) is None
    assert flag_of(own, facts) == 0  # the batch put back is not examined
    assert ptr_at(own + facts["shader"]) is not None


def test_restore_with_null_batch_keeps_the_wrapped_batch(build):
    module, host, version = build
    facts = BATCH_FACTS[version]
    current = host.gpu_batch()
    obj = host.pygpu_batch(current)
    module.restore_gpu_batch(obj, None)
    assert ptr_at(obj + PYGPU_BATCH) == current
    assert flag_of(current, facts) == facts["dirty"]
    assert ptr_at(current + facts["shader"]) is None
