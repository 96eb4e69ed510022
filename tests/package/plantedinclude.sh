#!/usr/bin/env bash
# Plants includes in a copy of the sources and checks that the build refuses each one that points
# up the layers (window, cli -> workspace -> files -> pairs -> runtime), and Qt in any layer below
# the window, while an include that points down compiles.
# Usage: plantedinclude.sh SOURCE_DIR SCRATCH_DIR CXX_COMPILER
set -euo pipefail
source=$1
scratch=$2
compiler=$3
source "$(dirname "$0")/check.sh"

# source file of the copy, the include planted in it, and whether the build must refuse it
cases=(
    "runtime/text.cpp        \"pairs/stringsequence.hpp\"  refused"
    "pairs/search.cpp        \"files/iplistfile.hpp\"      refused"
    "pairs/sortpairs.cpp     \"workspace/workspace.hpp\"   refused"
    "files/logreader.cpp     \"workspace/controls.hpp\"    refused"
    "workspace/commands.cpp  \"window/main.hpp\"           refused"
    "workspace/workspace.cpp \"cli/frame.hpp\"             refused"
    "pairs/combine.cpp       <QString>                    refused"
    "runtime/savefile.cpp    <QString>                    refused"
    "files/iplistfile.cpp    \"runtime/textsearch.hpp\"    compiles"
    "pairs/distinctpairs.cpp \"runtime/text.hpp\"          compiles"
)
freshcopy "$source" "$scratch"
for c in "${cases[@]}"; do
    read -r file include _ <<<"$c"
    printf '\n#include %s\n' "$include" >>"$scratch/copy/src/$file"
done

build=$scratch/build
cmake -S "$scratch/copy" -B "$build" -G "Unix Makefiles" -DCMAKE_CXX_COMPILER="$compiler" \
    -DLOGUTIL_BUILD_TESTS=OFF -DLOGUTIL_BUILD_BENCH=OFF -DLOGUTIL_INSTALL=OFF \
    >"$scratch/configure.log" 2>&1 || { cat "$scratch/configure.log" >&2; exit 2; }

for c in "${cases[@]}"; do
    read -r file include expected <<<"$c"
    header=${include:1:${#include}-2}
    log=$scratch/${file//\//_}.log
    if make -C "$build/src" "$file.o" >"$log" 2>&1; then
        got=compiles
    elif grep -Eq "$header(: No such file|' file not found)" "$log"; then
        got=refused
    else
        cat "$log" >&2
        fail "$file did not compile, but not for want of $include"
        continue
    fi
    if [ "$got" != "$expected" ]; then
        cat "$log" >&2
        fail "$file with #include $include $got; it should be $expected"
    fi
done

finish "Every include that points up a layer is refused; those that point down compile."
