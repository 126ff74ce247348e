#!/usr/bin/env bash
# Builds and runs every test: the plain build, then the whole suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer, then the threaded support tests
# under ThreadSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

run_leg() {
  local name=$1 dir=$2; shift 2
  echo "== $name"
  bash "$root/scripts/build.sh" "$dir" "$@"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" ${CTEST_ARGS:-})
}

run_leg "plain" "$root/build"
run_leg "asan+ubsan" "$root/build-asan" -DGROOM_SANITIZE=ON
# The threaded code under ThreadSanitizer: the support library and one host
# version's brush tests (the threaded kernels do not depend on the version).
BUILD_TARGETS="support_tests brush_tests_293" CTEST_ARGS="-R ^(support_tests|brush_tests_293)$" \
  run_leg "tsan (support, brush)" "$root/build-tsan" -DGROOM_TSAN=ON
