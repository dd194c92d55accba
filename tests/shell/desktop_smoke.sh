#!/usr/bin/env bash
# Desktop smoke test of the real program on an X display (run it under xvfb-run): the window
# appears with its title, size and minimum size, centred; the start-up hook creates the database
# in the data directory; the first-administrator form is drawn, and a person fills it in with the
# mouse and keyboard, creates the administrator and lands on the dashboard; the database holds the
# account and the login's log rows; closing the window ends the process and closes the store.
# The window carries the desktop entry's class and icon: the installed icon theme's images when
# the package has put them there (TB_SMOKE_ICON_THEME names that hicolor folder), else the logo.
# Usage: desktop_smoke.sh TALLOWBROOK TB_X11_CLOSE [ARTIFACT-DIR]
set -euo pipefail
exe=$1
closer=$2
artifacts=${3:-$(dirname "$exe")/test-artifacts}
mkdir -p "$artifacts"
# xdotool types the Chinese display name through keysyms, which needs a UTF-8 locale.
export LC_ALL=C.UTF-8

win=""
pid=""
work=$(mktemp -d)
shot_login="$artifacts/desktop-smoke-login.png"
shot_filled="$artifacts/desktop-smoke-filled.png"
shot_main="$artifacts/desktop-smoke-dashboard.png"
rm -f "$artifacts"/desktop-smoke*.png

fail() {
  echo "desktop smoke: FAIL: $*" >&2
  if [ -n "$win" ] && [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    import -window "$win" "$artifacts/desktop-smoke-failure.png" 2>/dev/null &&
      echo "desktop smoke: the window at the failure: $artifacts/desktop-smoke-failure.png" >&2
  fi
  if [ -s "$work/stderr" ]; then echo "--- program's standard error:" >&2; cat "$work/stderr" >&2; fi
  exit 1
}
[ -n "${DISPLAY:-}" ] || fail "no X display (run under xvfb-run)"
for tool in xdotool xprop import identify convert sqlite3 python3; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps)"
done

cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  # The web view's helper processes may still be writing their caches for a moment.
  for _ in 1 2 3 4 5; do rm -rf "$work" 2>/dev/null && break; sleep 0.5; done
}
trap cleanup EXIT
mkdir -p "$work/data" "$work/home" "$work/xdg-data" "$work/xdg-config" "$work/xdg-cache"
db="$work/data/tallowbrook.db"

# wait_for SECONDS COMMAND...: retries the command every quarter second until it succeeds.
wait_for() {
  local tries=$(($1 * 4))
  shift
  for _ in $(seq 1 "$tries"); do
    if "$@"; then return 0; fi
    sleep 0.25
  done
  return 1
}

query() { sqlite3 -readonly -cmd '.timeout 5000' "$db" "$1"; }

env TALLOWBROOK_DATA_DIR="$work/data" HOME="$work/home" XDG_DATA_HOME="$work/xdg-data" \
    XDG_CONFIG_HOME="$work/xdg-config" XDG_CACHE_HOME="$work/xdg-cache" \
    "$exe" >"$work/stdout" 2>"$work/stderr" &
pid=$!

find_window() { win=$(xdotool search --onlyvisible --name '^栖簿安 Tallowbrook$' 2>/dev/null | head -1); [ -n "$win" ]; }
wait_for 30 find_window || fail "the window did not appear within 30 s"

[ "$(xdotool getwindowname "$win")" = "栖簿安 Tallowbrook" ] || fail "wrong title: $(xdotool getwindowname "$win")"
eval "$(xdotool getwindowgeometry --shell "$win")"
[ "$WIDTH" = 1280 ] && [ "$HEIGHT" = 820 ] || fail "window is ${WIDTH}x${HEIGHT}, not 1280x820"
read -r sw sh < <(xdotool getdisplaygeometry)
[ "$X" = $(((sw - 1280) / 2)) ] && [ "$Y" = $(((sh - 820) / 2)) ] || fail "window at $X,$Y is not centred on ${sw}x${sh}"
hints=$(xprop -id "$win" WM_NORMAL_HINTS)
grep -q "program specified minimum size: 1180 by 700" <<<"$hints" || fail "minimum size hint missing: $hints"

# The class and the icon, by which docks and task switchers match the window with its entry.
desktop_id=cn.chenglan.Tallowbrook
wm_class=$(xprop -id "$win" WM_CLASS)
[ "$wm_class" = "WM_CLASS(STRING) = \"$desktop_id\", \"$desktop_id\"" ] || fail "wrong window class: $wm_class"
here=$(cd "$(dirname "$0")" && pwd)
if [ -n "${TB_SMOKE_ICON_THEME:-}" ]; then
  expected_icon=(--theme "$TB_SMOKE_ICON_THEME" "$desktop_id")
