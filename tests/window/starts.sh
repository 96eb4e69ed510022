#!/bin/sh
# Starts the program and passes when it is still running after a few seconds: the window came up
# and nothing ended it. The timeout stops it, so the check can never hang.
program=$1
timeout 3 "$program"
status=$?
if [ "$status" -eq 124 ]; then
    exit 0
fi
echo "$program ended by itself with status $status" >&2
exit 1
