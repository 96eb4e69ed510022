#!/usr/bin/env bash
# Plants a warning in a copy of the sources and checks that the project's own build (its preset)
# fails on it while a packager's plain configure only warns.
# Usage: plantedwarning.sh SOURCE_DIR SCRATCH_DIR CXX_COMPILER
set -euo pipefail
source=$1
scratch=$2
compiler=$3
source "$(dirname "$0")/check.sh"

freshcopy "$source" "$scratch"
cat >>"$scratch/copy/src/runtime/text.cpp" <<'CXX'

int logutilplantedwarning(int given) {
    int plantedunused = given;
    return 0;
}
CXX

# Configures the copy with the arguments given and compiles the one source with the warning; the
# compiler's output is left beside the build folder, in NAME.log.
compile() {
    local build=$scratch/$1
    shift
    cmake -S "$scratch/copy" -B "$build" -G "Unix Makefiles" -DCMAKE_CXX_COMPILER="$compiler" \
        -DLOGUTIL_BUILD_TESTS=OFF -DLOGUTIL_BUILD_BENCH=OFF -DLOGUTIL_INSTALL=OFF "$@" \
        >"$build.configure.log" 2>&1 || { cat "$build.configure.log" >&2; return 2; }
    make -C "$build/src" runtime/text.cpp.o >"$build.log" 2>&1
}

if compile preset --preset default; then
    fail "the preset build compiled a source with a warning"
elif ! grep -q "plantedunused.*-Werror" "$scratch/preset.log"; then
    cat "$scratch/preset.log" >&2
    fail "the preset build failed, but not on the planted warning"
fi

if ! compile plain -DCMAKE_BUILD_TYPE=Release; then
    cat "$scratch/plain.log" >&2
    fail "a plain build failed on a warning"
elif ! grep -q "plantedunused" "$scratch/plain.log"; then
    fail "a plain build did not show the planted warning"
fi

finish "The preset build fails on a planted warning; a plain build warns."
