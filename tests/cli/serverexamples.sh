#!/usr/bin/env bash
# Checks what the command line program ships for a server: its bash completion, completed in bash
# as a shell completes it; the example systemd service and timer, as systemd-analyze verifies them
# in a root of their own that holds the program; and the example logrotate configuration, as
# logrotate reads it, and as it rotates a log and merges it into an IP list with its paths moved
# into a scratch folder.
# Usage: serverexamples.sh SOURCE_DIR PROGRAM SCRATCH_DIR
set -euo pipefail
source=$1
program=$2
scratch=$3
completion=$source/src/cli/completion.bash
examples=$source/examples/server

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

for tool in bash systemd-analyze logrotate; do
    command -v "$tool" >/dev/null ||
        { echo "$tool is missing: install bash, systemd and logrotate" >&2; exit 1; }
done

rm -rf "$scratch"
mkdir -p "$scratch"

# The completion: what bash offers for the words given, the last one being completed, one a line,
# sorted.
completions() {
    bash --norc --noprofile -c '
        source "$1"
        shift
        COMP_WORDS=("$@")
        COMP_CWORD=$(($# - 1))
        _talvo_logutil_cli
        printf "%s\n" "${COMPREPLY[@]}"' bash "$completion" "$program" "$@" 2>/dev/null |
        sed '/^$/d' | LC_ALL=C sort
}
# Checks that the completion of the words is exactly the expected words.
offers() {
    local expected=$1
    shift
    local got
    got=$(completions "$@" | tr '\n' ' ')
    [ "$got" = "$expected" ] || fail "completing '$*' offers '$got', not '$expected'"
}
# Checks that the completion of the words holds each expected word, and others perhaps.
offersamong() {
    local expected=$1
    shift
    local got word
    got=$(completions "$@")
    for word in $expected; do
        grep -qx -- "$word" <<<"$got" || fail "completing '$*' does not offer $word: $got"
    done
}

touch "$scratch/iplist.txt" "$scratch/server.log"
registered=$(bash --norc --noprofile -c 'source "$1"; complete -p talvo-logutil-cli' bash \
    "$completion") || true
[ "$registered" = "complete -F _talvo_logutil_cli talvo-logutil-cli" ] ||
    fail "the completion registers '$registered'"
offersamong "help merge pairs search --help --version" ""
offers "merge " me
offers "--version " --v
offersamong "--list --dry-run --quiet --format --escape --help" merge -
offers "--quiet " merge --q
offersamong "--format --escape --help --ip --alias --subnet" pairs --
offers "json list tsv " merge --format ""
offers "addip hosts json list tsv " pairs --format ""
offers "addip " linked -f a
offers "tsv " pairs -f t
offers "json " pairs --format = j
offers "always auto " pairs --escape a
offers "never " merge --list "$scratch/iplist.txt" --escape = n
offers "$scratch/iplist.txt " merge --list "$scratch/ip"
offers "$scratch/iplist.txt " search -l "$scratch/ip"
offers "$scratch/server.log " pairs "$scratch/serv"
offers "" search --ip ""

# The systemd units, in a root that holds the program where ExecStart names it and the system's
# own units they refer to; systemd-analyze says nothing of units it finds sound.
root=$scratch/root
mkdir -p "$root/usr/bin" "$root/usr/lib/systemd" "$root/etc/systemd/system"
cp "$program" "$root/usr/bin/talvo-logutil-cli"
cp -a /usr/lib/systemd/system "$root/usr/lib/systemd/"
cp "$examples/talvo-logutil-merge.service" "$examples/talvo-logutil-merge.timer" \
    "$root/etc/systemd/system/"
if ! verified=$(systemd-analyze verify --man=no --root="$root" talvo-logutil-merge.service \
    talvo-logutil-merge.timer 2>&1) || [ -n "$verified" ]; then
    fail "systemd-analyze verify finds fault with the units: $verified"
fi
grep -qx 'ExecStart=/usr/bin/talvo-logutil-cli merge --quiet --list /srv/q2/iplist.txt /srv/q2/logs/server.log.1' \
    "$examples/talvo-logutil-merge.service" ||
    fail "the service does not merge server.log.1 quietly"

# The logrotate configuration as it ships, read by logrotate with a state file of its own.
if ! read=$(logrotate -d -s "$scratch/logrotate.state" "$examples/q2server.logrotate" 2>&1); then
    fail "logrotate -d refuses the example: $read"
fi
grep -q 'error' <<<"$read" && fail "logrotate -d finds errors in the example: $read"

# The same configuration on a log of the scratch folder, with the program as it is built: the
# rotation leaves server.log.1, and the merge after it adds its pairs to the list.
mkdir -p "$scratch/q2/logs"
printf '[21:03:09] Server: (Sparrow connected from 192.0.2.17)\r\n' >"$scratch/q2/logs/server.log"
sed -e "s|/srv/q2|$scratch/q2|g" -e "s|/usr/bin/talvo-logutil-cli|$program|" \
    "$examples/q2server.logrotate" >"$scratch/q2server.logrotate"
chmod 644 "$scratch/q2server.logrotate"
if ! rotated=$(logrotate -f -s "$scratch/logrotate.state" "$scratch/q2server.logrotate" 2>&1); then
    fail "logrotate could not rotate with the example: $rotated"
fi
[ -f "$scratch/q2/logs/server.log.1" ] || fail "logrotate left no server.log.1"
[ ! -s "$scratch/q2/logs/server.log" ] || fail "logrotate left the log as it was"
[ "$(cat "$scratch/q2/iplist.txt" 2>/dev/null)" = $'Sparrow, 192.0.2.17\r' ] ||
    fail "the merge after the rotation wrote '$(cat "$scratch/q2/iplist.txt" 2>&1)': $rotated"

if [ "$failures" -ne 0 ]; then
    exit 1
fi
echo "the completion completes, the units verify, and the logrotate example rotates and merges"
