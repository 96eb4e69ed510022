#!/usr/bin/env bash
# Builds the Debian package from a built tree, unpacks it into a scratch root, and checks that it
# holds what a desktop needs to offer the program: the executable, a valid menu entry and the
# icons; and the command line program, which must start with no display, and both manual pages.
# `cmake --install` into a scratch prefix must lay out the same files.
# Usage: checkpackage.sh BUILD_DIR SOURCE_DIR SCRATCH_DIR
set -euo pipefail
build=$1
source=$2
scratch=$3
source "$(dirname "$0")/check.sh"

for tool in cpack dpkg-deb dpkg-shlibdeps desktop-file-validate readelf ldd od gzip; do
    command -v "$tool" >/dev/null ||
        { echo "$tool is missing: install dpkg-dev, desktop-file-utils and binutils" >&2; exit 1; }
done

rm -rf "$scratch"
mkdir -p "$scratch"

# Every file (not folder) below a root, as paths relative to it, sorted.
filesunder() {
    (cd "$1" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
}

expected=$(LC_ALL=C sort <<'LIST'
bin/talvo-logutil
bin/talvo-logutil-cli
share/applications/talvo-logutil.desktop
share/icons/hicolor/32x32/apps/talvo-logutil.png
share/icons/hicolor/128x128/apps/talvo-logutil.png
share/man/man1/talvo-logutil.1.gz
share/man/man1/talvo-logutil-cli.1.gz
LIST
)

# The package.
if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" \
    >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log" >&2
    echo "FAIL: cpack did not build the package" >&2
    exit 1
fi
shopt -s nullglob
debs=("$scratch"/out/*.deb)
if [ ${#debs[@]} -ne 1 ]; then
    echo "FAIL: expected one .deb, cpack made ${#debs[@]}" >&2
    exit 1
fi
deb=${debs[0]}

field() {
    dpkg-deb --field "$deb" "$1"
}
[ "$(field Package)" = talvo-logutil ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = 1.02 ] || fail "Version is '$(field Version)'"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] ||
    fail "Architecture is '$(field Architecture)'"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^\>]+@[^\>]+\>$ ]] ||
    fail "Maintainer '$(field Maintainer)' is not 'Name <address>'"
[ -n "$(field Description)" ] || fail "no Description"
# The dependencies come from the libraries the program links, so Qt's widgets must be among them.
depends=$(field Depends)
dependencies=$(tr ',' '\n' <<<"$depends" | sed 's/(.*//; s/ //g')
for library in libc6 libqt6core6 libqt6gui6 libqt6widgets6 zlib1g; do
    grep -qx "$library" <<<"$dependencies" || fail "Depends '$depends' does not name $library"
done

root=$scratch/root
dpkg-deb -x "$deb" "$root"
[ "$(filesunder "$root/usr")" = "$expected" ] ||
    fail "the package holds other files below /usr:
$(filesunder "$root")"
[ -z "$(cd "$root" && find . -mindepth 1 -maxdepth 1 ! -name usr)" ] ||
    fail "the package installs outside /usr"

# The executables: programs of this machine whose libraries all resolve from the system, with no
# run path left pointing into the build tree.
for name in talvo-logutil talvo-logutil-cli; do
    program=$root/usr/bin/$name
    if [ -f "$program" ] && [ -x "$program" ]; then
        [ "$(od -An -c -N4 "$program" | tr -d ' ')" = '177ELF' ] || fail "$name is not ELF"
        missing=$(ldd "$program" | grep 'not found' || true)
        [ -z "$missing" ] || fail "libraries of $name not found: $missing"
        ! readelf -d "$program" | grep -qE 'RPATH|RUNPATH' ||
            fail "$name keeps a run path: $(readelf -d "$program" | grep -E 'RPATH|RUNPATH')"
    else
        fail "usr/bin/$name is missing or not executable"
    fi
done

# The command line program needs no display: it links no library of the window system, and it
# starts and reads a log with neither DISPLAY nor WAYLAND_DISPLAY set.
cli=$root/usr/bin/talvo-logutil-cli
if [ -x "$cli" ]; then
    needed=$(readelf -d "$cli" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p')
    ! grep -qE 'libQt6(Gui|Widgets)|libX11|libxcb|libwayland' <<<"$needed" ||
        fail "talvo-logutil-cli links the window system: $(tr '\n' ' ' <<<"$needed")"
    nodisplay=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
    version=$("${nodisplay[@]}" "$cli" --version 2>&1) ||
        fail "talvo-logutil-cli --version failed with no display: $version"
    [ "$version" = "talvo-logutil-cli 1.02" ] || fail "talvo-logutil-cli --version says '$version'"
    pairs=$(printf '[21:03:09] Server: (Sparrow connected from 192.0.2.17)\r\n' |
        "${nodisplay[@]}" "$cli" pairs - 2>&1) ||
        fail "talvo-logutil-cli pairs failed with no display: $pairs"
    [ "$pairs" = "Sparrow, 192.0.2.17" ] || fail "talvo-logutil-cli pairs printed '$pairs'"
fi

# The manual pages: compressed troff, one for each program, naming it.
for name in talvo-logutil talvo-logutil-cli; do
    page=$root/usr/share/man/man1/$name.1.gz
    if [ -f "$page" ]; then
        gzip -t "$page" || fail "$name.1.gz is not gzip"
        upper=$(tr '[:lower:]' '[:upper:]' <<<"$name")
        gzip -dc "$page" | grep -q "^\.TH $upper 1 " || fail "$name.1.gz has no .TH $upper 1"
    else
        fail "no manual page for $name"
    fi
done

# The menu entry: valid by the freedesktop.org rules, and naming the program and icon shipped.
entry=$root/usr/share/applications/talvo-logutil.desktop
if [ -f "$entry" ]; then
    validation=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $validation"
    key() {
        sed -n "s/^$1=//p" "$entry"
    }
    [ "$(key Type)" = Application ] || fail "Type is '$(key Type)'"
    [ "$(key Name)" = "Talvo Server Log Utility" ] || fail "Name is '$(key Name)'"
    exec=$(key Exec)
    [ -x "$root/usr/bin/${exec%% *}" ] || fail "Exec '$exec' names no program of the package"
    [ -f "$root/usr/share/icons/hicolor/32x32/apps/$(key Icon).png" ] ||
        fail "Icon '$(key Icon)' names no icon of the package"
    [ -n "$(key Categories)" ] || fail "no Categories"
else
    fail "no desktop entry"
fi

# The icons: PNG images of their folder's size; the 32-pixel one is the window's own.
pngsize() {
    if [ "$(od -An -tx1 -N8 "$1" | tr -d ' \n')" != 89504e470d0a1a0a ]; then
        echo "not a PNG"
        return
    fi
    local width height
    width=$(od -An -tu4 --endian=big -j16 -N4 "$1" | tr -d ' ')
    height=$(od -An -tu4 --endian=big -j20 -N4 "$1" | tr -d ' ')
    echo "${width}x${height}"
}
for size in 32 128; do
    icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/talvo-logutil.png
    if [ -f "$icon" ]; then
        [ "$(pngsize "$icon")" = "${size}x${size}" ] ||
            fail "the ${size}-pixel icon is $(pngsize "$icon")"
    else
        fail "no ${size}-pixel icon"
    fi
done
cmp -s "$root/usr/share/icons/hicolor/32x32/apps/talvo-logutil.png" \
    "$source/src/window/artwork/icon.png" || fail "the 32-pixel icon is not the window's icon"

# A plain install lays out the same files under any prefix.
if cmake --install "$build" --prefix "$scratch/prefix" >"$scratch/install.log" 2>&1; then
    [ "$(filesunder "$scratch/prefix")" = "$expected" ] ||
        fail "cmake --install put other files:
$(filesunder "$scratch/prefix")"
else
    cat "$scratch/install.log" >&2
    fail "cmake --install failed"
fi

finish "package $(basename "$deb") holds both programs, their manual pages, the menu entry and icons"
