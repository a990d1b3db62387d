# What scripts/package-windows checks on the Windows executables and what it shows of them
# under Wine. Sourced; needs wrestool (icoutils), Wine, and for the pictures Xvfb, xwd and netpbm.

# The .exe carries the icon, the version information of this version and the manifest:
# asInvoker, Windows 10/11, long paths, and for the window (second argument "window")
# per-monitor DPI awareness.
check_windows_resources() {
  local exe="$1" kind="$2" version name manifest strings
  name="$(basename "$exe")"
  version="$(sed -n 's/^project(Deckhort VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
  wrestool -l --type=14 "$exe" | grep -q "name='IDI_ICON1'" || { echo "$name: no icon" >&2; return 1; }
  strings="$(wrestool -x --raw --type=16 "$exe" | iconv -f UTF-16LE -t UTF-8 -c | tr '\0' '\n')"
  for field in ProductName Deckhort ProductVersion "$version" FileVersion OriginalFilename "$name" LegalCopyright; do
    grep -qF "$field" <<<"$strings" || { echo "$name: version information lacks $field" >&2; return 1; }
  done
  manifest="$(wrestool -x --raw --type=24 "$exe")"
  for needed in 'level="asInvoker"' '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}' '>true</longPathAware>'; do
    grep -qF "$needed" <<<"$manifest" || { echo "$name: manifest lacks $needed" >&2; return 1; }
  done
  if [ "$kind" = window ]; then
    grep -qF '>PerMonitorV2, PerMonitor</dpiAwareness>' <<<"$manifest" || { echo "$name: not DPI aware" >&2; return 1; }
  elif grep -qF dpiAware <<<"$manifest"; then
    echo "$name: a console program declares no DPI awareness" >&2
    return 1
  fi
}

# Wine's console (wineconsole) on Xvfb showing deckhort-cli.exe --help and a backup of a
# VirtualDJ folder in C:\users\Jürgen, grabbed into two PNGs for the README. The console is
# sized to the help text through the registry.
windows_console_screenshots() {
  local app="$1" help_png="$2" backup_png="$3" home
  DISPLAY= wine reg add 'HKCU\Console' /v WindowSize /t REG_DWORD /d 0x00250078 /f >/dev/null 2>&1
  DISPLAY= wine reg add 'HKCU\Console' /v ScreenBufferSize /t REG_DWORD /d 0x012c0078 /f >/dev/null 2>&1
  home="$(winepath -u 'C:\users')/Jürgen/AppData/Local/VirtualDJ"
  mkdir -p "$home/Mappers" "$home/Playlists"
  printf '<settings>\r\n</settings>\r\n' >"$home/settings.xml"
  printf '<mapper/>\r\n' >"$home/Mappers/Pioneer DDJ-FLX4 – Jürgens Belegung.xml"
  printf 'Über den Wolken.mp3\r\n' >"$home/Playlists/Hochzeit Müller.m3u8"
  wineserver -k >/dev/null 2>&1 || true
  xvfb-run -a -s '-screen 0 1280x800x24' bash -c '
    set -euo pipefail
    grab() {
      local id=
      for _ in $(seq 30); do
        sleep 1
        id="$(xdotool search --onlyvisible --name "." 2>/dev/null | tail -1 || true)"
        [ -z "$id" ] || break
      done
      sleep 3
      # The second argument keeps only the top rows, where a short output ends.
      local crop=(cat)
      [ -z "${2:-}" ] || crop=(pnmcut -top 0 -height "$2")
      xwd -silent -id "$id" | xwdtopnm 2>/dev/null | "${crop[@]}" | pnmtopng >"$1"
      wineserver -k
    }
    cd "$1"
    wineconsole cmd /k "deckhort-cli.exe --help" >/dev/null 2>&1 &
    grab "$2"
    backup="deckhort-cli.exe backup C:\\Users\\Jürgen\\AppData\\Local\\VirtualDJ C:\\Sicherungen"
    wineconsole cmd /k "echo ^> $backup & $backup" >/dev/null 2>&1 &
    grab "$3" 150
  ' _ "$app" "$help_png" "$backup_png"
}

# The window in a Wine desktop of its own, where Wine draws the frame: its title bar shows the
# icon the program carries (IDI_ICON1, the same the window sets).
windows_icon_screenshot() {
  local app="$1" png="$2"
  wineserver -k >/dev/null 2>&1 || true
  xvfb-run -a -s '-screen 0 1100x800x24' bash -c '
    set -euo pipefail
    wine explorer /desktop=Deckhort,1000x720 "$1/deckhort.exe" >/dev/null 2>&1 &
    id=
    for _ in $(seq 60); do
      sleep 1
      id="$(xdotool search --onlyvisible --name "Wine desktop" 2>/dev/null | head -1 || true)"
      [ -z "$id" ] || break
    done
    [ -n "$id" ] || { echo "windows_icon_screenshot: no Wine desktop within 60 s" >&2; wineserver -k; exit 1; }
    sleep 12  # the window comes up inside the desktop and fills in its figures
    xwd -silent -id "$id" | xwdtopnm 2>/dev/null | pnmtopng >"$2"
    wineserver -k
  ' _ "$app" "$png"
}
