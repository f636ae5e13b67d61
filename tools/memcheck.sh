#!/usr/bin/env bash
# A read and a program run against the simulated radio, each under
# valgrind's memcheck, with a store: fails on any use of an uninitialised
# byte (a file, a record or a digest made of what the program's memory held
# before) and on every other memory error memcheck finds.
#   tools/memcheck.sh [BUILD_DIR]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
zeprad="$build/zeprad"
sim="$build/zeprad-radiosim"
for f in "$zeprad" "$sim"; do
    [ -x "$f" ] || { echo "tools/memcheck.sh: $f is not built" >&2; exit 2; }
done
command -v valgrind >/dev/null || { echo "tools/memcheck.sh: valgrind is not installed" >&2; exit 2; }

work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# A simulated radio on a pseudo-terminal of its own; its path into $port.
start_radio() {
    local out="$work/sim${#pids[@]}.out"
    "$sim" --pty "$@" >"$out" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do
        port=$(head -n 1 "$out" 2>/dev/null || true)
        [ -n "$port" ] && return 0
        sleep 0.05
    done
    echo "tools/memcheck.sh: the simulated radio did not start" >&2
    cat "$out" >&2
    exit 1
}

memcheck() {
    echo "--- zeprad $*"
    XDG_STATE_HOME="$work/state" XDG_CONFIG_HOME="$work/config" \
        valgrind --tool=memcheck --error-exitcode=99 --track-origins=yes --quiet "$zeprad" "$@"
}

store="sqlite:$work/runs.sqlite"
start_radio --demo-config
memcheck read --port "$port" -o "$work/demo.dat" --store "$store"
start_radio
memcheck program "$work/demo.dat" --port "$port" --store "$store"
memcheck read --port "$port" -o "$work/after.dat" --store "$store"
echo "memcheck: no memory error in a read and a program run"
