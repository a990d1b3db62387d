#!/usr/bin/env bash
# deckhort-cli.exe on a real console writes German through WriteConsoleW, and into a file
# UTF-8. Wine gives a program a console when it starts on a terminal: `script` lends it a
# pseudo-terminal. UTF-8 bytes written there as they are would show as "Pr├╝fsummen" (code
# page 437); Wine hands UTF-16 on to the terminal as UTF-8.
#   tests/windows/console_output.sh DECKHORT_CLI_EXE     (WINEPREFIX set, no display needed)
set -euo pipefail
exe="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The terminal's text without Wine's cursor and line controls.
on_console() { LANG=C.UTF-8 script -qec "$1" /dev/null | tr -d '\r' | sed 's/\x1b\[[0-9;?]*[A-Za-z]//g'; }
fail() { echo "console_output: $*" >&2; exit 1; }

help="$(on_console "wine '$exe' verify --help")"
grep -qF "gespeicherten Prüfsummen vergleichen" <<<"$help" || fail "console help: $help"
grep -qF "Diese Hilfe zeigen und beenden" <<<"$help" || fail "console help: $help"

mkdir -p "$work/Jürgen/VirtualDJ"
printf 'Grüße' >"$work/Jürgen/VirtualDJ/Łódź.txt"
backup="$(on_console "wine '$exe' backup 'Z:$work/Jürgen/VirtualDJ' 'Z:$work/Sicherungen'")"
grep -qF "Übersprungen: 0" <<<"$backup" || fail "console backup: $backup"
cmp "$work/Jürgen/VirtualDJ/Łódź.txt" "$(ls -d "$work"/Sicherungen/*/VirtualDJ)/Łódź.txt"

# Redirected: UTF-8 bytes, as scripts read them.
DISPLAY= wine "$exe" verify --help >"$work/help.txt"
grep -qF "gespeicherten Prüfsummen vergleichen" "$work/help.txt" || fail "redirected help is not UTF-8"
iconv -f UTF-8 -t UTF-8 "$work/help.txt" >/dev/null || fail "redirected help is not UTF-8"
echo "console_output: console (WriteConsoleW) and file (UTF-8) both German"