else
  expected_icon=(--file "$here/../../frontend/src/assets/chenglan-logo.png")
fi
icon_sizes=$(xprop -id "$win" -notype -len 100000000 -f _NET_WM_ICON 32c _NET_WM_ICON | python3 "$here/wm_icon.py" "${expected_icon[@]}" 2>&1) ||
  fail "$icon_sizes"

wait_for 20 test -f "$db" || fail "the start-up hook created no database in the data directory"
[ -d "$work/xdg-data/$(basename "$exe")" ] || fail "no web view profile folder in XDG_DATA_HOME"

# --- Reading the window's pixels -----------------------------------------------------------------
# runs FILE X: the pixel column X of a screenshot as runs "KIND TOP LENGTH", top to bottom, where
# KIND is W (pure white), B (the primary blue #1f6feb of buttons and the active menu entry), E (the
# pink #fdeeee of a form's red error box) or O.
runs() {
  convert "$1" -alpha off -crop "1x10000+$2+0" +repage -depth 8 txt:- | awk -F'[(),: ]+' '
    NR > 1 {
      y = $2; r = $3; g = $4; b = $5
      k = (r >= 254 && g >= 254 && b >= 254) ? "W" : ((r-31)^2 + (g-111)^2 + (b-235)^2 < 300 ? "B" : \
          ((r-253)^2 + (g-238)^2 + (b-238)^2 < 12 ? "E" : "O"))
      if (k != kind) { if (kind != "") print kind, top, y - top; kind = k; top = y }
      last = y
    }
    END { if (kind != "") print kind, top, last + 1 - top }'
}

# The first-administrator form, read down a column just inside the card's right edge, where no
# text reaches: the tip box, four input boxes (1px borders around 32px of white) and the blue
# submit button. Prints the rows of the four fields' centres and the button's centre.
form_column=$((WIDTH / 2 + 380))
form_rows() {
  runs "$1" "$form_column" | awk '
    { kind[NR] = $1; top[NR] = $2; len[NR] = $3 }
    END {
      for (i = NR; i > 0 && !(kind[i] == "B" && len[i] >= 30); i--) ;
      if (i == 0) exit 1
      button = top[i] + int(len[i] / 2)
      n = 0
      for (j = i - 1; j > 0; j--) {
        if (kind[j] == "W") continue
        if (kind[j] != "O" || len[j] > 3) break
        border[++n] = top[j]
      }
      if (n != 8) exit 1
      for (f = 8; f > 0; f -= 2) printf "%d ", (border[f] + border[f - 1]) / 2
      print button
    }'
}

# The main layout, read down a column of the sidebar left of the menu icons: a white header,
# then exactly one solid blue menu entry, the first one ("工作台"), which is the current route.
menu_column=16
dashboard_drawn() {
  runs "$1" "$menu_column" | awk '
    NR == 1 && !($1 == "W" && $3 >= 50) { exit 1 }
    $1 == "B" && $3 >= 30 { blue++; first = $2 }
    END { exit !(blue == 1 && first > 58 && first < 160) }'
}

# Pixel signature, to see that a frame no longer changes.
signature() { identify -format '%#' "$1"; }

# --- The first-administrator form ----------------------------------------------------------------
# The page starts with a loading line, asks the application for the start-up record and then
# draws the form; it is taken as drawn once it is found and two frames in a row are identical.
previous=""
form_ready() {
  import -window "$win" "$shot_login" 2>/dev/null || return 1
  fields=$(form_rows "$shot_login") || { previous=""; return 1; }
  local sig
  sig=$(signature "$shot_login")
  [ "$sig" = "$previous" ] && return 0
  previous=$sig
  return 1
}
wait_for 20 form_ready || fail "the first-administrator form (four fields and the create button) was not drawn within 20 s ($shot_login)"
[ "$(identify -format %k "$shot_login")" -gt 200 ] || fail "the login screen lacks its brand panel and logo ($shot_login)"
read -r y_user y_name y_pass y_confirm y_button <<<"$fields"
login_sig=$previous
[ "$(query 'SELECT count(*) FROM user')" = 0 ] || fail "the database has accounts before the form was used"

