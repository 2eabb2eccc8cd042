#!/usr/bin/env bash
# Runs the start-at-login portal test binary on a private session bus that starts no service;
# the binary starts the fake portal itself where a test wants one.
set -euo pipefail
binary=$1
here=$(cd "$(dirname "$0")" && pwd)
dbus-run-session --config-file="$here/bus-without-services.conf" -- \
  env HOLLET_FAKE_PORTAL="$here/fake_background_portal.py" "$binary"
