#!/usr/bin/env bash
# Checks what the command line program ships for a server: its bash completion, completed in bash
# as a shell completes it; the example systemd service and timer, as systemd-analyze verifies and
# rates them in a root of their own that holds the program, and the service's command run on an
# instance's logs; and the example logrotate configuration, as logrotate reads it, and as it
# rotates the logs of two servers and merges them into one IP list as the account, with its paths
# moved into a scratch folder.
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
# After help, the commands' names and no file; after help and a command, nothing.
offersamong "linked merge pairs search" help ""
offers "merge " help me
offers "" help merge ""
[ -z "$(completions help "" | grep -v '^[a-z]*$')" ] ||
    fail "completing 'help ' offers more than commands: $(completions help "" | tr '\n' ' ')"
# Each option of each command once, though the help names some in the text of others.
for command in $(completions "" | grep -v '^-'); do
    twice=$(completions "$command" -- | uniq -d | tr '\n' ' ')
    [ -z "$twice" ] || fail "completing '$command --' offers $twice more than once"
done
offersamong "--quiet --list --alias --ip" linked --
offersamong "--quiet" search --
offersamong "--quiet" pairs --

# The systemd units, in a root that holds the program where ExecStart finds it, the shell, an
# instance's paths and the system's own units they refer to; systemd-analyze says nothing of units
# it finds sound, and rates their sandbox 2.0 or better (the lower, the safer).
root=$scratch/root
mkdir -p "$root/usr/bin" "$root/usr/lib/systemd" "$root/etc/systemd/system" \
    "$root/etc/talvo-logutil"
ln -s usr/bin "$root/bin"
cp "$program" "$root/usr/bin/talvo-logutil-cli"
cp "$(readlink -f /bin/sh)" "$root/usr/bin/sh"
cp -a /usr/lib/systemd/system "$root/usr/lib/systemd/"
cp "$examples/talvo-logutil-merge@.service" "$examples/talvo-logutil-merge@.timer" \
    "$root/etc/systemd/system/"
cp "$examples/talvo-logutil-merge.conf" "$root/etc/talvo-logutil/ffa.conf"
if ! verified=$(systemd-analyze verify --man=no --root="$root" talvo-logutil-merge@ffa.service \
    talvo-logutil-merge@ffa.timer 2>&1) || [ -n "$verified" ]; then
    fail "systemd-analyze verify finds fault with the units: $verified"
