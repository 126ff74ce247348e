"""The drawing module's shared libraries show exactly the exports of its public
header and version script, and load OpenGL from the process only."""

import os
import re
import subprocess
import sys

import pytest

from conftest import BUILD_DIR, glx_helper_path, vistrel_path
from ctypes_harness import HOST_BUILDS, build_ids

ROOT = os.path.join(os.path.dirname(__file__), "..", "..")


def header_exports():
    text = open(os.path.join(ROOT, "drawing", "vistrel.h")).read()
    return re.findall(r"^VISTREL_EXPORT [^(]*?\b(\w+)\(", text, re.M)


def map_exports():
    text = open(os.path.join(ROOT, "drawing", "vistrel.map")).read()
    globals_part = text.split("global:")[1].split("local:")[0]
    return re.findall(r"(\w+);", globals_part)


def test_header_and_version_script_agree():
    names = map_exports()
    assert len(names) == 28
    assert names[0] == "init_vistrel"
    assert sorted(header_exports()) == sorted(names)


@pytest.mark.parametrize("version,tag", HOST_BUILDS, ids=build_ids(HOST_BUILDS))
def test_dynamic_symbols_and_dependencies(version, tag):
    path = vistrel_path(version, tag)
    assert os.path.exists(path), path
    defined = subprocess.run(["nm", "-D", "--defined-only", path], check=True, capture_output=True, text=True).stdout
    names = sorted(line.split()[-1] for line in defined.splitlines() if line.strip())
    assert names == sorted(map_exports())
    dynamic = subprocess.run(["readelf", "-d", path], check=True, capture_output=True, text=True).stdout
    needed = re.findall(r"\(NEEDED\).*\[(.*)\]", dynamic)
    assert needed, dynamic
    for lib in needed:
        assert not re.match(r"lib(GL|GLX|OpenGL)\b", lib), needed
    # GLEW is inside: nothing of it is left for the loader to bind.
    undefined = subprocess.run(["nm", "-D", "--undefined-only", path], check=True, capture_output=True, text=True).stdout
    assert "glew" not in undefined.lower()


OLDEST_AND_NEWEST = HOST_BUILDS[:1] + HOST_BUILDS[-1:]

LOAD_WITHOUT_CONTEXT = r"""
import ctypes, sys
ctypes.CDLL("libGL.so.1", mode=ctypes.RTLD_GLOBAL)
module = ctypes.CDLL(sys.argv[1])
print(module.init_vistrel())
"""

LOAD_WITHOUT_LIBGL = r"""
import ctypes, sys
try:
    ctypes.CDLL(sys.argv[1])
except OSError as error:
    print("refused:", error)
"""


@pytest.mark.parametrize("version,tag", OLDEST_AND_NEWEST, ids=build_ids(OLDEST_AND_NEWEST))
def test_loading_without_context_or_libgl(version, tag):
    path = vistrel_path(version, tag)
    run = lambda code: subprocess.run([sys.executable, "-c", code, path], capture_output=True, text=True,
                                      env=dict(os.environ), timeout=60)
    # No current context: GLEW fails, so does the initialiser.
    result = run(LOAD_WITHOUT_CONTEXT)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "0"
    # The module links no GL library: without the process's libGL it cannot load.
    result = run(LOAD_WITHOUT_LIBGL)
    assert "refused" in result.stdout and "undefined symbol" in result.stdout, result.stdout + result.stderr
