#!/usr/bin/env bash
# Installs what building and testing need, and only what is missing, so a
# second run is quick and works offline: Debian packages with apt-get, our
# npm packages with npm ci.
#   scripts/setup.sh [run|test]
# "run" (the run command) installs what building kestrand needs: the
# compiler, CMake, the libraries it links and the npm package of assets
# embedded into it. "test" (the default, the test command) also installs
# what only the tests need: GoogleTest, libusb, swig, clang, Chromium,
# Prometheus's promtool, lintian and the rest below, and the test-only npm
# packages under tests/: the linter, the browser driver, the GELF client.
set -euo pipefail
cd "$(dirname "$0")/.."

purpose=${1:-test}
case "$purpose" in
  run | test) ;;
  *)
    echo "setup: unknown purpose \"$purpose\": expected run or test" >&2
    exit 2
    ;;
esac

packages=(
  cmake ninja-build g++
  libsqlite3-dev zlib1g-dev
  libboost1.81-dev libboost-url1.81-dev libkainjow-mustache-dev rapidjson-dev
)
if [ "$purpose" = test ]; then
  packages+=(
    pkg-config sqlite3
    # the compiler cache every build of the test command goes through
    ccache
    libgtest-dev libgmock-dev libbenchmark-dev
    libusb-1.0-0-dev swig
    clang libclang-rt-14-dev
    chromium libpng-dev iproute2 util-linux procps
    # for its promtool, which checks the "/metrics" scrape and the alerting rules
    prometheus
    # the Debian package's checks, and the launchd property list's test
    dpkg-dev lintian systemd python3
  )
fi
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

# Installs the npm package in folder $1 when its package-lock.json is not
# the one installed there: after npm ci the lock file's hash is kept inside
# node_modules, so any changed pin, of any package, is noticed. No browser is
# downloaded: the browser tests drive Debian's chromium.
npm_ci_if_changed() {
  local folder=$1
  local stamp="$folder/node_modules/.kestran-lock.sha256"
  local lock_hash
  lock_hash=$(sha256sum "$folder/package-lock.json" | cut -d' ' -f1)
  if [ "$(cat "$stamp" 2>/dev/null)" != "$lock_hash" ]; then
    echo "setup: npm ci in $folder"
    (cd "$folder" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund \
      --loglevel=error >/dev/null)
    echo "$lock_hash" >"$stamp"
  fi
}

# The stylesheet and chart library embedded into kestrand.
npm_ci_if_changed .

if [ "$purpose" = test ]; then
  # Every test-only package under tests/, wherever it sits.
  while IFS= read -r lock; do
    npm_ci_if_changed "$(dirname "$lock")"
  done < <(find tests -name node_modules -prune -o -name package-lock.json -print | sort)
fi
