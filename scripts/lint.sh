#!/usr/bin/env bash
# ESLint over the page scripts (static/), the test scripts
# (tests/kestrand/, tests/scripts/) and the benchmarks' (bench/), no
# warning allowed. The linter is a test-only npm
# package in tests/lint, installed by "scripts/setup.sh test".
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
exec tests/lint/node_modules/.bin/eslint --config tests/lint/eslint.config.mjs \
  --max-warnings 0 static tests/kestrand tests/scripts bench
