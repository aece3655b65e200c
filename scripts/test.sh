#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (windowed and OpenGL
# tests get a private Xvfb display each); then builds the tests of file
# reading, writing and the engines with AddressSanitizer and
# UndefinedBehaviorSanitizer in a second folder and runs them there, so that
# memory faults fail the run instead of passing by luck.
# NV_SANITIZE_BUILD_DIR names that folder (default build-sanitize);
# NV_SKIP_SANITIZE=1 leaves that half out. Between the two halves the fuzz
# targets are compiled with clang in a third folder (NV_FUZZ_BUILD_DIR,
# default build-fuzz), built only, so that the documented fuzz build keeps
# compiling; NV_SKIP_FUZZ=1 leaves that step out.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
build_dir="${NV_BUILD_DIR:-build}"
san_dir="${NV_SANITIZE_BUILD_DIR:-build-sanitize}"
# Message boxes must never block a test run.
export NV_LOG_TO_STDERR=1
# The first build treats warnings as errors, so that none comes back; the
# sanitizer build compiles the same sources, whose warnings that build has
# already caught.
export NV_WERROR="${NV_WERROR:-ON}"

seconds() { date +%s; }
t0=$(seconds)
bash scripts/build.sh
t1=$(seconds)
ctest --test-dir "$build_dir" --output-on-failure --parallel "${NV_JOBS:-$(nproc)}" --timeout 2400
t2=$(seconds)
echo "test.sh: build $((t1 - t0)) s, tests $((t2 - t1)) s"

if [ "${NV_SKIP_FUZZ:-0}" != 1 ]; then
  # clang's warnings differ from gcc's, which the first build checks.
  CC=clang CXX=clang++ NV_WERROR=OFF NV_BUILD_DIR="${NV_FUZZ_BUILD_DIR:-build-fuzz}" \
    NV_BUILD_TARGET=nv_fuzz_targets bash scripts/build.sh -DNV_FUZZ=ON -DNV_BUILD_BENCH=OFF -DNV_WERROR=OFF
  t_fuzz=$(seconds)
  echo "test.sh: fuzz targets build $((t_fuzz - t2)) s"
  t2=$t_fuzz
fi

if [ "${NV_SKIP_SANITIZE:-0}" = 1 ]; then
  exit 0
fi
# The sanitizer half covers the code that reads and writes files and runs
# the engines on data (tests/memory_checks.txt); the windowed tests ran above.
NV_WERROR=OFF NV_BUILD_DIR="$san_dir" NV_BUILD_TARGET=nv_memory_checks \
  bash scripts/build.sh -DNV_SANITIZE=ON -DNV_BUILD_BENCH=OFF -DNV_WERROR=OFF
t3=$(seconds)
memory_checks="^($(grep -v '^#' tests/memory_checks.txt | paste -sd'|'))(_[0-9]+of[0-9]+)?\$"
# Undefined behaviour fails the test that meets it, as a memory fault does.
UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
  ctest --test-dir "$san_dir" --output-on-failure --parallel "${NV_JOBS:-$(nproc)}" --timeout 3600 \
    --tests-regex "$memory_checks" --no-tests=error
t4=$(seconds)
echo "test.sh: sanitizer build $((t3 - t2)) s, sanitizer tests $((t4 - t3)) s, all $((t4 - t0)) s"
