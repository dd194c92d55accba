#!/usr/bin/env bash
# Desktop smoke test of the real program on an X display (run it under xvfb-run): the window
# appears with its title, size and minimum size, centred; the page is drawn; the start-up hook
# creates the database in the data directory; closing the window ends the process cleanly.
# Usage: desktop_smoke.sh TALLOWBROOK TB_X11_CLOSE [ARTIFACT-DIR]
set -euo pipefail
exe=$1
closer=$2
artifacts=${3:-$(dirname "$exe")/test-artifacts}
mkdir -p "$artifacts"

fail() { echo "desktop smoke: FAIL: $*" >&2; exit 1; }
[ -n "${DISPLAY:-}" ] || fail "no X display (run under xvfb-run)"
for tool in xdotool xprop import identify sqlite3; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps)"
done

work=$(mktemp -d)
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  # The web view's helper processes may still be writing their caches for a moment.
  for _ in 1 2 3 4 5; do rm -rf "$work" 2>/dev/null && break; sleep 0.5; done
}
trap cleanup EXIT
mkdir -p "$work/data" "$work/home" "$work/xdg-data" "$work/xdg-config" "$work/xdg-cache"

# Waits up to a minute for a command to succeed.
wait_for() {
  for _ in $(seq 1 240); do
    if "$@"; then return 0; fi
    sleep 0.25
  done
  return 1
}

env TALLOWBROOK_DATA_DIR="$work/data" HOME="$work/home" XDG_DATA_HOME="$work/xdg-data" \
    XDG_CONFIG_HOME="$work/xdg-config" XDG_CACHE_HOME="$work/xdg-cache" \
    "$exe" >"$work/stdout" 2>"$work/stderr" &
pid=$!

find_window() { win=$(xdotool search --onlyvisible --name '^栖簿安 Tallowbrook$' 2>/dev/null | head -1); [ -n "$win" ]; }
wait_for find_window || { cat "$work/stderr" >&2; fail "the window did not appear"; }

[ "$(xdotool getwindowname "$win")" = "栖簿安 Tallowbrook" ] || fail "wrong title: $(xdotool getwindowname "$win")"
eval "$(xdotool getwindowgeometry --shell "$win")"
[ "$WIDTH" = 1280 ] && [ "$HEIGHT" = 820 ] || fail "window is ${WIDTH}x${HEIGHT}, not 1280x820"
read -r sw sh < <(xdotool getdisplaygeometry)
[ "$X" = $(((sw - 1280) / 2)) ] && [ "$Y" = $(((sh - 820) / 2)) ] || fail "window at $X,$Y is not centred on ${sw}x${sh}"
hints=$(xprop -id "$win" WM_NORMAL_HINTS)
grep -q "program specified minimum size: 1180 by 700" <<<"$hints" || fail "minimum size hint missing: $hints"

wait_for test -f "$work/data/tallowbrook.db" || fail "the start-up hook created no database in the data directory"
[ -d "$work/xdg-data/$(basename "$exe")" ] || fail "no web view profile folder in XDG_DATA_HOME"

# The page is drawn past its loading line: the first screen (first administrator or login)
# with its brand panel and logo has hundreds of colours, the bare loading text a few dozen.
shot="$artifacts/desktop-smoke.png"
drawn() {
  import -window "$win" "$shot" 2>/dev/null || return 1
  [ "$(identify -format %k "$shot")" -gt 200 ]
}
wait_for drawn || fail "the window stayed blank ($shot)"

# Closing the window ends the program without asking, and the store closes cleanly.
"$closer" "$win"
for _ in $(seq 1 240); do kill -0 "$pid" 2>/dev/null || break; sleep 0.25; done
kill -0 "$pid" 2>/dev/null && fail "the process is still running after the window was closed"
rc=0
wait "$pid" || rc=$?
pid=""
[ "$rc" = 0 ] || { cat "$work/stderr" >&2; fail "exit status $rc"; }
[ ! -e "$work/data/tallowbrook.db-wal" ] || fail "the database was not closed (-wal left behind)"
[ "$(sqlite3 "$work/data/tallowbrook.db" 'PRAGMA integrity_check')" = ok ] || fail "integrity check failed"
[ "$(sqlite3 "$work/data/tallowbrook.db" "SELECT count(*) FROM sqlite_master WHERE name='user'")" = 1 ] ||
  fail "the schema is missing"
if grep -q '^Error:' "$work/stderr"; then cat "$work/stderr" >&2; fail "the program reported an error"; fi
echo "desktop smoke: ok (window ${WIDTH}x${HEIGHT} at $X,$Y; screenshot $shot)"
