#!/usr/bin/env bash
# Builds the program into build/ and starts it (the HUD, its page served from the assets
# compiled into the binary). Installs missing build dependencies first.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target zorvel-hollet --parallel "$(nproc)"
exec build/src/main/zorvel-hollet
