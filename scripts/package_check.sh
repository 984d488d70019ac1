#!/usr/bin/env bash
# Builds the Debian package of a configured build folder and checks it:
# lintian finds no error, the unpacked binary answers -version with the
# project's version and -h with its usage, systemd accepts the unpacked
# service unit (its binary and manual page included), and promtool accepts
# the alerting rules it installs.
#
# Usage: scripts/package_check.sh <build folder>
set -euo pipefail
if [[ $# -ne 1 ]]; then
  echo "usage: $0 <build folder>" >&2
  exit 2
fi
build="$(cd "$1" && pwd)"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
if [[ -z "$version" ]]; then
  echo "package_check: no project version in $build/CMakeCache.txt" >&2
  exit 1
fi

# cpack installs what is built; it builds nothing itself.
cmake --build "$build" --target kestrand kestrand_docs >/dev/null
rm -f "$build"/kestrand_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/kestrand_"$version"-*.deb)
if [[ ${#debs[@]} -ne 1 || ! -f "${debs[0]}" ]]; then
  echo "package_check: want one kestrand_$version-*.deb in $build, found: ${debs[*]}" >&2
  exit 1
fi
deb="${debs[0]}"
echo "package_check: $(basename "$deb"), $(stat -c %s "$deb") bytes"

# Warnings are listed and justified in the README; an error fails.
lintian --fail-on error "$deb"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch"

got="$("$scratch/usr/bin/kestrand" -version 2>/dev/null)"
if [[ "$got" != "kestrand $version" ]]; then
  echo "package_check: kestrand -version printed \"$got\", want \"kestrand $version\"" >&2
  exit 1
fi
if ! "$scratch/usr/bin/kestrand" -h 2>&1 >/dev/null | grep -q '^Usage of '; then
  echo "package_check: kestrand -h printed no usage" >&2
  exit 1
fi

rules="$scratch/usr/share/kestrand/prometheus/kestrand.rules.yml"
if [[ ! -f "$rules" ]]; then
  echo "package_check: the package has no alerting rules at /usr/share/kestrand/prometheus/kestrand.rules.yml" >&2
  exit 1
fi
promtool check rules "$rules"

# The unit's dependencies (sysinit.target...) are not in the unpacked tree;
# everything of its own is, its manual page among them.
MANPATH="$scratch/usr/share/man" systemd-analyze verify --recursive-errors=no \
  --root="$scratch" kestrand.service
echo "package_check: ok"
