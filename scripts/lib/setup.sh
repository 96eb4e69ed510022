# Shared by scripts/run and scripts/test: installs what the build needs on Debian or Ubuntu.

# dpkg-dev and desktop-file-utils build and check the Debian package; zlib1g-dev lets the command
# line program read gzip-compressed logs.
logutil_packages=(cmake g++ make pkg-config qt6-base-dev libgl-dev libgtest-dev libgmock-dev
    zlib1g-dev fonts-dejavu-core fonts-liberation dpkg-dev desktop-file-utils)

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

# Configures and builds one preset of CMakePresets.json, with LOGUTIL_JOBS compilers at once: two
# unless told, as the build machines are shared. Further arguments go to the configure step.
logutil_build() {
    local preset=$1
    shift
    cmake --preset "$preset" "$@"
    cmake --build --preset "$preset" --parallel "${LOGUTIL_JOBS:-2}"
}
