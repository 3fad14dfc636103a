#!/usr/bin/env bash
# Runs the suite from the build folder: every test but the OpenGL ones, then the OpenGL ones
# (label gl). These share one X server, which under heavy load can refuse a client's
# connection before the test starts; each such test gets one more try.
set -uo pipefail
ctest_cmd=(ctest --output-on-failure -j "${QV_JOBS:-$(nproc)}" --timeout 900)
rc=0
"${ctest_cmd[@]}" -LE gl || rc=$?
"${ctest_cmd[@]}" -L gl --repeat until-pass:2 || rc=$?
exit "$rc"
