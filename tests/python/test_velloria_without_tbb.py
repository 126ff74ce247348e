"""The brush builds carry oneTBB inside them, so they load on a machine that has
the host and no TBB library. Shown in a private mount namespace where the
system's libtbb.so.12 is /dev/null: every brush build loads through both doors
and runs a stroke there (stroke_without_tbb.py)."""

import os
import re
import subprocess
import sys

import pytest

from conftest import HOST_BUILDS

HERE = os.path.dirname(os.path.abspath(__file__))


def system_tbb_path():
    """Where the loader finds libtbb.so.12 on this machine, or None."""
    out = subprocess.run(["ldconfig", "-p"], capture_output=True, text=True).stdout
    found = re.search(r"^\s*libtbb\.so\.12 \(.*?x86-64.*?\) => (\S+)$", out, re.M)
    return found.group(1) if found else None


def test_brush_builds_run_a_stroke_where_no_tbb_library_opens():
    child = [sys.executable, os.path.join(HERE, "stroke_without_tbb.py")]
    tbb = system_tbb_path()
    if tbb is None:
        command = child  # this machine has no TBB library to hide
    else:
        # The bind mount lives and dies with the namespace: the machine's file is untouched.
        command = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                   'mount --bind /dev/null "$0" && exec "$@"', tbb, *child]
    result = subprocess.run(command, cwd=HERE, capture_output=True, text=True, timeout=300)
    if tbb is not None and result.returncode != 0 and re.search(
            r"unshare failed|Operation not permitted|must be superuser|permission denied",
            result.stderr, re.I) and "stroke ran" not in result.stdout:
        pytest.skip(f"no private mount namespace here to hide {tbb}: {result.stderr.strip()}")
    assert result.returncode == 0, result.stdout + result.stderr
    ran = re.findall(r"^(\w+Door) (\w+): stroke ran$", result.stdout, re.M)
    expected = [(door, f"{v}_{t}") for v, t in HOST_BUILDS for door in ("ExportDoor", "MethodDoor")]
    assert ran == expected, result.stdout + result.stderr
