#!/usr/bin/env bash
# zeprad.exe under Wine against the Linux simulator: the simulated radio
# (the Linux build's zeprad-radiosim, real line timing) serves a
# pseudo-terminal that Wine's registry maps to COM1. The Windows program
# reads the radio (the file byte for byte what the Linux program reads from
# the same radio), programs and verifies it (the same commands on the wire),
# is refused a port another program holds, and after a Ctrl-C in the middle
# of a run the next run works.
#
#   end_to_end.sh WINDOWS_BUILD LINUX_BUILD WINE_PREFIX
set -euo pipefail
win=$1
linux=$2
export WINEPREFIX=$3-e2e WINEDEBUG=-all
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
sims=()
socket=zeprad-e2e-$$
cleanup() {
    tmux -L "$socket" kill-server 2>/dev/null || true
    for p in "${sims[@]}"; do kill "$p" 2>/dev/null || true; done
    wineserver -k 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# A simulated radio on a new pseudo-terminal; its path in $pty.
start_radio() {
    local out="$scratch/sim$#-$RANDOM"
    "$linux/zeprad-radiosim" --pty --timing real --demo-config "$@" >"$out" 2>&1 &
    sims+=($!)
    for _ in $(seq 100); do
        pty=$(head -n1 "$out" 2>/dev/null || true)
        [[ $pty == /dev/* ]] && return 0
        sleep 0.05
    done
    fail "the simulator did not start: $(cat "$out")"
}

# COM1 of Wine is the pseudo-terminal $1 (the registry's Ports key, read
# when the Wine server starts).
map_com1() {
    wine reg add 'HKLM\Software\Wine\Ports' /v COM1 /d "$1" /f >/dev/null 2>&1
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
}

bash "$here/wine_prefix.sh" "$WINEPREFIX"
cd "$scratch"

# 1. Read: the same bytes as the Linux program's read of the same radio.
start_radio --timing none
"$linux/zeprad" read --port "$pty" -o linux.dat --no-history -q || fail "the Linux read failed"
map_com1 "$pty"
wine "$win/zeprad.exe" read --port COM1 -o windows.dat --no-history -q || fail "the Windows read failed"
cmp linux.dat windows.dat || fail "the Windows read differs from the Linux read"
echo "read: $(stat -c %s windows.dat) bytes, the same as the Linux read"

# 2. Program and verify, with a transcript of the line; the Linux program
#    sends the same commands for the same file (the lines that name the
#    port aside).
wine "$win/zeprad.exe" program windows.dat --port '\\.\COM1' --no-history -q --log windows.log ||
    fail "the Windows program run failed"
wine "$win/zeprad.exe" verify windows.dat --port com1 --no-history -q || fail "the Windows verify failed"
"$linux/zeprad" program linux.dat --port "$pty" --no-history -q --log linux.log || fail "the Linux program run failed"
wire() { sed -E 's/^[0-9:.+ ]+//' "$1" | tr -d '\r' | grep -v '^== '; }
[ "$(wire windows.log | wc -l)" -gt 100 ] || fail "the transcript holds no run"
diff <(wire linux.log) <(wire windows.log) >/dev/null || {
    diff <(wire linux.log) <(wire windows.log) | head -20 >&2
    fail "the Windows program run sent other commands than the Linux one"
}
echo "program and verify: the same $(wire windows.log | wc -l) lines on the wire"

# 3. With real line timing: a port another program holds is refused as in
#    use (not as missing); a Ctrl-C stops the run that holds it; the next
#    run works.
start_radio --timing real
map_com1 "$pty"
wine "$win/zeprad.exe" read --port COM1 -o stopped.dat --no-history 2>stopped.err &
first=$!
# It holds the port once it says that it reads.
for _ in $(seq 1200); do
    grep -q "reading radio data" stopped.err && break
    sleep 0.05
done
grep -q "reading radio data" stopped.err || fail "the first run did not begin to read: $(cat stopped.err)"
set +e
wine "$win/zeprad.exe" read --port COM1 -o second.dat --no-history -q 2>second.err
status=$?
set -e
[ "$status" -ne 0 ] || fail "a second program opened a held port"
grep -q "in use by another program" second.err || fail "a held port was not told as in use: $(cat second.err)"
echo "held port: $(tr -d '\r' <second.err | head -1)"
# Wine gives a console program's SIGINT to it as Ctrl-C.
kill -INT "$first"
set +e
wait "$first"
status=$?
set -e
[ "$status" -ne 0 ] || fail "a run stopped by Ctrl-C said it succeeded"
[ ! -e stopped.dat ] || fail "a stopped read left a data file"
wine "$win/zeprad.exe" read --port COM1 -o after.dat --no-history -q || fail "the run after a Ctrl-C failed"
cmp after.dat windows.dat || fail "the read after a Ctrl-C differs"
echo "Ctrl-C: the run stopped (status $status, $(tr -d '\r' <stopped.err | tail -1)), the next run worked"

# 4. The full-screen program in a console (Wine's, on a tmux terminal):
#    the banner, the menu bar, a pull-down, and the way out.
screen_shows() {
    for _ in $(seq 100); do
        tmux -L "$socket" capture-pane -p -t e2e 2>/dev/null | grep -qF -- "$1" && return 0
        sleep 0.1
    done
    tmux -L "$socket" capture-pane -p -t e2e >&2 || true
    fail "the screen does not show \"$1\""
}
tmux -L "$socket" new-session -d -s e2e -x 80 -y 25 \
    "WINEPREFIX=$WINEPREFIX WINEDEBUG=-all wine '$win/zeprad.exe' --demo; echo ENDED status=\$?; sleep 60"
screen_shows "V400 Radio Programmer"
tmux -L "$socket" send-keys -t e2e Enter
screen_shows "Disk  Radio  Edit  Utility  Quit"
tmux -L "$socket" send-keys -t e2e Right
screen_shows "read radio"
for key in Right Right Right Enter Enter; do
    tmux -L "$socket" send-keys -t e2e "$key"
    sleep 0.3
done
screen_shows "ENDED status=0"
echo "full screen: banner, menu bar, pull-down and exit in a console"
