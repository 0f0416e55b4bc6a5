#!/bin/sh
# xml_vs_pyexpat.sh [BUILD_DIR]: times the script road against pyexpat and
# against its floor on the 20 MB script-road document.
#
#   ours    BUILD_DIR/xmlscript bench/script_road/count_events.js DOC, on the
#           default engine (V8's API when it is built)
#   napi    the same on the Node-API engine
#   pyexpat python3 bench/script_road/count_events.py DOC
#   floor   node bench/script_road/floor_driver.js floor_addon.node count_events.js DOC
#   lookup  the floor again, looking the handlers up on every event as the
#           library must (shown for a fair reading, not part of the targets)
#   v8floor the floor written on V8's own C++ API (floor_addon_v8.node),
#           built where the V8 engine is: the limit of the default engine
#   v8look  that floor looking the handlers up on every event
#
# All three count the same events with the same handlers and feed expat the
# same pieces. Each road runs three times on the document and three times on
# an empty one (start-up, loading, reading); the best wall-clock time counts.
# Figures: plain wall clock, wall clock minus the empty run, and the parse
# alone as the scripts measure it; the best user+system CPU time is shown
# too, since other work on a shared machine moves wall clock more. Targets: ours no slower than pyexpat, and
# the library's share, (ours - floor) / floor, under 25 %.
#
# Exit status: 0 when every run succeeded and the counts agree (targets are
# reported, not enforced), 1 otherwise, 2 for a usage error.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
road="$here/script_road"
cd "$root"

