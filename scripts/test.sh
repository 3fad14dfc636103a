#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
build="${QV_BUILD_DIR:-build}"
cd "$build"
ctest --output-on-failure -j "${QV_JOBS:-$(nproc)}" --timeout 900
