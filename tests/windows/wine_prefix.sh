#!/usr/bin/env bash
# Makes the Wine prefix of the Windows tests at $1 once: headless, and with
# AeDebug set so that a crash starts no interactive debugger and ends the
# program with a failing status (winedbg --auto prints the backtrace).
set -euo pipefail
prefix=$1
export WINEPREFIX=$prefix WINEDEBUG=-all
[ -f "$prefix/.zeprad-ready" ] && exit 0
mkdir -p "$prefix"
# No display: Wine's windows go nowhere, its console programs run as usual.
DISPLAY= wineboot --init >/dev/null 2>&1
key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug'
wine reg add "$key" /v Auto /d 1 /f >/dev/null 2>&1
wine reg add "$key" /v Debugger /d "winedbg --auto %ld %ld" /f >/dev/null 2>&1
wineserver -w
touch "$prefix/.zeprad-ready"
