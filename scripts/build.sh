#!/usr/bin/env bash
# Configures and builds Norvelith in ./build (or $NV_BUILD_DIR) with Ninja and ccache;
# NV_JOBS caps the parallel compiler runs (default: one per core); NV_WERROR=ON
# makes warnings errors.
set -euo pipefail
cd "$(dirname "$0")/.."
: "${CCACHE_DIR:=${XDG_CACHE_HOME:-$HOME/.cache}/norvelith-ccache}"
export CCACHE_DIR
# Checkouts in other folders (worktrees, CI clones) share the cache.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
mkdir -p "$CCACHE_DIR"
ccache --max-size=5G >/dev/null 2>&1 || true
build_dir="${NV_BUILD_DIR:-build}"
if [ ! -f "$build_dir/build.ninja" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
fi
# NV_WERROR=ON or OFF sets whether warnings are errors, also in a folder
# configured before.
if [ -n "${NV_WERROR:-}" ]; then
  cmake -S . -B "$build_dir" -DNV_WERROR="$NV_WERROR" >/dev/null
fi
# NV_BUILD_TARGET builds one target (and what it needs) instead of all.
cmake --build "$build_dir" --parallel "${NV_JOBS:-$(nproc)}" ${NV_BUILD_TARGET:+--target "$NV_BUILD_TARGET"}
