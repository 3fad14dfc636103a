#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
bash scripts/install-deps.sh
bash scripts/build.sh
build="${QV_BUILD_DIR:-build}"
cd "$build"
run_ctest=(bash "$root/scripts/run-ctest.sh")
# OpenGL tests need an X server: without a display, run the whole suite inside one Xvfb
# (Mesa's software renderer). Without xvfb-run those tests skip themselves.
if [ -z "${DISPLAY:-}" ]; then
  if command -v xvfb-run >/dev/null 2>&1; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "${run_ctest[@]}"
  fi
  echo "test.sh: no DISPLAY and no xvfb-run; OpenGL tests (label gl) will be skipped" >&2
fi
"${run_ctest[@]}"
