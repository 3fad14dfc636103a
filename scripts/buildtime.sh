#!/usr/bin/env bash
# Clean build of a source tree in a scratch folder with ccache off; prints the compile CPU
# seconds (user + system of every compile unit, precompiled headers included), the wall
# time of the build and the ten slowest units.
#   scripts/buildtime.sh [source tree, default: this one]
#   QV_JOBS: parallel jobs (default 2); QV_BUILDTIME_KEEP=1 keeps the scratch folder;
#   QV_BUILDTIME_UNITS=<file> receives every unit's seconds, slowest first.
set -euo pipefail
src=$(cd "${1:-$(dirname "$0")/..}" && pwd)
jobs=${QV_JOBS:-2}
real=$(command -v "${CXX:-c++}")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/qvbuildtime.XXXXXX")
[ "${QV_BUILDTIME_KEEP:-0}" = 1 ] || trap 'rm -rf "$scratch"' EXIT
log=$scratch/units.log
: >"$log"

# The compiler is replaced by a wrapper that times its child with the shell's `times`
# (children's user and system time) and records "<seconds> <output file>" for each -c run.
wrapper=$scratch/timed-c++
cat >"$wrapper" <<WRAP
#!/usr/bin/env bash
out=
compile=0
prev=
for a in "\$@"; do
  [ "\$a" = -c ] && compile=1
  [ "\$prev" = -o ] && out=\$a
  prev=\$a
done
"$real" "\$@"
rc=\$?
if [ \$compile = 1 ]; then
  times >"$log.\$\$"   # in this shell: a subshell would report its own zero times
  { read -r _; read -r u s; } <"$log.\$\$"
  rm -f "$log.\$\$"
  printf '%s %s %s\n' "\$u" "\$s" "\$out" >>"$log"
fi
exit \$rc
WRAP
chmod +x "$wrapper"

export CCACHE_DISABLE=1
cmake -S "$src" -B "$scratch/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="$wrapper" >"$scratch/configure.log" 2>&1 \
  || { cat "$scratch/configure.log"; exit 1; }
: >"$log"   # compiler checks of the configure step are not counted
start=$(date +%s.%N)
cmake --build "$scratch/build" -j "$jobs" >"$scratch/build.log" 2>&1 \
  || { tail -50 "$scratch/build.log"; exit 1; }
end=$(date +%s.%N)

# "1m2.345s" user and system times to seconds, one line per unit
awk 'function sec(t,  m) { m = t; sub(/m.*/, "", m); sub(/^[0-9]+m/, "", t); sub(/s$/, "", t); return m * 60 + t }
     { printf "%.2f %s\n", sec($1) + sec($2), $3 }' "$log" >"$scratch/seconds.log"
awk -v start="$start" -v end="$end" -v jobs="$jobs" '
  { total += $1; n++ }
  END { printf "compile CPU seconds: %.1f in %d units (wall %.1f s with -j%s)\n", total, n, end - start, jobs }' \
  "$scratch/seconds.log"
echo "ten slowest units (CPU seconds):"
# Sorted into a file first: under pipefail, sort killed by head's early exit would end the script.
sort -rn "$scratch/seconds.log" >"$scratch/slowest.log"
awk 'NR <= 10 { printf "  %7.1f  %s\n", $1, $2 }' "$scratch/slowest.log"
[ -z "${QV_BUILDTIME_UNITS:-}" ] || cp "$scratch/slowest.log" "$QV_BUILDTIME_UNITS"
