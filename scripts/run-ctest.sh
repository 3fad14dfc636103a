#!/usr/bin/env bash
# Runs the suite from the build folder: every test but the OpenGL ones, then the OpenGL ones
# (label gl), each of which gets an X server of its own (scripts/own-xserver.sh).
set -uo pipefail
ctest_cmd=(ctest --output-on-failure -j "${QV_JOBS:-$(nproc)}" --timeout 900)
rc=0
"${ctest_cmd[@]}" -LE gl || rc=$?
"${ctest_cmd[@]}" -L gl || rc=$?
exit "$rc"
