#!/usr/bin/env bash
# Installs what building and testing need, and only what is missing, so a
# second run is quick and works offline: Debian packages with apt-get, the
# pinned stylesheet and chart packages with npm ci.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev sqlite3 zlib1g-dev
  libboost1.81-dev libboost-url1.81-dev libkainjow-mustache-dev rapidjson-dev
  libusb-1.0-0-dev swig
  clang libclang-rt-14-dev
  chromium libpng-dev iproute2 util-linux procps
  # for its promtool, which checks the "/metrics" scrape
  prometheus
)
# zlib before the bookworm security update has known inflate faults.
min_zlib=1:1.2.13.dfsg-1+deb12u1

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
zlib_version=$(dpkg-query -W -f='${Version}' zlib1g-dev 2>/dev/null || true)
if [ -n "$zlib_version" ] && dpkg --compare-versions "$zlib_version" lt "$min_zlib"; then
  missing+=(zlib1g-dev zlib1g)
fi
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "setup: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The pinned npm packages embedded into kestrand: name and version.
npm_pins=("bootstrap 5.1.3" "uplot 1.6.32")
npm_stale=false
for pin in "${npm_pins[@]}"; do
  read -r name version <<<"$pin"
  grep -qs "\"version\": \"$version\"" "node_modules/$name/package.json" || npm_stale=true
done
if $npm_stale || [ ! -f node_modules/bootstrap/dist/css/bootstrap.min.css ]; then
  echo "setup: npm ci"
  npm ci --no-audit --no-fund --loglevel=error >/dev/null
fi

# The GELF client library the kestrand end-to-end tests send with.
gelf_client=tests/kestrand/gelf-client
if [ ! -f "$gelf_client/node_modules/gelf-pro/package.json" ]; then
  echo "setup: npm ci in $gelf_client"
  npm ci --prefix "$gelf_client" --no-audit --no-fund --loglevel=error >/dev/null
fi

# The browser driver of the live wall's end-to-end test; it drives Debian's
# chromium, so no browser of its own is downloaded.
wall_browser=tests/kestrand/live-wall-browser
wall_pin=1.66.0
if ! grep -qs "\"version\": \"$wall_pin\"" "$wall_browser/node_modules/playwright-core/package.json"; then
  echo "setup: npm ci in $wall_browser"
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --prefix "$wall_browser" --no-audit --no-fund \
    --loglevel=error >/dev/null
fi
