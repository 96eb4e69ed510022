#!/usr/bin/env bash
# Plants includes in a copy of the sources and checks that the build refuses each one that points
# up the layers (window, cli -> workspace -> files -> pairs -> runtime), from one front to the
# other, or from a workspace header to the files (which the window must not see through it), and
# Qt in any layer below the window, while an include that points down compiles.
# Usage: plantedinclude.sh SOURCE_DIR SCRATCH_DIR CXX_COMPILER
set -euo pipefail
source=$1
scratch=$2
compiler=$3
source "$(dirname "$0")/check.sh"

# source file of the copy, the include planted in it, the source file then compiled, and whether
# the build must refuse it
cases=(
    "runtime/text.cpp         \"pairs/stringsequence.hpp\"  runtime/text.cpp         refused"
    "pairs/search.cpp         \"files/iplistfile.hpp\"      pairs/search.cpp         refused"
    "pairs/sortpairs.cpp      \"workspace/workspace.hpp\"   pairs/sortpairs.cpp      refused"
    "files/logreader.cpp      \"workspace/controls.hpp\"    files/logreader.cpp      refused"
    "workspace/commands.cpp   \"window/main.hpp\"           workspace/commands.cpp   refused"
    "workspace/workspace.cpp  \"cli/commands.hpp\"          workspace/workspace.cpp  refused"
    "window/layout.cpp        \"cli/subnet.hpp\"            window/layout.cpp        refused"
    "cli/output.cpp           \"window/rowselection.hpp\"   cli/output.cpp           refused"
    "workspace/controls.hpp   \"files/logline.hpp\"         window/main.cpp          refused"
    "pairs/combine.cpp        <QString>                    pairs/combine.cpp        refused"
    "runtime/savefile.cpp     <QString>                    runtime/savefile.cpp     refused"
    "files/iplistfile.cpp     \"runtime/textsearch.hpp\"    files/iplistfile.cpp     compiles"
    "pairs/distinctpairs.cpp  \"runtime/text.hpp\"          pairs/distinctpairs.cpp  compiles"
    "window/pathedit.cpp      \"workspace/dialogs.hpp\"     window/pathedit.cpp      compiles"
    "cli/subnet.cpp           \"files/logreader.hpp\"       cli/subnet.cpp           compiles"
)
freshcopy "$source" "$scratch"
for c in "${cases[@]}"; do
    read -r file include _ _ <<<"$c"
    printf '\n#include %s\n' "$include" >>"$scratch/copy/src/$file"
done

build=$scratch/build
cmake -S "$scratch/copy" -B "$build" -G "Unix Makefiles" -DCMAKE_CXX_COMPILER="$compiler" \
    -DLOGUTIL_BUILD_TESTS=OFF -DLOGUTIL_BUILD_BENCH=OFF -DLOGUTIL_INSTALL=OFF \
    >"$scratch/configure.log" 2>&1 || { cat "$scratch/configure.log" >&2; exit 2; }

for c in "${cases[@]}"; do
    read -r file include compiled expected <<<"$c"
    header=${include:1:${#include}-2}
    log=$scratch/${file//\//_}.log
    # The fronts are built in folders of their own, the layers below them in src/'s.
    folder=$build/src
    object=$compiled.o
    if [ -f "$scratch/copy/src/${compiled%%/*}/CMakeLists.txt" ]; then
        folder=$build/src/${compiled%%/*}
        object=${compiled#*/}.o
    fi
    if make -C "$folder" "$object" >"$log" 2>&1; then
        got=compiles
    elif grep -Eq "$header(: No such file|' file not found)" "$log"; then
        got=refused
    else
        cat "$log" >&2
        fail "$compiled did not compile, but not for want of $include"
        continue
    fi
    if [ "$got" != "$expected" ]; then
        cat "$log" >&2
        fail "$compiled with #include $include in $file $got; it should be $expected"
    fi
done

finish "Every include that points up a layer is refused; those that point down compile."
