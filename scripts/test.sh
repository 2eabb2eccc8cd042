#!/usr/bin/env bash
# Builds everything and runs every test: the program with its native, page and
# end-to-end tests; then one clang build with AddressSanitizer and
# UndefinedBehaviorSanitizer runs the native tests again and the fuzz targets; then the
# concurrency tests run under ThreadSanitizer. The sanitizer variants build only the
# executables they run (target hollet_variant_tests), without GTK.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
failed=()
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
# Line tables only: enough for backtraces and sanitizer reports, and a third less to compile.
line_tables=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

run_variant() {  # run_variant DIR TARGET LABEL CMAKE-ARGS...
  local dir=$1 target=$2 label=$3
  shift 3
  echo "==> ${dir}: configure and build${target:+ $target}"
  local args=("${generator[@]}" "${launcher[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${line_tables[@]}" "$@")
  # A folder configured otherwise (another generator or compiler) is configured afresh.
  if [[ -f $dir/CMakeCache.txt && "$(cat "$dir/.test-configuration" 2>/dev/null)" != "${args[*]}" ]]; then
    rm -rf "$dir"
  fi
  cmake -S . -B "$dir" "${args[@]}" >/dev/null
  printf '%s' "${args[*]}" >"$dir/.test-configuration"
  cmake --build "$dir" -j "$jobs" ${target:+--target "$target"}
  echo "==> ${dir}: tests${label:+ labelled $label}"
  if ! ctest --test-dir "$dir" --output-on-failure -j "${test_jobs:-$jobs}" ${label:+-L "$label"}; then
    failed+=("$dir")
  fi
}

# The page and app tests mostly wait on browsers, timers and windows rather than compute:
# three per core keep small machines busy (on 2 cores 6 minutes instead of 11), up to eight
# at a time, since a crowd of browsers slows every one of them.
few=$((jobs * 3 < 8 ? jobs * 3 : 8))
test_jobs=$((jobs > few ? jobs : few)) run_variant build "" ""
run_variant build-asan hollet_variant_tests 'native|fuzz' -DHOLLET_SANITIZE=address,undefined -DHOLLET_FUZZ=ON \
  -DHOLLET_GTK=OFF -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16
run_variant build-tsan hollet_variant_tests tsan -DHOLLET_SANITIZE=thread -DHOLLET_GTK=OFF

if ((${#failed[@]})); then
  echo "FAILED in: ${failed[*]}"
  exit 1
fi
echo "All test variants passed."
