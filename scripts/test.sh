#!/usr/bin/env bash
# Builds and runs every test: the plain build, then the whole suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer, then the threaded suites (support,
# brush, render hook) under ThreadSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

# The drawing tests need OpenGL: a virtual X server on a display it picks itself,
# with Mesa's software renderer, for the whole run.
bash "$root/scripts/deps.sh"
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 640x480x24 +extension GLX -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null; rm -f "$display_file"' EXIT
for _ in $(seq 100); do
  [ -s "$display_file" ] && break
  sleep 0.1
done
[ -s "$display_file" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$display_file")"
export LIBGL_ALWAYS_SOFTWARE=1

run_leg() {
  local name=$1 dir=$2; shift 2
  echo "== $name"
  bash "$root/scripts/build.sh" "$dir" "$@"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" ${CTEST_ARGS:-})
}

run_leg "plain" "$root/build"
run_leg "asan+ubsan" "$root/build-asan" -DGROOM_SANITIZE=ON
# The threaded code under ThreadSanitizer: the support library, one host
# version's brush tests (the threaded kernels do not depend on the version), and
# the render hook's session operations in the three ways a cancel stops a
# session thread (host 2.93, 3.0, and 3.1 on).
BUILD_TARGETS="support_tests brush_tests_293 renderhook_tests_293 renderhook_tests_300 renderhook_tests_310" \
  CTEST_ARGS="-R ^(support_tests|brush_tests_293|renderhook_tests_(293|300|310))$" \
  run_leg "tsan (support, brush, render hook)" "$root/build-tsan" -DGROOM_TSAN=ON
