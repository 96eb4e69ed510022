#!/usr/bin/env bash
# Installs the command line program's component alone from a built tree into a scratch prefix, as
# an administrator installs it on a server, and checks that its manual page, completion and
# examples are there and that the installed program runs from the prefix.
# Usage: installcli.sh BUILD_DIR SCRATCH_DIR
set -euo pipefail
build=$1
scratch=$2
source "$(dirname "$0")/check.sh"

rm -rf "$scratch"
mkdir -p "$scratch"
prefix=$scratch/prefix
if ! cmake --install "$build" --component cli --prefix "$prefix" >"$scratch/install.log" 2>&1
then
    cat "$scratch/install.log" >&2
    echo "FAIL: cmake --install --component cli failed" >&2
    exit 1
fi

# Below the prefix, exactly the files of the command line package, whatever else was built.
expected=$(LC_ALL=C sort <<'LIST'
bin/talvo-logutil-cli
share/bash-completion/completions/talvo-logutil-cli
share/doc/talvo-logutil-cli/changelog.gz
share/doc/talvo-logutil-cli/copyright
share/doc/talvo-logutil-cli/examples/q2server.logrotate
share/doc/talvo-logutil-cli/examples/talvo-logutil-merge.conf
share/doc/talvo-logutil-cli/examples/talvo-logutil-merge@.service
share/doc/talvo-logutil-cli/examples/talvo-logutil-merge@.timer
share/doc/talvo-logutil-cli/examples/talvo-logutil-watch@.service
share/man/man1/talvo-logutil-cli.1.gz
LIST
)
got=$(cd "$prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$got" = "$expected" ] || fail "the cli component installed other files:
$got"

cli=$prefix/bin/talvo-logutil-cli
version=$(env -u DISPLAY -u WAYLAND_DISPLAY "$cli" --version 2>&1) ||
    fail "the installed program's --version failed: $version"
[[ "$version" =~ ^talvo-logutil-cli\ [0-9.]+$ ]] || fail "the installed program says '$version'"
pairs=$(printf '[21:03:09] Server: (Sparrow connected from 192.0.2.17)\r\n' | "$cli" pairs - 2>&1) ||
    fail "the installed program's pairs failed: $pairs"
[ "$pairs" = "Sparrow, 192.0.2.17" ] || fail "the installed program's pairs printed '$pairs'"
! ldd "$cli" | grep -qi 'libQt6' || fail "the installed program links Qt: $(ldd "$cli")"

page=$prefix/share/man/man1/talvo-logutil-cli.1.gz
gzip -t "$page" 2>/dev/null || fail "the manual page is not gzip"
gzip -dc "$page" | grep -q '^\.TH TALVO-LOGUTIL-CLI 1 ' || fail "the manual page has no .TH"

# The installed completion completes the installed program's commands.
words=$(bash --norc --noprofile -c 'source "$1"; COMP_WORDS=("$2" me); COMP_CWORD=1
    _talvo_logutil_cli; printf "%s\n" "${COMPREPLY[@]}"' _ \
    "$prefix/share/bash-completion/completions/talvo-logutil-cli" "$cli")
[ "$words" = merge ] || fail "the installed completion gives '$words' for 'me'"

finish "The command line program installs alone, with its page, completion and examples, and runs" \
    "from its prefix"
