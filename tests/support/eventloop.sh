# What the shell checks of the window program share; each sources it.

# Waits until the process pid waits in its event loop, its main thread asleep in poll as Qt's loop
# sleeps between events: the window is up and has nothing left to do. Gives up after a minute (a
# sanitizer build on a loaded machine starts slowly). Status 0 when it got there, 1 when the
# process ended or never got there, 77 when this system does not tell where a process waits.
waitforeventloop() {
    pid=$1
    tries=0
    while [ "$tries" -lt 1200 ]; do
        kill -0 "$pid" 2>/dev/null || return 1
        [ -r "/proc/$pid/wchan" ] || return 77
        case $(cat "/proc/$pid/wchan" 2>/dev/null) in
            *poll*) return 0 ;;
        esac
        tries=$((tries + 1))
        sleep 0.05
    done
    return 1
}

# Runs the program with the arguments until it waits in its event loop, then ends it. Status 0
# when it got there and was still running, 1 when it ended by itself or never got there, 77 when
# this system cannot tell.
startsandwaits() {
    "$@" &
    pid=$!
    waitforeventloop "$pid"
    reached=$?
    if kill "$pid" 2>/dev/null; then
        wait "$pid" 2>/dev/null
        return "$reached"
    fi
    wait "$pid"
    echo "$1 ended by itself with status $?" >&2
    return 1
}
