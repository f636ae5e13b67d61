#!/usr/bin/env bash
# Makes the Wine prefix of the Windows tests at $1 once: headless, and with
# AeDebug set so that a crash starts no interactive debugger and ends the
# program with a failing status (winedbg --auto prints the backtrace).
set -euo pipefail
prefix=$1
export WINEPREFIX=$prefix WINEDEBUG=-all
[ -f "$prefix/.zeprad-ready" ] && exit 0
# A prefix that an earlier boot left half-made (no mark) is made anew: Wine
# would otherwise fail in it for good ("could not load kernel32.dll").
rm -rf "$prefix"
mkdir -p "$prefix"
# No display: Wine's windows go nowhere, its console programs run as usual.
if ! DISPLAY= wineboot --init >"$prefix.boot.log" 2>&1; then
    echo "wine_prefix.sh: wineboot could not make the prefix $prefix:" >&2
    cat "$prefix.boot.log" >&2
    rm -rf "$prefix"
    exit 1
fi
rm -f "$prefix.boot.log"
key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug'
wine reg add "$key" /v Auto /d 1 /f >/dev/null 2>&1
wine reg add "$key" /v Debugger /d "winedbg --auto %ld %ld" /f >/dev/null 2>&1
wineserver -w
touch "$prefix/.zeprad-ready"
