#!/usr/bin/env bash
# Configures a parent project that takes this one in with add_subdirectory, and checks that it
# installs and packages nothing unless the parent asks for it with LOGUTIL_INSTALL.
# Usage: subproject.sh SOURCE_DIR SCRATCH_DIR GENERATOR CXX_COMPILER
set -euo pipefail
source=$1
scratch=$2
generator=$3
compiler=$4
source "$(dirname "$0")/check.sh"

rm -rf "$scratch"
mkdir -p "$scratch/parent"
cat >"$scratch/parent/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(parent LANGUAGES CXX)
add_subdirectory("$source" logutil)
CMAKE

# Configures the parent with the extra arguments into a build folder of the scratch folder.
configure() {
    local build=$scratch/$1
    shift
    if ! cmake -S "$scratch/parent" -B "$build" -G "$generator" -DCMAKE_CXX_COMPILER="$compiler" \
        "$@" >"$build.log" 2>&1; then
        cat "$build.log" >&2
        fail "the parent project does not configure with $*"
        return 1
    fi
}

# Taken in as it is: no tests, no install rules, no package.
if configure plain; then
    grep -qx 'LOGUTIL_BUILD_TESTS:BOOL=OFF' "$scratch/plain/CMakeCache.txt" ||
        fail "the tests are built by default in a parent project"
    [ ! -e "$scratch/plain/CPackConfig.cmake" ] || fail "a parent project gets a package"
    # Nothing is built, so any install rule of the program would fail or leave files.
    if cmake --install "$scratch/plain" --prefix "$scratch/plain-prefix" \
        >"$scratch/plain-install.log" 2>&1; then
        [ -z "$(find "$scratch/plain-prefix" -type f 2>/dev/null)" ] ||
            fail "a parent project installs files: $(find "$scratch/plain-prefix" -type f)"
    else
        cat "$scratch/plain-install.log" >&2
        fail "a parent project has install rules of the program"
    fi
fi

# Asked for: the install rules and the package are there.
if configure asked -DLOGUTIL_INSTALL=ON; then
    [ -e "$scratch/asked/CPackConfig.cmake" ] || fail "LOGUTIL_INSTALL=ON makes no package"
    grep -q 'talvo-logutil.desktop' "$scratch/asked/logutil/cmake_install.cmake" ||
        fail "LOGUTIL_INSTALL=ON installs no menu entry"
fi

finish "a parent project installs nothing of the program unless it asks"
