#!/bin/sh
# parser_churn.sh [BUILD_DIR] [COUNT]: peak memory of a script that makes and
# drops COUNT parsers (default 100,000) in one synchronous run, on each engine
# built. Target: every engine within 2 times the V8 engine's peak, since
# a dropped parser's memory must go while the script still runs. Each engine
# runs three times and the best peak counts. Exit status 0 when every run
# succeeded (the target is reported, not enforced), 1 otherwise.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-build}
count=${2:-100000}
case "$build" in /*) ;; *) build="$root/$build" ;; esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

printf '%-12s %10s %10s\n' engine peak_MB wall_s
for engine in "$build"/platform/engine/engine_*.node; do
  e=$(basename "$engine" .node)
  peak=
  wall=
  for i in 1 2 3; do
    XMLSCRIPT_ENGINE=$engine /usr/bin/time -f '%M %e' -o "$work/run" \
      "$build/xmlscript" "$here/script_road/parser_churn.js" "$count" >/dev/null 2>"$work/err" || {
      echo "parser_churn: $e failed:" >&2
      cat "$work/err" >&2
      exit 1
    }
    read -r p w <"$work/run"
    if [ -z "$peak" ] || [ "$p" -lt "$peak" ]; then peak=$p; wall=$w; fi
  done
  echo "$e $peak" >>"$work/peaks"
  printf '%-12s %10.1f %10s\n' "$e" "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')" "$wall"
done

v8=$(awk '$1 == "engine_v8" { print $2 }' "$work/peaks")
if [ -n "$v8" ]; then
  awk -v v8="$v8" '$1 != "engine_v8" {
    r = $2 / v8
    printf "%s: %.2fx the V8 engine'"'"'s peak (target at most 2x): %s\n", $1, r, r <= 2 ? "met" : "missed"
  }' "$work/peaks"
fi
