#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
bash scripts/install-deps.sh
bash scripts/build.sh
build="${QV_BUILD_DIR:-build}"
cd "$build"
# The OpenGL tests (label gl) each start an X server of their own (scripts/own-xserver.sh,
# Xvfb with Mesa's software renderer); the other tests need no display.
exec bash "$root/scripts/run-ctest.sh"
