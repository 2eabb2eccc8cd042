#!/usr/bin/env bash
# Builds and starts the HUD. Until the native host exists this serves the page
# locally and opens it in the browser, where it runs on its browser fallbacks.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
node tests/support/static-server.js ui 5173 &
server=$!
trap 'kill $server' EXIT
sleep 0.5
xdg-open "http://127.0.0.1:5173/index.html" 2>/dev/null || chromium "http://127.0.0.1:5173/index.html" || true
wait $server
