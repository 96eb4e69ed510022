#!/usr/bin/env bash
# Builds the two Debian packages from a built tree, unpacks them into a scratch root, and checks
# that each holds what it must and nothing of the other: talvo-logutil-cli the command line
# program, which must start with no display and pull in no library of the window system, its
# manual page, completion and examples; talvo-logutil the window, its manual page, a valid menu
# entry and the icons. Both carry the licence and the changelog, and lintian finds no error and no
# warning in either; in a build with the distribution's hardening flags (HARDENED is "hardened")
# it finds nothing at all. `cmake --install` into a scratch prefix must lay out the same files.
# Usage: checkpackage.sh BUILD_DIR SOURCE_DIR SCRATCH_DIR HARDENED
set -euo pipefail
build=$1
source=$2
scratch=$3
hardened=$4
source "$(dirname "$0")/check.sh"

for tool in cpack dpkg-deb dpkg-shlibdeps dpkg-parsechangelog desktop-file-validate readelf ldd od \
    gzip lintian; do
    command -v "$tool" >/dev/null || {
        echo "$tool is missing: install dpkg-dev, desktop-file-utils, binutils and lintian" >&2
        exit 1
    }
done

rm -rf "$scratch"
mkdir -p "$scratch"

# Every file (not folder) below a root, as paths relative to it, sorted.
filesunder() {
    (cd "$1" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
}

# The files of each package, below /usr.
clifiles=$(LC_ALL=C sort <<'LIST'
bin/talvo-logutil-cli
share/bash-completion/completions/talvo-logutil-cli
share/doc/talvo-logutil-cli/changelog.gz
share/doc/talvo-logutil-cli/copyright
share/doc/talvo-logutil-cli/examples/q2server.logrotate
share/doc/talvo-logutil-cli/examples/talvo-logutil-merge.conf
share/doc/talvo-logutil-cli/examples/talvo-logutil-merge@.service
share/doc/talvo-logutil-cli/examples/talvo-logutil-merge@.timer
share/doc/talvo-logutil-cli/examples/talvo-logutil-watch@.service
share/man/man1/talvo-logutil-cli.1.gz
LIST
)
windowfiles=$(LC_ALL=C sort <<'LIST'
bin/talvo-logutil
share/applications/talvo-logutil.desktop
share/doc/talvo-logutil/changelog.gz
share/doc/talvo-logutil/copyright
share/icons/hicolor/32x32/apps/talvo-logutil.png
share/icons/hicolor/128x128/apps/talvo-logutil.png
share/lintian/overrides/talvo-logutil
share/man/man1/talvo-logutil.1.gz
LIST
)
expected=$(LC_ALL=C sort <<<"$clifiles
$windowfiles")

# The packages.
if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" \
    >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log" >&2
    echo "FAIL: cpack did not build the packages" >&2
    exit 1
fi
architecture=$(dpkg --print-architecture)
made=$(cd "$scratch/out" && find . -maxdepth 1 -name '*.deb' | sed 's|^\./||' | LC_ALL=C sort |
    tr '\n' ' ')
if [ "$made" != "talvo-logutil-cli_1.02_${architecture}.deb talvo-logutil_1.02_${architecture}.deb " ]
then
    echo "FAIL: cpack made '$made', not talvo-logutil-cli and talvo-logutil" >&2
    exit 1
fi
clideb=$scratch/out/talvo-logutil-cli_1.02_${architecture}.deb
windowdeb=$scratch/out/talvo-logutil_1.02_${architecture}.deb

for deb in "$clideb" "$windowdeb"; do
    field() {
        dpkg-deb --field "$deb" "$1"
    }
    package=$(basename "$deb" | sed 's/_.*//')
    [ "$(field Package)" = "$package" ] || fail "Package is '$(field Package)' in $package"
    [ "$(field Version)" = 1.02 ] || fail "Version is '$(field Version)' in $package"
    [ "$(field Source)" = talvo-logutil ] || fail "Source is '$(field Source)' in $package"
    [ "$(field Architecture)" = "$architecture" ] ||
        fail "Architecture is '$(field Architecture)' in $package"
    [[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^\>]+@[^\>]+\>$ ]] ||
        fail "Maintainer '$(field Maintainer)' of $package is not 'Name <address>'"
    [ -n "$(field Description)" ] || fail "no Description in $package"
done

# The dependencies come from the libraries each program links: the window's are Qt's widgets,
# the command line program's the compression libraries, and nothing of Qt or of a display.
dependencies() {
    dpkg-deb --field "$1" Depends | tr ',|' '\n\n' | sed 's/(.*//; s/ //g; /^$/d'
}
depends=$(dependencies "$windowdeb")
for library in libc6 libqt6core6 libqt6gui6 libqt6widgets6; do
    grep -qx "$library" <<<"$depends" ||
        fail "talvo-logutil's Depends '$(tr '\n' ' ' <<<"$depends")' do not name $library"
done
depends=$(dependencies "$clideb")
# libpq and libcrypto are loaded, not linked, when a history needs them: the packages name them.
for library in libc6 libbz2-1.0 liblzma5 libzstd1 libpq5; do
    grep -qx "$library" <<<"$depends" ||
        fail "talvo-logutil-cli's Depends '$(tr '\n' ' ' <<<"$depends")' do not name $library"
done
for deb in "$windowdeb" "$clideb"; do
    dependencies "$deb" | grep -qE '^libssl3' ||
        fail "$(basename "$deb")'s Depends name no package of libcrypto (libssl3)"
done
grep -qxE 'libisal2|zlib1g' <<<"$depends" ||
    fail "talvo-logutil-cli's Depends name no gzip library: $(tr '\n' ' ' <<<"$depends")"
! grep -qE '^(libqt6|libicu)' <<<"$depends" ||
    fail "talvo-logutil-cli depends on Qt: $(tr '\n' ' ' <<<"$depends")"
! grep -qE '^(libx|libwayland|libgl|libegl|libopengl|libfontconfig|libfreetype)' <<<"$depends" ||
    fail "talvo-logutil-cli depends on the window system: $(tr '\n' ' ' <<<"$depends")"

# lintian: no error and no warning; in a hardened build no tag at all, the tags that must stay
# being overridden with their reason. Elsewhere only the hardening tags may show.
for deb in "$clideb" "$windowdeb"; do
    lintian --pedantic -I --tag-display-limit 0 "$deb" 2>&1 |
        grep -v 'running with root privileges' >"$scratch/lintian.log" || true
    if grep -qE '^[EW]: ' "$scratch/lintian.log"; then
        fail "lintian finds errors or warnings in $(basename "$deb"):
$(cat "$scratch/lintian.log")"
    elif [ "$hardened" = hardened ] && [ -s "$scratch/lintian.log" ]; then
        fail "lintian finds tags in $(basename "$deb") of a hardened build:
$(cat "$scratch/lintian.log")"
    elif grep -vE '^[IP]: [a-z0-9-]+: hardening-' "$scratch/lintian.log" | grep -q .; then
        fail "lintian finds tags other than the hardening ones in $(basename "$deb"):
$(cat "$scratch/lintian.log")"
    fi
done
# Each override says why it stays, in a comment line above it.
overrides=$source/packaging/talvo-logutil.lintian-overrides
awk '!/^#/ && !/^$/ && previous !~ /^#/ { bad = 1 } { previous = $0 } END { exit bad }' \
    "$overrides" || fail "an override of $overrides gives no reason"

root=$scratch/root
for deb in "$clideb" "$windowdeb"; do
    dpkg-deb -x "$deb" "$scratch/$(basename "$deb" .deb)"
    dpkg-deb -x "$deb" "$root"
done
clitree=$scratch/$(basename "$clideb" .deb)
windowtree=$scratch/$(basename "$windowdeb" .deb)
[ "$(filesunder "$clitree/usr")" = "$clifiles" ] ||
    fail "talvo-logutil-cli holds other files below /usr:
$(filesunder "$clitree")"
[ "$(filesunder "$windowtree/usr")" = "$windowfiles" ] ||
    fail "talvo-logutil holds other files below /usr:
$(filesunder "$windowtree")"
[ -z "$(cd "$root" && find . -mindepth 1 -maxdepth 1 ! -name usr)" ] ||
    fail "a package installs outside /usr"

# The licence, in Debian's machine-readable form, is the project's; the changelog is in Debian's
# format, of this version.
for package in talvo-logutil-cli talvo-logutil; do
    doc=$root/usr/share/doc/$package
    [ "$(head -n1 "$doc/copyright")" = \
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
        fail "$package's copyright is not machine-readable"
    grep -qx 'Files: \*' "$doc/copyright" || fail "$package's copyright has no Files: * stanza"
    [ "$(sed -n '/^License: Expat$/,$p' "$doc/copyright" | sed -n '/^ /,$p' |
        sed 's/^ //; s/^\.$//')" = "$(tail -n +5 "$source/LICENSE")" ] ||
        fail "$package's copyright does not hold the text of LICENSE"
    gzip -t "$doc/changelog.gz" || fail "$package's changelog.gz is not gzip"
    [ "$(gzip -dc "$doc/changelog.gz" | dpkg-parsechangelog -l- -S Version)" = 1.02 ] ||
        fail "$package's changelog is not of version 1.02"
done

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

# The command line program needs no display: it links no library of Qt or of the window system,
# and it starts and reads a log with neither DISPLAY nor WAYLAND_DISPLAY set.
cli=$root/usr/bin/talvo-logutil-cli
if [ -x "$cli" ]; then
    needed=$(readelf -d "$cli" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p')
    ! grep -qE 'libQt6|libX11|libxcb|libwayland' <<<"$needed" ||
        fail "talvo-logutil-cli links Qt or the window system: $(tr '\n' ' ' <<<"$needed")"
    ! grep -qE 'libpq|libcrypto' <<<"$needed" ||
        fail "talvo-logutil-cli links libpq or libcrypto, which it loads when a history needs them"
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

finish "talvo-logutil-cli and talvo-logutil hold their programs, manual pages, licence and" \
    "changelog; the command line program its completion and examples, the window its menu entry" \
    "and icons"
