#!/usr/bin/env bash
# The Windows installer under Wine, made from stand-ins carrying the real programs' resources
# (tests/windows/installer): the resources read back, a silent install for the current user
# (files, the Start-menu and desktop shortcuts, the entry in Settings → Apps), the program
# started from its shortcut's target, an upgrade refused while the program runs and done once
# it is closed, an uninstall refused while it runs, a silent uninstall; then for all users
# (/ALLUSERS) and into a folder of a Chinese name (/D=). The data folder (%APPDATA%\Tallowbrook)
# survives all of it.
# Works in build/windows/installer-test with a Wine prefix of its own, made afresh each run.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$top/build/windows/installer-test
inspect=$top/tests/windows/installer/inspect.py
started=$(date +%s%N)
elapsed() { echo "$(( ($(date +%s%N) - started) / 1000000 )) ms"; }
step() { echo "== $* ($(elapsed))"; }
fail() { echo "installer_test: FAILED: $*" >&2; exit 1; }
# expect NAME WANTED GOT
expect() { [ "$2" = "$3" ] || fail "$1: wanted '$2', got '$3'"; }
# field NAME < name=value lines
field() { sed -n "s/^$1=//p"; }

version=$(sed -n 's/^project(tallowbrook VERSION \([0-9.]*\) .*/\1/p' "$top/CMakeLists.txt")
[ -n "$version" ] || fail "no version in CMakeLists.txt"
old=0.0.1

step "build the stand-ins and installers ($old, $version)"
for v in old new; do
  args=()
  [ $v = old ] && args=(-DTB_STANDIN_VERSION=$old)
  cmake -S "$top/tests/windows/installer" -B "$work/$v" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" "${args[@]}" >/dev/null
  cmake --build "$work/$v" -j 3 >/dev/null
done
old_installer="$work/old/release/栖簿安-$old-安装程序.exe"
new_installer="$work/new/release/栖簿安-$version-安装程序.exe"
[ -f "$old_installer" ] && [ -f "$new_installer" ] || fail "no installer at $new_installer"

step "resources of both programs"
manifest_sha=$(sha256sum "$top/packaging/windows/tallowbrook.manifest" | cut -d' ' -f1)
for exe in tallowbrook.exe tallowbrook-xls.exe; do
  res=$(python3 "$inspect" resources "$work/new/$exe")
  expect "$exe manifest" "$manifest_sha" "$(field manifest-sha256 <<<"$res")"
  expect "$exe icon" "256x32 64x32 48x32 32x32 24x32 16x32" "$(field icon <<<"$res")"
  expect "$exe file version" "$version.0" "$(field fileversion <<<"$res")"
  expect "$exe product version" "$version.0" "$(field productversion <<<"$res")"
  headers=$(x86_64-w64-mingw32-objdump -p "$work/new/$exe")
  [[ $headers == *"(Windows GUI)"* ]] || fail "$exe is not a GUI program"
done

res=$(python3 "$inspect" resources "$new_installer")
expect "installer's version" "$version.0" "$(field productversion <<<"$res")"
expect "installer's icon" "256x32 64x32 48x32 32x32 24x32 16x32" "$(field icon <<<"$res")"

step "a fresh Wine prefix"
wineserver=/usr/lib/wine/wineserver64
export WINEPREFIX=$work/prefix HOME=$work/home WINEDEBUG=-all LANG=C.UTF-8 LC_ALL=C.UTF-8
# No Mono or Gecko dialogs, and no menu entries or desktop files for the shortcuts on the Linux
# side; HOME inside the work folder, since Wine links the prefix's desktop to it.
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml="
wine=/usr/lib/wine/wine64
[ -d "$WINEPREFIX" ] && { "$wineserver" -k 2>/dev/null || true; }
rm -rf "$WINEPREFIX" "$HOME"
mkdir -p "$HOME"
trap '"$wineserver" -k 2>/dev/null || true' EXIT
"$wine" wineboot --init </dev/null >/dev/null 2>&1
user=$(id -un)
users=$WINEPREFIX/drive_c/users/$user
# mode current|all|chinese: where an install for the current user, for all users, or for the
# current user into a folder of a Chinese name (/D=) puts things
mode() {
  target_ansi_only=0
  start_menu_lnk="$users/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/栖簿安.lnk"
  desktop_lnk="$users/Desktop/栖簿安.lnk"
  key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tallowbrook'
  case $1 in
    current)
      instdir=$users/AppData/Local/Programs/Tallowbrook
      instdir_win="C:\\users\\$user\\AppData\\Local\\Programs\\Tallowbrook" ;;
    chinese)
      # Wine (here code page 1252) writes a shell link's target only in the ANSI code page, so
      # this folder reads back from the link as "C:\????\???"; Windows keeps it in Unicode. The
      # link's working folder and icon are Unicode strings: the target is judged by them.
      target_ansi_only=1
      instdir=$WINEPREFIX/drive_c/办公软件/栖簿安
      instdir_win='C:\办公软件\栖簿安' ;;
    all)
      instdir="$WINEPREFIX/drive_c/Program Files/Tallowbrook"
      instdir_win='C:\Program Files\Tallowbrook'
      start_menu_lnk="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/栖簿安.lnk"
      desktop_lnk="$WINEPREFIX/drive_c/users/Public/Desktop/栖簿安.lnk"
      key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tallowbrook' ;;
  esac
}
data=$users/AppData/Roaming/Tallowbrook
report=$users/report.txt
report_win="C:\\users\\$user\\report.txt"

