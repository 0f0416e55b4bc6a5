#!/usr/bin/env bash
# install_test.sh BUILD SOURCE CXX FLAGS MAKE: installs BUILD into a
# temporary prefix, moves the prefix, and checks that it works from its new
# place alone: every header compiles with only the installed include folder,
# the README's example builds with pkg-config and with the CMake package, and
# the installed xmlscript runs examples/outline.js with the installed engines
# and plug-in, none of them from the build tree. FLAGS go to every compile
# (the sanitizer build's instrumented library needs its runtime).
set -euo pipefail
build=$1 source=$2 cxx=$3 flags=$4 make=$5
unset XMLSCRIPT_ENGINE XMLSCRIPT_PLUGIN OVSDK_HOST_SCRIPT XMLSCRIPT
export LC_ALL=C.UTF-8

tmp=$(mktemp -d "${TMPDIR:-/tmp}/install-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
failures=0 checks=0
check() { checks=$((checks + 1)); }
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$tmp/installed" >/dev/null
mv "$tmp/installed" "$tmp/prefix"
prefix=$tmp/prefix
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig

# Nothing installed names the build or the source tree (the binaries' debug
# information aside, which only a debugger reads).
check
if grep -rIl -e "$build" -e "$source" "$prefix" >&2; then
  fail "the installed files above name the build or the source tree"
fi

# Each header alone, with nothing but what pkg-config gives.
read -r -a cflags <<<"$(pkg-config --cflags xmlparser_plugin) $flags"
read -r -a libs <<<"$(pkg-config --libs xmlparser_plugin)"
pids=() headers=()
for header in "$prefix"/include/xmlparser_plugin/*.h; do
  name=$(basename "$header")
  printf '#include <%s>\n' "$name" >"$tmp/$name.cpp"
  "$cxx" -std=c++17 -fsyntax-only -Wall -Wextra "${cflags[@]}" "$tmp/$name.cpp" >"$tmp/$name.log" 2>&1 &
  pids+=($!) headers+=("$name")
done
for i in "${!pids[@]}"; do
  check
  wait "${pids[$i]}" || { cat "$tmp/${headers[$i]}.log" >&2; fail "${headers[$i]} does not compile alone"; }
done
[ ${#headers[@]} -ge 10 ] || fail "only ${#headers[@]} headers installed: ${headers[*]}"

# The README's example, built with pkg-config and with the CMake package.
awk '/^## Using the library from C and C\+\+/ { section = 1 }
     section && /^```cpp$/ { code = 1; next }
     code && /^```$/ { exit }
     code' "$source/README.md" >"$tmp/example.cpp"
want=$(printf 'Gr\303\274\303\237e, \344\270\226\347\225\214\n')
check
if [ ! -s "$tmp/example.cpp" ]; then
  fail "no C++ example in the README's section on using the library"
elif ! "$cxx" -std=c++17 "${cflags[@]}" "$tmp/example.cpp" -o "$tmp/example" "${libs[@]}" $flags; then
  fail "the README's example does not build with pkg-config's flags"
elif [ "$(LD_LIBRARY_PATH=$prefix/lib "$tmp/example")" != "$want" ]; then
  fail "the README's example printed something else"
fi
check
if ! cmake -S "$source/tests/install/consumer" -B "$tmp/consumer" -G Ninja -DCMAKE_MAKE_PROGRAM="$make" \
       -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_PREFIX_PATH="$prefix" \
       -DEXAMPLE="$tmp/example.cpp" >"$tmp/consumer.log" 2>&1 ||
   ! cmake --build "$tmp/consumer" >>"$tmp/consumer.log" 2>&1; then
  cat "$tmp/consumer.log" >&2
  fail "the README's example does not build with find_package(xmlparser_plugin CONFIG)"
elif [ "$(LD_LIBRARY_PATH=$prefix/lib "$tmp/consumer/consumer")" != "$want" ]; then
  fail "the example built with the CMake package printed something else"
fi

# The installed runner, also through a link from another folder, prints what
# the build's runner prints; a script reading its own process's mappings
# shows which engine addon and plug-in it loaded.
mkdir "$tmp/elsewhere"
ln -s "$prefix/bin/xmlscript" "$tmp/elsewhere/xmlscript"
cat >"$tmp/loaded.js" <<'SCRIPT'
const maps = readFile("/proc/self/maps").split("\n").map((l) => l.replace(/^\S+(\s+\S+){4}\s*/, ""));
print([...new Set(maps.filter((f) => /engine_\w+\.node$|libxmlparser\.so/.test(f)))].sort().join("\n"));
print(process.argv[1]);
SCRIPT
expected=$("$build/xmlscript" "$source/examples/outline.js" "$source/examples/catalog.xml")
for runner in "$prefix/bin/xmlscript" "$tmp/elsewhere/xmlscript"; do
  check
  out=$(cd "$tmp" && "$runner" "$source/examples/outline.js" "$source/examples/catalog.xml") ||
    fail "$runner failed on outline.js"
  [ "$out" = "$expected" ] || fail "$runner printed another outline: $out"
done
for engine in "" v8 napi; do
  [ -z "$engine" ] || [ -f "$prefix/lib/xmlparser_plugin/engine_$engine.node" ] || continue
  check
  out=$(XMLSCRIPT_ENGINE=$engine "$prefix/bin/xmlscript" "$tmp/loaded.js") ||
    { fail "the installed xmlscript failed with XMLSCRIPT_ENGINE=$engine"; continue; }
  addon=${engine:+engine_$engine.node}
  loaded=$(printf '%s\n' "$out" | head -n -1)
  case $loaded in
    *"$build"*) fail "XMLSCRIPT_ENGINE=$engine: loaded from the build tree: $loaded" ;;
  esac
  printf '%s\n' "$loaded" | grep -qx "$prefix/lib/libxmlparser.so.1.0.0" ||
    fail "XMLSCRIPT_ENGINE=$engine: the installed plug-in is not loaded: $loaded"
  printf '%s\n' "$loaded" | grep -qx "$prefix/lib/xmlparser_plugin/${addon:-engine_[a-z0-9]*\.node}" ||
    fail "XMLSCRIPT_ENGINE=$engine: the installed engine is not loaded: $loaded"
  [ "$(printf '%s\n' "$loaded" | wc -l)" -eq 2 ] || fail "XMLSCRIPT_ENGINE=$engine: loaded $loaded"
  [ "$(printf '%s\n' "$out" | tail -n 1)" = "$prefix/lib/xmlparser_plugin/runner.js" ] ||
    fail "XMLSCRIPT_ENGINE=$engine: another runner ran: $out"
done

echo "install: $((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