# --- A person fills it in --------------------------------------------------------------------------
admin_user=deskadmin
admin_name=林晓岚
admin_pass=Desk#2024pw
field_x=$((WIDTH / 2))
timeout 5 xdotool windowfocus --sync "$win" 2>/dev/null || true
fill() {
  xdotool mousemove --window "$win" "$field_x" "$1" click 1
  sleep 0.2
  xdotool type --delay 40 -- "$2"
}
fill "$y_user" "$admin_user"
fill "$y_name" "$admin_name"
fill "$y_pass" "$admin_pass"
fill "$y_confirm" "$admin_pass"
sleep 0.3
import -window "$win" "$shot_filled" 2>/dev/null || true
[ "$(query 'SELECT count(*) FROM user')" = 0 ] || fail "an account was created before the create button was pressed"
xdotool mousemove --window "$win" "$field_x" "$y_button" click 1

# The page creates the administrator, then logs in with the same credentials. A refusal shows up
# at once in the form's red error box.
shot_wait="$artifacts/desktop-smoke-waiting.png"
logged_in() {
  [ "$(query "SELECT count(*) FROM oper_log WHERE action = '登录成功'")" -ge 1 ] 2>/dev/null && return 0
  if import -window "$win" "$shot_wait" 2>/dev/null && runs "$shot_wait" "$form_column" | grep -Eq '^E [0-9]+ [1-9][0-9]+$'; then
    fail "the form shows a red error box instead of logging in ($shot_wait; typed form: $shot_filled)"
  fi
  return 1
}
if ! wait_for 20 logged_in; then
  accounts=$(query 'SELECT count(*) FROM user' 2>/dev/null || echo '?')
  fail "no log row 登录成功 within 20 s of pressing the create button ($accounts accounts; typed form: $shot_filled)"
fi
rm -f "$shot_wait"
row=$(query "SELECT username, name, role, status FROM user")
[ "$row" = "$admin_user|$admin_name|admin|启用" ] ||
  fail "the account row is '$row', not '$admin_user|$admin_name|admin|启用' (typed form: $shot_filled)"
[ "$(query "SELECT length(password_hash) > 20 AND password_hash <> '$admin_pass' FROM user")" = 1 ] ||
  fail "the password is not stored as a hash"
[ "$(query "SELECT last_login <> '' FROM user")" = 1 ] || fail "the account's last login time was not set"
log=$(query "SELECT user_name, role, action, target, source FROM oper_log WHERE action IN ('创建管理员账号', '登录成功') ORDER BY id")
expected="未登录||创建管理员账号|$admin_user|本地
$admin_name|管理员|登录成功|$admin_user|本地"
[ "$log" = "$expected" ] || fail "the log rows are
$log
not
$expected"

# --- The dashboard -------------------------------------------------------------------------------
previous=""
main_ready() {
  import -window "$win" "$shot_main" 2>/dev/null || return 1
  dashboard_drawn "$shot_main" || { previous=""; return 1; }
  local sig
  sig=$(signature "$shot_main")
  [ "$sig" = "$previous" ] && return 0
  previous=$sig
  return 1
}
wait_for 20 main_ready || fail "the main layout with 工作台 highlighted was not drawn within 20 s of the login ($shot_main)"
[ "$(signature "$shot_main")" != "$login_sig" ] || fail "the window still shows the login screen ($shot_main)"
! form_rows "$shot_main" >/dev/null || fail "the first-administrator form is still on screen ($shot_main)"

# --- Closing the window ends the program without asking, and the store closes cleanly ------------
"$closer" "$win"
for _ in $(seq 1 80); do kill -0 "$pid" 2>/dev/null || break; sleep 0.25; done
kill -0 "$pid" 2>/dev/null && fail "the process is still running 20 s after the window was closed"
rc=0
wait "$pid" || rc=$?
pid=""
[ "$rc" = 0 ] || fail "exit status $rc"
[ ! -e "$db-wal" ] || fail "the database was not closed (-wal left behind)"
[ "$(sqlite3 "$db" 'PRAGMA integrity_check')" = ok ] || fail "integrity check failed"
[ "$(sqlite3 "$db" "SELECT count(*) FROM user WHERE username = '$admin_user'")" = 1 ] ||
  fail "the account is missing after the program ended"
if grep -q '^Error:' "$work/stderr"; then fail "the program reported an error"; fi
echo "desktop smoke: ok (window ${WIDTH}x${HEIGHT} at $X,$Y, class $desktop_id, icons $icon_sizes; administrator $admin_user created through the form;" \
     "screenshots $shot_login, $shot_main)"
