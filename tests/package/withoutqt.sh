#!/usr/bin/env bash
# Configures the command line program alone (-DLOGUTIL_WINDOW=OFF) in a scratch build with Qt
# hidden from CMake, as on a server without Qt's development packages: no Qt package may be looked
# for, nothing built may link Qt, and the tests of that build (the core's, the command line
# program's, its install alone) pass there. LOGUTIL_JOBS compilers at once, two unless told.
# Usage: withoutqt.sh SOURCE_DIR SCRATCH_DIR GENERATOR CXX_COMPILER BUILD_TYPE [LAUNCHER]
set -euo pipefail
source=$1
scratch=$2
generator=$3
compiler=$4
buildtype=$5
launcher=${6:-}
source "$(dirname "$0")/check.sh"

rm -rf "$scratch"
mkdir -p "$scratch"
build=$scratch/build
# CMAKE_DISABLE_FIND_PACKAGE_Qt6 makes any find_package(Qt6) find nothing, and a required one
# fail the configure; an empty prefix path and Qt's own variables unset leave no other way in.
if ! env -u Qt6_DIR -u QTDIR -u CMAKE_PREFIX_PATH cmake -S "$source" -B "$build" -G "$generator" \
    -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_BUILD_TYPE="$buildtype" \
    ${launcher:+-DCMAKE_CXX_COMPILER_LAUNCHER="$launcher"} \
    -DLOGUTIL_WINDOW=OFF -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON -DCMAKE_PREFIX_PATH= \
    -DLOGUTIL_BUILD_BENCH=OFF -DLOGUTIL_WERROR=ON >"$scratch/configure.log" 2>&1; then
    cat "$scratch/configure.log" >&2
    echo "FAIL: the command line program alone does not configure with Qt hidden" >&2
    exit 1
fi
! grep -qiE '^Qt6[A-Za-z]*_DIR:PATH=/' "$build/CMakeCache.txt" ||
    fail "the build found Qt: $(grep -iE '^Qt6[A-Za-z]*_DIR' "$build/CMakeCache.txt")"

if ! cmake --build "$build" --parallel "${LOGUTIL_JOBS:-2}" >"$scratch/build.log" 2>&1; then
    tail -n 60 "$scratch/build.log" >&2
    echo "FAIL: the command line program alone does not build with Qt hidden" >&2
    exit 1
fi

# Nothing built links Qt: neither the program nor any test program.
while IFS= read -r program; do
    ! ldd "$program" 2>/dev/null | grep -q 'libQt6' ||
        fail "$(basename "$program") links Qt: $(ldd "$program" | grep libQt6 | tr -s ' \t' ' ')"
done < <(find "$build" -type f -perm -u+x -name '*tests' -o -type f -name talvo-logutil-cli)
[ -x "$build/src/cli/talvo-logutil-cli" ] || fail "no talvo-logutil-cli was built"
[ ! -e "$build/src/app/talvo-logutil" ] || fail "the window was built"

if ! ctest --test-dir "$build" --no-tests=error --timeout 600 -j "${LOGUTIL_JOBS:-2}" \
    >"$scratch/ctest.log" 2>&1; then
    grep -E '^FAIL: |\*\*\*' "$scratch/ctest.log" >&2 || tail -n 40 "$scratch/ctest.log" >&2
    fail "tests of the command line build fail; see $scratch/ctest.log"
fi

finish "The command line program builds alone with Qt hidden, links no Qt, and its" \
    "$(grep -oE '[0-9]+ tests passed|tests passed, [0-9]+ tests failed out of [0-9]+' \
        "$scratch/ctest.log" | tail -n1)"
