#!/bin/sh
# The window program's options, with no display: help and the version go to standard output with
# status 0, anything else it does not know is a usage message and status 2. Qt's own options, those
# of the platform among them, are Qt's to tell: beside them help, the version and a wrong argument
# are answered alike. They still open the window (on the offscreen platform here), and without a
# display the program says it needs one.
program=$1
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
failed=0
. "$(dirname "$0")/../support/eventloop.sh"

# expect STATUS STDOUT-PATTERN STDERR-PATTERN ARGUMENT...: an empty pattern means nothing printed.
expect() {
    status=$1 out=$2 err=$3
    shift 3
    "$program" "$@" >"$folder/out" 2>"$folder/err"
    got=$?
    check() {
        if [ -z "$2" ]; then
            [ ! -s "$1" ]
        else
            grep -q -- "$2" "$1"
        fi
    }
    if [ "$got" -ne "$status" ] || ! check "$folder/out" "$out" || ! check "$folder/err" "$err"; then
        echo "talvo-logutil $*: status $got, expected $status" >&2
        echo "standard output:" >&2; cat "$folder/out" >&2
        echo "standard error:" >&2; cat "$folder/err" >&2
        failed=1
    fi
}

for option in --help -h; do
    expect 0 '^Usage: talvo-logutil \[OPTION\]' '' "$option"
done
for option in --version -v -V; do
    expect 0 '^talvo-logutil 1\.02$' '' "$option"
done
expect 0 '^Usage: ' '' -style Fusion --help
expect 2 '' "unknown option or argument '--bogus'" --bogus
expect 2 '' "unknown option or argument 'server.log'" server.log
expect 2 '' "unknown option or argument '-style'" -style
expect 2 '' "Try 'talvo-logutil --help'" -x --help

# With no display to open, the window program says so and ends with status 1, no abort; so it
# does when the display it is given cannot be reached (a socket that no server listens on).
expect 1 '' 'the window needs a display and none could be opened (DISPLAY is not set)'
expect 1 '' 'talvo-logutil-cli reads and writes the same files without one'
DISPLAY="unix:$folder/nodisplay:0" expect 1 '' "DISPLAY is unix:$folder/nodisplay:0"
# The X11 platform takes its own options even when it can open no display.
expect 0 '^Usage: ' '' -display "unix:$folder/nodisplay:0" -title Title --help
expect 2 '' "unknown option or argument '--bogus'" -name Name -style Fusion --bogus
expect 1 '' 'the window needs a display and none could be opened' -name Name -style Fusion
"$program" >"$folder/out" 2>"$folder/err"
if grep -q -i 'reinstalling\|could not load the Qt platform' "$folder/err"; then
    echo "talvo-logutil with no display passes on Qt's own advice:" >&2
    cat "$folder/err" >&2
    failed=1
fi

# Qt's options open the window as no option does: it waits in its event loop until it is ended.
QT_QPA_PLATFORM=offscreen startsandwaits "$program" -style Fusion -reverse >"$folder/out" 2>&1
case $? in
    0) ;;
    77) echo "this system does not tell where a process waits" >&2; exit 77 ;;
    *)
        echo "talvo-logutil -style Fusion -reverse did not keep its window open:" >&2
        cat "$folder/out" >&2
        failed=1
        ;;
esac
exit $failed
