#!/usr/bin/env bash
# Set up, build and run the plug-in.
#
#   ./build.sh run [SCRIPT ARGS...]   build what a run needs, then run a script
#                                     through xmlscript in the caller's folder
#                                     (default: examples/outline.js
#                                     examples/catalog.xml)
#   ./build.sh test [--sanitize]      build everything, then run every test (the
#                                     sanitizer build lives in build-sanitize/)
#   ./build.sh bench                  build, then run the benchmarks
#
# JOBS sets how many build steps and tests run at once (default: one per
# processor).
set -euo pipefail

caller=$PWD
root=$(CDPATH= cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)
cd "$root"

jobs=${JOBS:-$(nproc)}
if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "build.sh: JOBS must be a positive number, not '$jobs'" >&2
  exit 2
fi

packages=(cmake ninja-build g++ clang pkg-config python3 nodejs npm
          libexpat1-dev zlib1g-dev libpcre3-dev googletest libgtest-dev libgmock-dev
          libbenchmark-dev ghostscript epstool qpdf poppler-utils icc-profiles-free
          pcregrep curl nginx tinyproxy vsftpd python3-pyftpdlib locales)

install_missing() {
  local missing=()
  for p in "${packages[@]}"; do
    if [ "$p" = npm ] && command -v npm >/dev/null 2>&1; then continue; fi
    if [ "$p" = nodejs ] && [ -f /usr/include/node/node_api.h ] && command -v node >/dev/null 2>&1; then continue; fi
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "build.sh: installing ${missing[*]}" >&2
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update
  # The server packages (nginx, vsftpd, ...) would start system services on
  # installation; the tests start their own, so a policy-rc.d refuses them.
  local policy=/usr/sbin/policy-rc.d added_policy=
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | "${sudo[@]}" tee "$policy" >/dev/null
    "${sudo[@]}" chmod 755 "$policy"
    added_policy=1
  fi
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y "${missing[@]}"
  [ -z "$added_policy" ] || "${sudo[@]}" rm -f "$policy"
}

# configure_and_build DIR [CMAKE ARGS...]; the targets in $targets (all when
# empty).
targets=()
configure_and_build() {
  local dir=$1; shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja "$@"
  fi
  cmake --build "$dir" -j "$jobs" ${targets[@]+--target "${targets[@]}"}
}

cmd=${1:-run}
[ $# -gt 0 ] && shift

case "$cmd" in
  run)
    install_missing
    # The plug-in, the engines and what build/xmlscript loads, not the tests.
    targets=(xmlscript_runtime)
    configure_and_build build >&2
    if [ $# -eq 0 ]; then
      set -- "$root/examples/outline.js" "$root/examples/catalog.xml"
    fi
    # Relative SCRIPT and ARGS mean what they mean where the caller stands.
    cd "$caller"
    exec "$root/build/xmlscript" "$@"
    ;;
  test)
    install_missing
    if [ "${1:-}" = --sanitize ]; then
      configure_and_build build-sanitize -DSANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
      export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=1
      export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
      cd build-sanitize
    else
      configure_and_build build
      cd build
    fi
    exec ctest --output-on-failure -j "$jobs"
    ;;
  bench)
    install_missing
    configure_and_build build
    find build/bench -type f -executable -name '*_bench' | sort | while read -r b; do "$b"; done
    ;;
  *)
    echo "usage: ./build.sh run [SCRIPT ARGS...] | ./build.sh test [--sanitize] | ./build.sh bench" >&2
    exit 2
    ;;
esac
