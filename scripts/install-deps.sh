#!/usr/bin/env bash
# Installs what building and testing need, only when something is missing:
# Debian packages through apt-get, npm packages from the committed lock file.
set -euo pipefail
cd "$(dirname "$0")/.."

DEBIAN_PACKAGES=(
  build-essential cmake pkg-config clang-16 libclang-rt-16-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libfontconfig-dev nlohmann-json3-dev libcurl4-openssl-dev libssl-dev libbrotli-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  curl chromium-headless-shell xvfb xauth openbox xdotool x11-utils x11-apps netpbm dbus-x11 imagemagick dunst openssl
  libglib2.0-dev fonts-symbola wrk nginx-light ninja-build ccache trayer xfwm4 wmctrl dbus python3-gi
  gir1.2-glib-2.0
)

missing=()
for package in "${DEBIAN_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
done

# Node.js may come from elsewhere with npm bundled; only ask Debian when it is absent.
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)

if ((${#missing[@]})); then
  echo "Installing Debian packages: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Reinstall npm packages whenever the lock file is newer than the installed tree.
if [[ ! -f node_modules/.package-lock.json || package-lock.json -nt node_modules/.package-lock.json ]]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
