"""Each Linux build of the render-hook module shows exactly the exports of its
public header and version script, is named by its own SONAME, and links no
TBB, Python or host library."""

import os
import re
import subprocess

import pytest

from corvane_harness import EXPORTS, EXPORT_MAP, HEADER, module_path
from ctypes_harness import BUILD_DIR, HOST_BUILDS, PY_TAGS, PYTHON_DIR, RENDERHOOK_LINUX_BUILDS, build_ids

def extension_path(version, tag):
    return os.path.join(PYTHON_DIR, f"corvane_{version}_{tag}.so")


ALLOWED_NEEDED = re.compile(r"^(libc|libm|libstdc\+\+|libgcc_s|libasan|libubsan)\.so(\.\d+)*$")


def header_exports():
    with open(HEADER) as f:
        return set(re.findall(r"^CORVANE_EXPORT\s+[\w\s\*]+?\b(\w+)\(", f.read(), re.M))


def map_exports():
    with open(EXPORT_MAP) as f:
        text = f.read()
    globals_part = text.split("global:")[1].split("local:")[0]
    return {name.strip() for name in globals_part.split(";") if name.strip()}


def readelf(path):
    return subprocess.run(["readelf", "-d", "-W", path], check=True, capture_output=True, text=True).stdout


def test_header_map_and_harness_agree():
    assert header_exports() == map_exports() == set(EXPORTS)
    assert len(EXPORTS) == 8


@pytest.mark.parametrize("version,tag", RENDERHOOK_LINUX_BUILDS, ids=build_ids(RENDERHOOK_LINUX_BUILDS))
def test_dynamic_symbols_soname_and_needed(version, tag):
    path = module_path(version, tag)
    out = subprocess.run(["nm", "-D", "--defined-only", path], check=True, capture_output=True, text=True).stdout
    assert {line.split()[-1] for line in out.splitlines() if line.strip()} == header_exports()
    dynamic = readelf(path)
    assert re.findall(r"\(SONAME\)\s+Library soname: \[([^\]]+)\]", dynamic) == [os.path.basename(path)]
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)
    assert "libstdc++.so.6" in needed  # linked dynamically, as the renderer's own objects are
    assert [lib for lib in needed if not ALLOWED_NEEDED.match(lib)] == []


def test_no_linux_build_for_host_33():
    assert not os.path.exists(module_path("330", PY_TAGS["330"]))


# One function of each piece the module builds in, and of each piece it must
# not carry (the hash table, element pool, kd-tree and parallel ranges).
BUILT_IN = ["mem_entries", "memarena_alloc", "dlist_find_string", "string_copy_bounded", "rng_create",
            "numa_api_init", "frand_tables_init", "curve_mapping_evaluate", "CustomData_get_layer_named",
            "BKE_mesh_tessface_calc_ex", "psys_point_on_emitter", "mesh_vertex_normals_array", "key_weight",
            "render_thread_join", "idprop_get_int"]
LEFT_OUT = re.compile(r"\b(ghash|kdtree|mempool|task_run_range|BLI_task|tbb)", re.I)


# Both kinds of deliverable carry the same pieces: the Linux libraries and the
# extension modules of every build name.
DELIVERABLES = ([module_path(version, tag) for version, tag in RENDERHOOK_LINUX_BUILDS]
                + [extension_path(version, tag) for version, tag in HOST_BUILDS])


@pytest.mark.parametrize("path", DELIVERABLES, ids=[os.path.relpath(p, BUILD_DIR) for p in DELIVERABLES])
def test_built_in_pieces(path):
    if not os.path.exists(path):
        pytest.fail(f"build output missing: {path}")
    out = subprocess.run(["nm", "-C", "--defined-only", path], check=True,
                         capture_output=True, text=True).stdout
    names = {re.split(r"[(<]", line.split(maxsplit=2)[-1])[0].split("::")[-1] for line in out.splitlines()}
    assert [name for name in BUILT_IN if name not in names] == []
    assert [line for line in out.splitlines() if LEFT_OUT.search(line)] == []


# The 2.93 to 3.0 builds wait on no condition variable (a cancel of 3.1 on waits
# on the renderer's own), so they need no libstdc++ symbol version above 3.4.22.
OLD_HOST_BUILDS = [(version, tag) for version, tag in RENDERHOOK_LINUX_BUILDS if version in ("293", "2934", "300")]


@pytest.mark.parametrize("version,tag", OLD_HOST_BUILDS, ids=build_ids(OLD_HOST_BUILDS))
def test_old_host_builds_need_no_newer_libstdcxx(version, tag):
    path = module_path(version, tag)
    if "Shared library: [libasan.so" in readelf(path):
        pytest.skip("a sanitizer build is not shipped, and its instrumented code may need newer symbols")
    out = subprocess.run(["objdump", "-T", path], check=True, capture_output=True, text=True).stdout
    versions = {tuple(int(part) for part in v.split(".")) for v in re.findall(r"\(GLIBCXX_([\d.]+)\)", out)}
    assert versions  # the reading found the library's libstdc++ references
    assert sorted(v for v in versions if v > (3, 4, 22)) == []
