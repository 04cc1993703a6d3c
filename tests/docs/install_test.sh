#!/bin/sh
# Installs the build into a scratch DESTDIR, then uses the installed tree as a
# newcomer would: runs a script with the installed merok, loads a standard
# power from the installed powers folder, builds a power out of tree with
# find_package(Merok) and loads it, reads the man page; finally uninstalls and
# checks that nothing is left.
#
#   install_test.sh BUILD_DIR SOURCE_DIR CXX_COMPILER
set -eu
build=$1
source=$2
compiler=$3
prefix=/opt/merok
scratch=$(mktemp -d "${TMPDIR:-/tmp}/merok-install-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
stage=$scratch/stage
root=$stage$prefix

fail() {
    echo "install test: $*" >&2
    exit 1
}

# Output without colour sequences, so the checks read plainly.
plain() { sed 's/\x1b\[[0-9;]*m//g'; }

DESTDIR=$stage cmake --install "$build" --prefix "$prefix" > "$scratch/install.log" ||
    { cat "$scratch/install.log"; fail "cmake --install failed"; }

for file in bin/merok include/merok/power.h include/merok/vm/value.h lib/cmake/Merok/MerokConfig.cmake \
    lib/cmake/Merok/MerokConfigVersion.cmake share/man/man1/merok.1 share/merok/vim/syntax/merok.vim \
    share/merok/vim/ftdetect/merok.vim share/merok/vim/compiler/merok.vim share/merok/vscode/package.json share/merok/vscode/syntaxes/merok.tmLanguage; do
    [ -f "$root/$file" ] || fail "install did not put $file under the prefix"
done
# The test powers stay in the build.
for power in "$root"/lib/merok/powers/*.power; do
    case $(basename "$power") in
    testpower.power | second.power | noinit.power) fail "the test power $(basename "$power") was installed" ;;
    esac
done

# A script.
cd "$scratch"
printf 'total = 6 * 7\nwrite "total " + total\n' > script.mrk
[ "$("$root/bin/merok" script.mrk | plain)" = "total 42" ] || fail "the installed merok did not run a script"

# A standard power, from the installed powers folder.
standard=$(ls "$root/lib/merok/powers" 2>/dev/null | sed -n 's/\.power$//p' | head -1)
if [ -n "$standard" ]; then
    printf 'load %s\ninfo %s\n' "$standard" "$standard" > power.mrk
    # The interpreter looks in PREFIX/lib/merok/powers, which the staged tree
    # is not at; MEROK_POWER_PATH points it there (an interpreter without the
    # search path finds the power beside itself instead).
    if "$root/bin/merok" --help 2> /dev/null | grep -q MEROK_POWER_PATH; then
        MEROK_POWER_PATH="$root/lib/merok/powers" "$root/bin/merok" power.mrk > power.out 2> power.err ||
            { cat power.err; fail "loading the installed power $standard failed"; }
    else
        mkdir "$root/bin/powers"
        cp "$root/lib/merok/powers/$standard.power" "$root/bin/powers/"
        "$root/bin/merok" power.mrk > power.out 2> power.err || true
        rm -r "$root/bin/powers"
    fi
    plain < power.err | grep -q "'$standard.power' Linked Successfully" ||
        { cat power.err; fail "the installed power $standard did not link"; }
    plain < power.out | grep -q "Merok Power Inspector" || fail "info $standard showed no power"
else
    echo "install test: no standard power is installed yet; skipping that part"
fi

# A power built out of tree against the installed package.
mkdir outside
cat > outside/CMakeLists.txt <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(outside LANGUAGES CXX)
find_package(Merok 0.1 REQUIRED)
merok_add_power(outside outside.cpp)
CMAKE
cat > outside/outside.cpp <<'CPP'
#include <iostream>

#include "merok/power.h"

namespace {
// query is one of the names a statement does not print, so it pushes nothing.
void query(MerokVM*) { std::cout << "hello from a power built outside\n"; }
} // namespace

void merok_init(RegisterFn registerFunction) { registerFunction("query", query); }
CPP
cmake -S outside -B outside/build -DCMAKE_PREFIX_PATH="$root" -DCMAKE_CXX_COMPILER="$compiler" \
    -DCMAKE_BUILD_TYPE=Release > outside.log 2>&1 || { cat outside.log; fail "find_package(Merok) failed"; }
cmake --build outside/build > outside.log 2>&1 || { cat outside.log; fail "merok_add_power did not build"; }
[ -f outside/build/outside.power ] || fail "merok_add_power made no outside.power"
mkdir "$root/bin/powers"
cp outside/build/outside.power "$root/bin/powers/"
printf 'load outside\nquery()\n' > outside.mrk
[ "$("$root/bin/merok" outside.mrk 2>/dev/null | plain)" = "hello from a power built outside" ] ||
    fail "the power built with find_package(Merok) did not run"
rm -r "$root/bin/powers"

# The man page reads (where man is installed).
if command -v man > /dev/null 2>&1; then
    man -l "$root/share/man/man1/merok.1" 2> man.err | grep -q "MEROK(1)" || { cat man.err; fail "the installed man page does not render"; }
fi

# Uninstall leaves nothing behind.
make -s -C "$source" uninstall BUILD_DIR="$build" PREFIX="$prefix" DESTDIR="$stage" > uninstall.log ||
    { cat uninstall.log; fail "make uninstall failed"; }
left=$(find "$stage" ! -type d)
[ -z "$left" ] || fail "make uninstall left: $left"
for dir in lib/merok include/merok lib/cmake/Merok share/merok; do
    [ ! -e "$root/$dir" ] || fail "make uninstall left the folder $dir"
done
echo "install test: passed"
