#!/bin/sh
# parse_memory.sh [BUILD_DIR]: peak memory and time of one parse of a 200 MB
# document, against pyexpat reading the same file whole.
#
#   whole   xmlscript bench/script_road/parse_whole.js DOC (one parse call),
#           on each engine built
#   pieces  xmlscript bench/script_road/count_events.js DOC (a million
#           characters a call)
#   pyexpat python3 bench/script_road/parse_whole.py DOC (one Parse call)
#
# Each runs three times; the best peak resident size and the best wall time
# count. Targets: whole at most 6 times the file size and at most 1.5 times
# pyexpat's time; pieces at most 2 times pyexpat's peak. Exit status 0 when
# every run succeeded (targets are reported, not enforced), 1 otherwise.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
road="$here/script_road"
build=${1:-build}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
doc="$build/bench/script_road/doc200m.xml"
[ -s "$doc" ] || python3 "$road/make_doc.py" "$doc" 209715200
size=$(wc -c <"$doc")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# best NAME CMD...: leaves "peak_kb wall_s" of the best runs in $work/NAME.
best() {
  name=$1
  shift
  peak=
  wall=
  for i in 1 2 3; do
    /usr/bin/time -f '%M %e' -o "$work/run" "$@" >"$work/out" 2>"$work/err" || {
      echo "parse_memory: $name failed:" >&2
      cat "$work/err" >&2
      exit 1
    }
    read -r p w <"$work/run"
    if [ -z "$peak" ] || [ "$p" -lt "$peak" ]; then peak=$p; fi
    if [ -z "$wall" ] || awk -v a="$w" -v b="$wall" 'BEGIN { exit !(a < b) }'; then wall=$w; fi
  done
  echo "$peak $wall" >"$work/$name"
}

best pyexpat python3 "$road/parse_whole.py" "$doc"
for engine in "$build"/platform/engine/engine_*.node; do
  e=$(basename "$engine" .node)
  XMLSCRIPT_ENGINE=$engine best "whole.$e" "$build/xmlscript" "$road/parse_whole.js" "$doc"
  XMLSCRIPT_ENGINE=$engine best "pieces.$e" "$build/xmlscript" "$road/count_events.js" "$doc"
done

read -r py_peak py_wall <"$work/pyexpat"
echo "document: $doc ($size bytes)"
printf '%-22s %12s %10s\n' run peak_MB wall_s
printf '%-22s %12.1f %10s\n' pyexpat "$(awk -v k="$py_peak" 'BEGIN { print k / 1024 }')" "$py_wall"
for f in "$work"/whole.* "$work"/pieces.*; do
  name=$(basename "$f")
  read -r peak wall <"$f"
  printf '%-22s %12.1f %10s\n' "$name" "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')" "$wall"
done
echo
for f in "$work"/whole.*; do
  read -r peak wall <"$f"
  awk -v n="$(basename "$f")" -v k="$peak" -v s="$size" -v w="$wall" -v pw="$py_wall" 'BEGIN {
    m = k * 1024 / s; t = w / pw
    printf "%-22s peak %.2f x file size (%s, target 6)   time %.2f x pyexpat (%s, target 1.5)\n",
      n, m, m <= 6 ? "met" : "MISSED", t, t <= 1.5 ? "met" : "MISSED"
  }'
done
for f in "$work"/pieces.*; do
  read -r peak wall <"$f"
  awk -v n="$(basename "$f")" -v k="$peak" -v p="$py_peak" 'BEGIN {
    r = k / p
    printf "%-22s peak %.2f x pyexpat (%s, target 2)\n", n, r, r <= 2 ? "met" : "MISSED"
  }'
done
