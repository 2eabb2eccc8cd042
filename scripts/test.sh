#!/usr/bin/env bash
# Builds everything and runs every test: the program with its native, page and
# end-to-end tests, then the native tests again under AddressSanitizer with
# UndefinedBehaviorSanitizer and under ThreadSanitizer, then the fuzz targets.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
failed=()

run_variant() {
  local dir=$1 label=$2
  shift 2
  echo "==> ${dir}: configure and build"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "==> ${dir}: tests${label:+ labelled $label}"
  if ! ctest --test-dir "$dir" --output-on-failure -j "$jobs" ${label:+-L "$label"}; then
    failed+=("$dir")
  fi
}

run_variant build ""
run_variant build-asan native -DHOLLET_SANITIZE=address,undefined -DHOLLET_GTK=OFF
run_variant build-tsan tsan -DHOLLET_SANITIZE=thread -DHOLLET_GTK=OFF
run_variant build-fuzz fuzz -DHOLLET_FUZZ=ON -DHOLLET_SANITIZE=address,undefined -DHOLLET_GTK=OFF \
  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16

if ((${#failed[@]})); then
  echo "FAILED in: ${failed[*]}"
  exit 1
fi
echo "All test variants passed."
