#!/usr/bin/env bash
# Builds oneTBB as a static, position-independent library, so that the brush
# module carries its task scheduler inside it and loads where no TBB library is
# installed. Debian ships only the shared library; its source package, of the same
# version as the machine's libtbb-dev, builds the static one.
# Usage: scripts/onetbb.sh <dir>   (installs into <dir>/install; a second run with
# the same version does nothing)
set -euo pipefail
dir=$(mkdir -p "$1" && cd "$1" && pwd)
package=$(dpkg-query -W -f='${source:Package}' libtbb-dev)
version=$(dpkg-query -W -f='${source:Version}' libtbb-dev)
stamp="$dir/install/built-from"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$package=$version" ]; then
  exit 0
fi
echo "building static $package $version in $dir" >&2

# A private source list made from the machine's own Debian entries, with their
# binary lines turned into source lines; apt's lists and caches stay in $dir, so
# the machine's package sources and state are left as they are.
apt_dir="$dir/apt"
rm -rf "$apt_dir" "$dir/src" "$dir/build" "$dir/install"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$dir/src"
: >"$apt_dir/sources.list"
if [ -f /etc/apt/sources.list ]; then
  sed -nE 's/^[[:space:]]*deb([[:space:]])/deb-src\1/p' /etc/apt/sources.list >>"$apt_dir/sources.list"
fi
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  sed -E 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
    >"$apt_dir/sources.list.d/debian.sources"
fi
apt_options=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "APT::Sandbox::User=root"
)
apt-get "${apt_options[@]}" -qq update
(cd "$dir/src" && apt-get "${apt_options[@]}" -qq source "$package=$version" >/dev/null)
src=$(find "$dir/src" -mindepth 1 -maxdepth 1 -type d | head -n1)
[ -n "$src" ] || { echo "apt-get source $package=$version unpacked nothing" >&2; exit 1; }

# Without tests, examples, the allocator or the hwloc binding, which the brush
# module does not use. GCC 12 warns on this version's sources, and TBB_STRICT
# would make the warnings errors; they go to the log, shown only on failure.
log="$dir/build.log"
trap '[ $? -eq 0 ] || tail -n 40 "$log" >&2' EXIT
{
  cmake -S "$src" -B "$dir/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DTBB_TEST=OFF -DTBB_EXAMPLES=OFF -DTBB_STRICT=OFF \
    -DTBBMALLOC_BUILD=OFF -DTBBMALLOC_PROXY_BUILD=OFF -DTBB_DISABLE_HWLOC_AUTOMATIC_SEARCH=ON \
    -DCMAKE_INSTALL_PREFIX="$dir/install" -DCMAKE_INSTALL_LIBDIR=lib
  cmake --build "$dir/build" -j "$(nproc)"
  cmake --install "$dir/build"
} >"$log" 2>&1
echo "$package=$version" >"$stamp"