fi
rating=$(systemd-analyze security --offline=true --root="$root" talvo-logutil-merge@ffa.service \
    2>&1 | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
[ -n "$rating" ] && awk -v r="$rating" 'BEGIN { exit !(r <= 2.0) }' ||
    fail "systemd-analyze security rates the service '${rating:-nothing}', not 2.0 or better"

# What the service must say: the account, never root; the paths from the instance's file alone;
# new lists for the account's group alone; the game first; after the rotation.
service=$examples/talvo-logutil-merge@.service
directive() {
    sed -n "s/^$1=//p" "$service"
}
user=$(directive User)
[ -n "$user" ] && [ "$user" != root ] && [ "$user" != 0 ] || fail "the service runs as '$user'"
[ "$(directive EnvironmentFile)" = "/etc/talvo-logutil/%i.conf" ] ||
    fail "the service reads its paths from '$(directive EnvironmentFile)'"
! grep -E '^Exec' "$service" | grep -q '/srv' || fail "the service names a path of its own"
[ "$(directive UMask)" = 0027 ] || fail "the service's UMask is '$(directive UMask)'"
[ -n "$(directive Nice)" ] || fail "the service sets no Nice="
[ "$(directive IOSchedulingClass)" = idle ] || fail "the service's I/O class is not idle"
grep -qx 'After=logrotate.service' "$service" || fail "the service is not ordered after logrotate"

# The service's command as its shell runs it ($$ is systemd's way of writing $), with an
# instance's paths in the scratch folder and the program as built on the path: it merges both
# server.log.1 and server.log.2.gz, passes over the ones not there yet, and does nothing at all
# before the first rotation.
command=$(directive ExecStart | sed 's/\$\$/$/g')
[ "${command%% *}" = /bin/sh ] || fail "the service's command is not run by /bin/sh: $command"
script=$(sed -n "s/^[^']*'\(.*\)'\$/\1/p" <<<"$command")
instance=$scratch/instance
mkdir -p "$instance/bin" "$instance/logs"
ln -s "$program" "$instance/bin/talvo-logutil-cli"
runservice() {
    env -i PATH="$instance/bin:/usr/bin:/bin" LOGS="$instance/logs" LIST="$instance/iplist.txt" \
        sh -c "$script" 2>&1
}
out=$(runservice) || fail "the service's command fails with no log rotated yet: $out"
[ ! -e "$instance/iplist.txt" ] || fail "the service's command made a list of no log"
printf '[21:03:09] Server: (Sparrow connected from 192.0.2.17)\r\n' >"$instance/logs/server.log.1"
out=$(runservice) || fail "the service's command fails on server.log.1 alone: $out"
printf '[22:10:00] Server: (Missed connected from 198.51.100.4)\r\n' |
    gzip -c >"$instance/logs/server.log.2.gz"
out=$(runservice) || fail "the service's command fails on both logs: $out"
[ "$(cat "$instance/iplist.txt" 2>/dev/null)" = $'Missed, 198.51.100.4\r\nSparrow, 192.0.2.17\r' ] ||
    fail "the service's command wrote '$(cat "$instance/iplist.txt" 2>&1)'"

# The logrotate configuration as it ships, read by logrotate with a state file of its own, with
# its account one this machine has.
account=$(id -un)
group=$(id -gn)
sed -e "s/\bq2 q2\b/$account $group/" -e "s/-u q2 /-u $account /" "$examples/q2server.logrotate" \
    >"$scratch/shipped.logrotate"
chmod 644 "$scratch/shipped.logrotate"
if ! read=$(logrotate -d -s "$scratch/logrotate.state" "$scratch/shipped.logrotate" 2>&1); then
    fail "logrotate -d refuses the example: $read"
fi
grep -q 'error' <<<"$read" && fail "logrotate -d finds errors in the example: $read"
grep -qE '^[[:space:]]+runuser -u q2 -- talvo-logutil-cli merge ' "$examples/q2server.logrotate" ||
    fail "the logrotate example does not merge as the account through runuser"

# The same configuration on the logs of two servers in the scratch folder, with the program as it
# is built: each rotation leaves server.log.1, and the merge after it adds its pairs to the list
# both share. runuser needs root's rights, which a test run without them does not have.
if [ "$(id -u)" -eq 0 ]; then
    mkdir -p "$scratch/q2/ffa/logs" "$scratch/q2/ctf/logs"
    printf '[21:03:09] Server: (Sparrow connected from 192.0.2.17)\r\n' \
        >"$scratch/q2/ffa/logs/server.log"
    printf '[21:04:10] Server: (Kite connected from 203.0.113.9)\r\n' \
        >"$scratch/q2/ctf/logs/server.log"
    sed -e "s|/srv/q2|$scratch/q2|g" -e "s|-- talvo-logutil-cli|-- $program|" \
        "$scratch/shipped.logrotate" >"$scratch/q2server.logrotate"
    chmod 644 "$scratch/q2server.logrotate"
    if ! rotated=$(logrotate -f -s "$scratch/logrotate.state" "$scratch/q2server.logrotate" 2>&1)
    then
        fail "logrotate could not rotate with the example: $rotated"
    fi
    for server in ffa ctf; do
        [ -f "$scratch/q2/$server/logs/server.log.1" ] || fail "logrotate left no $server server.log.1"
        [ ! -s "$scratch/q2/$server/logs/server.log" ] || fail "logrotate left the $server log"
    done
    [ "$(cat "$scratch/q2/iplist.txt" 2>/dev/null)" = \
        $'Kite, 203.0.113.9\r\nSparrow, 192.0.2.17\r' ] ||
        fail "the merges after the rotation wrote '$(cat "$scratch/q2/iplist.txt" 2>&1)': $rotated"
else
    echo "the logrotate example is not run: runuser needs root's rights"
fi

if [ "$failures" -ne 0 ]; then
    exit 1
fi
echo "the completion completes, the units verify, and the logrotate example rotates and merges"