# The data a clerk has: the store, a picture with a Chinese name, a backup.
mkdir -p "$data/pictures" "$data/backups"
printf 'SQLite format 3\0 planted' >"$data/tallowbrook.db"
printf 'picture' >"$data/pictures/资产照片-0001.jpg"
printf 'backup' >"$data/backups/栖簿安备份-2026-12-31.zip"
data_sums() { (cd "$data" && find . -type f -print0 | sort -z | xargs -0 sha256sum); }
data_before=$(data_sums)

mode current

# installed VERSION TREE: the files, shortcuts and entry of an install of VERSION
installed() {
  for f in tallowbrook.exe tallowbrook-xls.exe uninstall.exe; do
    [ -f "$instdir/$f" ] || fail "$f is not installed in $instdir"
  done
  cmp -s "$instdir/tallowbrook.exe" "$work/$2/tallowbrook.exe" || fail "tallowbrook.exe is not the $1 one"
  [ -f "$start_menu_lnk" ] || fail "no Start-menu shortcut 栖簿安.lnk"
  lnk=$(python3 "$inspect" shortcut "$start_menu_lnk")
  expect "shortcut target" "$instdir_win\\tallowbrook.exe" "$(shortcut_target "$start_menu_lnk")"
  expect "shortcut icon" "$instdir_win\\tallowbrook.exe,0" "$(field icon <<<"$lnk")"
  expect "shortcut folder" "$instdir_win" "$(field workdir <<<"$lnk")"
  "$wine" reg export "$key" "$work/key.reg" /y >/dev/null || fail "no entry $key"
  reg=$(python3 "$inspect" registry "$work/key.reg")
  expect DisplayName "栖簿安" "$(field DisplayName <<<"$reg")"
  expect DisplayVersion "$1" "$(field DisplayVersion <<<"$reg")"
  expect Publisher "Chenglan Software (澄岚软件)" "$(field Publisher <<<"$reg")"
  expect DisplayIcon "$instdir_win\\tallowbrook.exe,0" "$(field DisplayIcon <<<"$reg")"
  expect InstallLocation "$instdir_win" "$(field InstallLocation <<<"$reg")"
  expect UninstallString "\"$instdir_win\\uninstall.exe\"" "$(field UninstallString <<<"$reg")"
  expect QuietUninstallString "\"$instdir_win\\uninstall.exe\" /S" "$(field QuietUninstallString <<<"$reg")"
  expect NoModify 1 "$(field NoModify <<<"$reg")"
  expect NoRepair 1 "$(field NoRepair <<<"$reg")"
  kb=$(( ($(du -cb "$instdir"/* | tail -1 | cut -f1) + 1023) / 1024 ))
  size=$(field EstimatedSize <<<"$reg")
  [ $(( size - kb )) -ge -4 ] && [ $(( size - kb )) -le 4 ] || fail "EstimatedSize $size KB, the files take $kb KB"
  [ "$(data_sums)" = "$data_before" ] || fail "the data folder changed"
}

# shortcut_target LNK: the program a shortcut starts
shortcut_target() {
  if [ $target_ansi_only = 1 ]; then
    echo "$(python3 "$inspect" shortcut "$1" | field workdir)\\tallowbrook.exe"
  else
    python3 "$inspect" shortcut "$1" | field target
  fi
}

# started VERSION: the program started from the Start-menu shortcut's target, as Explorer does
started() {
  rm -f "$report"
  target=$(shortcut_target "$start_menu_lnk")
  TB_STANDIN_REPORT=$report_win "$wine" "$target" || fail "the installed program failed"
  expect "running program" "$target" "$(field exe <"$report")"
  expect "its version" "$1" "$(field version <"$report")"
  expect "its product name" "栖簿安 Tallowbrook" "$(field product <"$report")"
  expect "its company" "Chenglan Software (澄岚软件)" "$(field company <"$report")"
  expect "its description" "栖簿安 固定资产管理" "$(field description <"$report")"
  expect "its code page (manifest)" 65001 "$(field acp <"$report")"
  expect "its DPI awareness (manifest: per monitor)" 2 "$(field dpi <"$report")"
  expect "its icons" 1 "$(field icons <"$report")"
  field comctl <"$report" | grep -q 'common-controls_6595b64144ccf1df_6\.' || fail "not common controls 6: $(field comctl <"$report")"
}

step "silent install of $old for the current user"
"$wine" "$old_installer" /S || fail "the installer of $old answered $?"
installed $old old
[ -f "$desktop_lnk" ] || fail "no desktop shortcut 栖簿安.lnk"
expect "desktop shortcut target" "$instdir_win\\tallowbrook.exe" "$(shortcut_target "$desktop_lnk")"
started $old

# while_running COMMAND…: COMMAND's exit status while the installed program runs, holding its
# files open
while_running() {
  rm -f "$report"
  TB_STANDIN_REPORT=$report_win TB_STANDIN_HOLD=1 "$wine" "$instdir_win\\tallowbrook.exe" &
  local running=$! rc=0
  for _ in $(seq 200); do [ -s "$report" ] && break; sleep 0.05; done
  [ -s "$report" ] || fail "the held program did not start"
  "$@" || rc=$?
  kill $running
  wait $running 2>/dev/null || true
  return $rc
}

step "upgrade to $version while $old runs: refused, nothing changed"
rc=0
while_running "$wine" "$new_installer" /S || rc=$?
expect "installer's answer while the program runs" 2 $rc
installed $old old

step "silent upgrade to $version, the user's choice of no desktop shortcut kept"
rm "$desktop_lnk"
"$wine" "$new_installer" /S || fail "the installer of $version answered $?"
installed "$version" new
[ ! -e "$desktop_lnk" ] || fail "the upgrade put back the desktop shortcut the user had removed"
started "$version"

# uninstalled: the silent uninstall of the entry's QuietUninstallString leaves only the data
uninstalled() {
  quiet=$(python3 "$inspect" registry "$work/key.reg" | field QuietUninstallString)
  expect "quiet uninstall" "\"$instdir_win\\uninstall.exe\" /S" "$quiet"
  "$wine" "$instdir_win\\uninstall.exe" /S
  # The uninstaller runs on from a copy in the temporary folder: wait for every Windows process.
  "$wineserver" -w
  [ ! -e "$instdir" ] || fail "left in $instdir: $(ls -A "$instdir")"
  [ ! -e "$start_menu_lnk" ] || fail "the Start-menu shortcut is left"
  [ ! -e "$desktop_lnk" ] || fail "the desktop shortcut is left"
  if "$wine" reg query "$key" >/dev/null 2>&1; then fail "the entry $key is left"; fi
  [ "$(data_sums)" = "$data_before" ] || fail "the data folder changed"
}

step "uninstall while $version runs: refused, nothing removed"
rc=0
# _?= runs the uninstaller in place, so that its answer is seen.
while_running "$wine" "$instdir_win\\uninstall.exe" /S "_?=$instdir_win" || rc=$?
expect "uninstaller's answer while the program runs" 2 $rc
installed "$version" new

step "silent uninstall"
uninstalled

mode all
step "silent install of $old for all users (/ALLUSERS; Wine's user is an administrator)"
"$wine" "$old_installer" /ALLUSERS /S || fail "the installer of $old answered $?"
installed $old old
[ -f "$desktop_lnk" ] || fail "no desktop shortcut 栖簿安.lnk for all users"
started $old

step "silent upgrade to $version: an administrator's upgrade stays an install for all users"
"$wine" "$new_installer" /S || fail "the installer of $version answered $?"
installed "$version" new
[ -f "$desktop_lnk" ] || fail "the upgrade lost the desktop shortcut"
started "$version"

step "silent uninstall for all users"
uninstalled

mode chinese
step "silent install of $version into a folder of a Chinese name (/D=$instdir_win)"
# Another program's file in the folder above: the uninstall leaves that folder alone.
mkdir -p "$(dirname "$instdir")"
printf 'other' >"$(dirname "$instdir")/其他程序.txt"
"$wine" "$new_installer" /S "/D=$instdir_win" || fail "the installer of $version answered $?"
installed "$version" new
started "$version"

step "silent uninstall from the folder of a Chinese name"
uninstalled
[ -f "$(dirname "$instdir")/其他程序.txt" ] || fail "the uninstall touched the folder above the install folder"

step "passed"
