#!/usr/bin/env bash
# Checks the example systemd unit of the live watch: systemd-analyze verifies it in a root of its
# own that holds the program and rates its sandbox; it runs as an account, with new lists for the
# account's group alone; and its command, with an instance's paths moved into a scratch folder,
# alerts on a watched player of the watch list and merges what it saw when it is stopped.
# Usage: watchunit.sh SOURCE_DIR PROGRAM SCRATCH_DIR
set -euo pipefail
source=$1
program=$2
scratch=$3
unit=$source/examples/server/talvo-logutil-watch@.service

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
command -v systemd-analyze >/dev/null || { echo "systemd-analyze is missing: install systemd" >&2; exit 1; }
rm -rf "$scratch"
mkdir -p "$scratch"

root=$scratch/root
mkdir -p "$root/usr/bin" "$root/usr/lib/systemd" "$root/etc/systemd/system" \
    "$root/etc/talvo-logutil"
ln -s usr/bin "$root/bin"
cp "$program" "$root/usr/bin/talvo-logutil-cli"
cp -a /usr/lib/systemd/system "$root/usr/lib/systemd/"
cp "$unit" "$root/etc/systemd/system/"
printf 'LOGS=/srv/q2/ffa/logs\nLIST=/srv/q2/iplist.txt\n' >"$root/etc/talvo-logutil/ffa.conf"
if ! verified=$(systemd-analyze verify --man=no --root="$root" talvo-logutil-watch@ffa.service \
    2>&1) || [ -n "$verified" ]; then
    fail "systemd-analyze verify finds fault with the unit: $verified"
fi
rating=$(systemd-analyze security --offline=true --root="$root" talvo-logutil-watch@ffa.service \
    2>&1 | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
[ -n "$rating" ] && awk -v r="$rating" 'BEGIN { exit !(r <= 2.0) }' ||
    fail "systemd-analyze security rates the unit '${rating:-nothing}', not 2.0 or better"

directive() {
    sed -n "s/^$1=//p" "$unit"
}
user=$(directive User)
[ -n "$user" ] && [ "$user" != root ] && [ "$user" != 0 ] || fail "the unit runs as '$user'"
[ "$(directive UMask)" = 0027 ] || fail "the unit's UMask is '$(directive UMask)'"
[ "$(directive EnvironmentFile)" = "/etc/talvo-logutil/%i.conf" ] ||
    fail "the unit reads its paths from '$(directive EnvironmentFile)'"

# The unit's command with an instance's paths in the scratch folder, run as systemd runs it:
# each ${NAME} one word, %i the instance.
instance=$scratch/instance
mkdir -p "$instance/logs"
printf 'Sparrow\r\n' >"$instance/ffa.watch"
printf 'Sparrow, 192.0.2.17\r\nWren, 192.0.2.17:27901\r\n' >"$instance/iplist.txt"
: >"$instance/logs/server.log"
words=()
for word in $(directive ExecStart); do
    word=${word//'${LIST}'/$instance/iplist.txt}
    word=${word//'${LOGS}'/$instance/logs}
    word=${word//\/etc\/talvo-logutil\/%i/$instance/ffa}
    words+=("$word")
done
[ "${words[0]}" = talvo-logutil-cli ] && [ "${words[1]}" = watch ] ||
    fail "the unit's command is not the watch: ${words[*]}"
"$program" "${words[@]:1}" >"$instance/out" 2>"$instance/err" &
watcher=$!
# Every wait is bounded, so a fault fails the check instead of hanging it.
waitfor() {
    local tries=0
    until grep -q -- "$2" "$1" 2>/dev/null; do
        tries=$((tries + 1))
        [ "$tries" -lt 500 ] || return 1
        sleep 0.02
    done
}
waitfor "$instance/err" "watch list is read" || true
printf '[21:03:09] Server: (Kite connected from 10.0.0.9)\r\n' >>"$instance/logs/server.log"
printf '[21:03:10] Server: (Robin connected from 192.0.2.17:5)\r\n' >>"$instance/logs/server.log"
waitfor "$instance/out" "Robin" || fail "no alert came: $(cat "$instance/out" "$instance/err")"
grep -q 'Robin, 192.0.2.17:5  ALERT: linked to watched Sparrow in 1 hop' "$instance/out" ||
    fail "the alert is not of Sparrow: $(cat "$instance/out")"
! grep -q Kite "$instance/out" || fail "the unit's watch prints more than the alerts"
kill -TERM "$watcher"
wait "$watcher" || fail "the watch ends with status $? when stopped"
grep -q '^Kite, 10.0.0.9' "$instance/iplist.txt" ||
    fail "the pairs seen are not merged at the stop: $(cat "$instance/iplist.txt")"

[ "$failures" -eq 0 ]