if [ $# -gt 1 ]; then
  echo "usage: bench/xml_vs_pyexpat.sh [BUILD_DIR]" >&2
  exit 2
fi
build=${1:-build}
case "$build" in /*) ;; *) build="$root/$build" ;; esac

if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
fi
# Others may be mid-edit elsewhere in the tree: when the whole build fails,
# the targets this needs are tried alone, and failing that, what is already
# built is used.
if ! cmake --build "$build" >"$build/xml_vs_pyexpat.build.log" 2>&1 &&
   ! cmake --build "$build" --target xmlparser engine_v8 engine_napi floor_addon floor_addon_v8 \
       raw_expat_bench \
       >>"$build/xml_vs_pyexpat.build.log" 2>&1; then
  echo "xml_vs_pyexpat: the build failed (see $build/xml_vs_pyexpat.build.log);" \
       "timing what is already built" >&2
fi

out="$build/bench/script_road"
doc="$out/doc20m.xml"
empty="$out/empty.xml"
floor="$out/floor_addon.node"
v8floor="$out/floor_addon_v8.node"
for need in "$build/xmlscript" "$floor"; do
  if [ ! -e "$need" ]; then
    echo "xml_vs_pyexpat: $need was not built (is libbenchmark-dev installed?)" >&2
    exit 1
  fi
done
[ -s "$doc" ] || python3 "$road/make_doc.py" "$doc"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<catalog/>\n' >"$empty"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

now() { date +%s.%N; }

# timed CMD...: runs CMD, leaving its user+system seconds in $work/run.cpu.
if [ -x /usr/bin/time ]; then
  timed() { /usr/bin/time -f '%U %S' -o "$work/run.cpu" "$@"; }
else
  timed() { echo '0 0' >"$work/run.cpu"; "$@"; }
fi

# best ROAD DOC: runs the road three times on DOC; leaves the best wall time
# in $work/ROAD.DOCNAME.wall and that run's output in $work/ROAD.DOCNAME.out.
best() {
  name=$1
  file=$2
  tag=$name.$(basename "$file" .xml)
  bestwall=
  bestcpu=
  i=0
  while [ $i -lt 3 ]; do
    i=$((i + 1))
    start=$(now)
    case $name in
      ours) timed "$build/xmlscript" "$road/count_events.js" "$file" ;;
      napi) XMLSCRIPT_ENGINE="$build/platform/engine/engine_napi.node" \
        timed "$build/xmlscript" "$road/count_events.js" "$file" ;;
      pyexpat) timed python3 "$road/count_events.py" "$file" ;;
      floor) timed node "$road/floor_driver.js" "$floor" "$road/count_events.js" "$file" ;;
      lookup) FLOOR_LOOKUP_EACH_EVENT=1 \
        timed node "$road/floor_driver.js" "$floor" "$road/count_events.js" "$file" ;;
      v8floor) timed node "$road/floor_driver.js" "$v8floor" "$road/count_events.js" "$file" ;;
      v8look) FLOOR_LOOKUP_EACH_EVENT=1 \
        timed node "$road/floor_driver.js" "$v8floor" "$road/count_events.js" "$file" ;;
    esac >"$work/run.out" 2>"$work/run.err" || {
      echo "xml_vs_pyexpat: the $name road failed on $file:" >&2
      cat "$work/run.err" >&2
      exit 1
    }
    end=$(now)
    wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
    if [ -z "$bestwall" ] || awk -v w="$wall" -v b="$bestwall" 'BEGIN { exit !(w < b) }'; then
      bestwall=$wall
      cp "$work/run.out" "$work/$tag.out"
    fi
    cpu=$(awk '{ printf "%.3f", $1 + $2 }' "$work/run.cpu")
    if [ -z "$bestcpu" ] || awk -v c="$cpu" -v b="$bestcpu" 'BEGIN { exit !(c < b) }'; then
      bestcpu=$cpu
    fi
    # Every run must see the same events, not only the best one.
    grep '^events ' "$work/run.out" >"$work/run.events" || {
      echo "xml_vs_pyexpat: the $name road printed no counts" >&2
      exit 1
    }
    if [ -f "$work/$tag.events" ]; then
      cmp -s "$work/run.events" "$work/$tag.events" || {
        echo "xml_vs_pyexpat: the $name road counted differently between runs" >&2
        exit 1
      }
    else
      cp "$work/run.events" "$work/$tag.events"
    fi
  done
  echo "$bestwall" >"$work/$tag.wall"
  echo "$bestcpu" >"$work/$tag.cpu"
}

# field TAG KEY: a key=value figure from a run's output.
field() {
  tr ' ' '\n' <"$work/$1.out" | sed -n "s/^$2=//p" | head -n 1
}

roads="ours napi pyexpat floor lookup"
[ -e "$v8floor" ] && roads="$roads v8floor v8look"
for road_name in $roads; do
  best "$road_name" "$empty"
  best "$road_name" "$doc"
done

fail=0
for road_name in ${roads#ours }; do
  if ! cmp -s "$work/ours.doc20m.events" "$work/$road_name.doc20m.events"; then
    echo "MISMATCH: ours and $road_name counted different events:" >&2
    cat "$work/ours.doc20m.events" "$work/$road_name.doc20m.events" >&2
    fail=1
  fi
done

size=$(wc -c <"$doc")
echo "document: $doc ($size bytes)"
echo "counts:   $(cat "$work/ours.doc20m.events")"
echo

if [ -x "$out/raw_expat_bench" ]; then
  echo "limit (raw expat, empty C handlers, Google Benchmark):"
  "$out/raw_expat_bench" --benchmark_filter='BM_RawExpat' 2>/dev/null | grep '^BM_' | sed 's/^/  /'
  echo
fi

printf '%-8s %10s %10s %10s %10s %10s %10s\n' road wall_s empty_s net_s cpu_s read_ms parse_ms
for road_name in $roads; do
  wall=$(cat "$work/$road_name.doc20m.wall")
  base=$(cat "$work/$road_name.empty.wall")
  net=$(awk -v a="$wall" -v b="$base" 'BEGIN { printf "%.3f", a - b }')
  cpu=$(cat "$work/$road_name.doc20m.cpu")
  printf '%-8s %10s %10s %10s %10s %10s %10s\n' "$road_name" "$wall" "$base" "$net" "$cpu" \
    "$(field "$road_name.doc20m" read_ms)" "$(field "$road_name.doc20m" parse_ms)"
  eval "wall_$road_name=\$wall net_$road_name=\$net cpu_$road_name=\$cpu"
  eval "parse_$road_name=\$(field \"\$road_name.doc20m\" parse_ms)"
done
echo

# report LABEL OURS PYEXPAT FLOOR: the two ratios and the targets for one way
# of reading the times.
report() {
  awk -v label="$1" -v o="$2" -v p="$3" -v f="$4" 'BEGIN {
    ratio = o / p
    share = (o - f) / f * 100
    printf "%-22s ours/pyexpat %6.2f (%s)   library share %7.1f %% of the floor (%s)\n",
      label, ratio, ratio <= 1 ? "met" : "MISSED", share, share < 25 ? "met" : "MISSED"
  }'
}
report "plain wall clock:" "$wall_ours" "$wall_pyexpat" "$wall_floor"
report "minus start-up:" "$net_ours" "$net_pyexpat" "$net_floor"
report "parse alone:" "$parse_ours" "$parse_pyexpat" "$parse_floor"
report "CPU time:" "$cpu_ours" "$cpu_pyexpat" "$cpu_floor"
report "napi, plain wall:" "$wall_napi" "$wall_pyexpat" "$wall_floor"
report "napi, CPU time:" "$cpu_napi" "$cpu_pyexpat" "$cpu_floor"
echo
awk -v o="$parse_ours" -v f="$parse_floor" -v l="$parse_lookup" 'BEGIN {
  printf "per-event handler lookup costs the floor %.1f %%; ours over that floor: %.1f %% (parse alone)\n",
    (l - f) / f * 100, (o - l) / l * 100
}'

if [ -e "$v8floor" ]; then
  # The default engine against the floor of its own API: the limit (no
  # lookup) and the floor with the lookup the library must make.
  awk -v o="$parse_ours" -v p="$parse_pyexpat" -v f="$parse_v8floor" -v l="$parse_v8look" \
      -v wo="$wall_ours" -v wp="$wall_pyexpat" -v wf="$wall_v8floor" -v wl="$wall_v8look" 'BEGIN {
    printf "V8-API floor, plain wall: %.2fx pyexpat without lookup, %.2fx with; ours %.2fx\n",
      wf / wp, wl / wp, wo / wp
    printf "V8-API floor, parse alone: %.2fx pyexpat without lookup, %.2fx with; ours %.2fx\n",
      f / p, l / p, o / p
    printf "ours above the V8-API floor (parse alone): %.1f %% over the limit, %.1f %% over the floor with lookup\n",
      (o - f) / f * 100, (o - l) / l * 100
  }'
fi

exit $fail
