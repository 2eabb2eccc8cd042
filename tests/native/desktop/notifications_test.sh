#!/usr/bin/env bash
# Runs the notification test binary on private session buses: first with no notification
# server on the bus, then with Debian's dunst under Xvfb, whose history the binary reads.
set -euo pipefail
binary=$1
config=$(dirname "$0")/bus-without-services.conf

dbus-run-session --config-file="$config" -- env HOLLET_NOTIFICATION_SERVER=none "$binary"

xvfb-run -a dbus-run-session --config-file="$config" -- bash -c '
  dunst -config /dev/null &
  server=$!
  trap "kill $server" EXIT
  gdbus wait --session --timeout 10 org.freedesktop.Notifications
  HOLLET_NOTIFICATION_SERVER=dunst "$0"
' "$binary"
