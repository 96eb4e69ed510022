#!/bin/sh
# Starts the program and passes when it comes to wait in its event loop and is still running
# then: the window came up and nothing ended it.
program=$1
. "$(dirname "$0")/../support/eventloop.sh"
startsandwaits "$program"
