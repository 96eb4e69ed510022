# What the checks of this folder share; each sources it after reading its arguments.

# Failures are counted as they are found, so that one run reports all of them.
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Ends the check: its message when nothing failed, status 1 when something did.
finish() {
    [ "$failures" -eq 0 ] || exit 1
    echo "$*"
}

# A fresh scratch folder holding a copy of the project's sources in copy/, without its builds and
# its history, for a check to change.
freshcopy() {
    local source=$1 scratch=$2
    rm -rf "$scratch"
    mkdir -p "$scratch/copy"
    tar -C "$source" --exclude=./build --exclude=./.git -cf - . | tar -C "$scratch/copy" -xf -
}
