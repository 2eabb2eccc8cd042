#!/usr/bin/env bash
# Builds everything and runs every test: the program with its native, page and
# end-to-end tests, then the native tests again under AddressSanitizer with
# UndefinedBehaviorSanitizer, the concurrency tests under ThreadSanitizer, and the
# fuzz targets. The sanitizer and fuzz variants build only the executables they run
# (target hollet_variant_tests), without GTK.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
failed=()
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

run_variant() {  # run_variant DIR TARGET LABEL CMAKE-ARGS...
  local dir=$1 target=$2 label=$3
  shift 3
  echo "==> ${dir}: configure and build${target:+ $target}"
  # A folder configured with another generator is configured afresh.
  if [[ -f $dir/CMakeCache.txt ]] && ! grep -q "CMAKE_GENERATOR:INTERNAL=${generator[1]:-Unix Makefiles}\$" "$dir/CMakeCache.txt"; then
    rm -rf "$dir"
  fi
  cmake -S . -B "$dir" "${generator[@]}" "${launcher[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs" ${target:+--target "$target"}
  echo "==> ${dir}: tests${label:+ labelled $label}"
  if ! ctest --test-dir "$dir" --output-on-failure -j "$jobs" ${label:+-L "$label"}; then
    failed+=("$dir")
  fi
}

run_variant build "" ""
run_variant build-asan hollet_variant_tests native -DHOLLET_SANITIZE=address,undefined -DHOLLET_GTK=OFF
run_variant build-tsan hollet_variant_tests tsan -DHOLLET_SANITIZE=thread -DHOLLET_GTK=OFF
run_variant build-fuzz hollet_variant_tests fuzz -DHOLLET_FUZZ=ON -DHOLLET_SANITIZE=address,undefined -DHOLLET_GTK=OFF \
  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16

if ((${#failed[@]})); then
  echo "FAILED in: ${failed[*]}"
  exit 1
fi
echo "All test variants passed."
