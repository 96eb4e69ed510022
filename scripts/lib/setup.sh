# Shared by scripts/run and scripts/test: installs what the build needs on Debian or Ubuntu.

# The command line program alone needs a compiler, CMake, the compression libraries that let it
# read the logs log rotation leaves (gzip through ISA-L, zlib where it is missing; bzip2, xz and
# zstd), and the player history's SQLite C library and libpq, with OpenSSL's libcrypto for its
# hashes: all a server without a display gets.
logutil_cli_packages=(cmake g++ make pkg-config zlib1g-dev libisal-dev libbz2-dev liblzma-dev
    libzstd-dev libsqlite3-dev libpq-dev libssl-dev)
# The window needs Qt's widgets (with the GL headers Qt's CMake files look for) and the fonts its
# tests draw with.
logutil_window_packages=(qt6-base-dev libgl-dev fonts-dejavu-core fonts-liberation)
# GoogleTest runs the tests; dpkg-dev and desktop-file-utils build and check the Debian packages;
# the benchmark measures a command's peak memory with time and unpacks gzip beside it with isal's
# igzip.
logutil_devel_packages=(libgtest-dev libgmock-dev dpkg-dev desktop-file-utils time isal)
logutil_packages=("${logutil_cli_packages[@]}" "${logutil_window_packages[@]}"
    "${logutil_devel_packages[@]}")

# The checks of the packages and of the server examples: lintian, systemd-analyze (in systemd)
# and logrotate; the history's tests start a PostgreSQL server of their own (initdb, pg_ctl).
logutil_check_packages=(lintian systemd logrotate postgresql)

# The window tests that need a real window system run on an X server of their own, Xvfb, with
# the pointer moved by xdotool; Qt's X platform comes with libqt6gui6. The screen reader tests
# read the window through the accessibility bus (at-spi2-core, on a D-Bus session bus of their
# own from dbus-daemon) with pyatspi.
logutil_xtest_packages=(xvfb xdotool at-spi2-core dbus-daemon python3-pyatspi)

# Starts Xvfb on a display number that no other X server uses, points DISPLAY at it for the tests,
# and stops it when the calling script exits. Its messages go to build/xvfb.log.
logutil_xserver() {
    mkdir -p build
    local numberfile
    numberfile=$(mktemp)
    # -displayfd makes the server pick a free number and write it once it takes clients; -noreset
    # keeps it from resetting between test programs, which would refuse the next one's connection.
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$numberfile" \
        2>build/xvfb.log &
    logutil_xserver_pid=$!
    trap 'kill "$logutil_xserver_pid" 2>>build/xvfb.log || true' EXIT
    local waited
    for waited in $(seq 100); do
        [ -s "$numberfile" ] && break
        kill -0 "$logutil_xserver_pid" 2>>build/xvfb.log || break
        sleep 0.1
    done
    local number
    number=$(tr -d '[:space:]' <"$numberfile")
    rm -f "$numberfile"
    if [ -z "$number" ]; then
        echo "Xvfb did not start (waited ${waited}/100 tenths of a second); see build/xvfb.log" >&2
        return 1
    fi
    export DISPLAY=":$number"
    echo "Window tests on X run on Xvfb at display $DISPLAY"
}

# Installs the named apt packages that are missing, with sudo when not root.
logutil_install() {
    local missing=()
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing ${missing[*]}"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        "${missing[@]}"
}

# The fuzz targets need clang and its sanitizer and libFuzzer runtimes.
logutil_fuzz_packages=(clang libclang-rt-dev)

# How many compilers run at once unless LOGUTIL_JOBS says: one a processor, as many as the free
# memory holds at about 1.5 GiB a compiler (the test programs' largest files need that much).
logutil_defaultjobs() {
    local processors available
    processors=$(nproc 2>/dev/null || echo 2)
    available=$(awk '/^MemAvailable:/ { print int($2 / 1572864) }' /proc/meminfo 2>/dev/null)
    [ -n "$available" ] && [ "$available" -lt "$processors" ] && processors=$available
    [ "$processors" -ge 1 ] || processors=1
    echo "$processors"
}
: "${LOGUTIL_JOBS:=$(logutil_defaultjobs)}"
export LOGUTIL_JOBS

# Configures and builds one preset of CMakePresets.json, with LOGUTIL_JOBS compilers at once. Further arguments go to the configure step.
logutil_build() {
    local preset=$1
    shift
    cmake --preset "$preset" "$@"
    cmake --build --preset "$preset" --parallel "${LOGUTIL_JOBS:-2}"
}

# Configures and builds as a Debian package builds, into build/debian: no presets, the
# distribution's flags with hardening on, and warnings that stay warnings. The packages are made
# from this build. Further arguments go to the configure step.
logutil_debianbuild() {
    export DEB_BUILD_MAINT_OPTIONS=hardening=+all
    env CXX=g++ CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
        LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
        cmake -S . -B build/debian -DCMAKE_BUILD_TYPE=None "$@"
    cmake --build build/debian --parallel "${LOGUTIL_JOBS:-2}"
}
