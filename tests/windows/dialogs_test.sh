#!/usr/bin/env bash
# The Windows shell's file dialogs under Wine in a virtual X display, answered with typed keys
# (XTEST: Wine ignores keys sent to a window by id). Cross-builds tests/windows/dialogs_test.cpp
# with the files it tests, then checks each answer. Exit 0 when every case passes.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$top/build/windows/dialogs-test
# A prefix of its own: its server has to start under this run's X display (below), which would
# not do for the shared prefix's warm server that other programs use.
export WINEPREFIX=$work/prefix
export LANG=C.UTF-8 LC_ALL=C.UTF-8
wine=$top/scripts/wine-run
server=/usr/lib/wine/wineserver64

if [ -z "${TB_DIALOGS_UNDER_X:-}" ]; then
  mkdir -p "$work/include"
  # Headers the shell's interface reaches (declarations only; nothing of them is linked).
  ln -sfn /usr/include/nlohmann "$work/include/nlohmann"
  ln -sfn /usr/include/sqlite3.h "$work/include/sqlite3.h"
  x86_64-w64-mingw32-g++-posix -std=c++20 -O1 -Wall -Wextra -Werror -I"$top" -I"$top/internal" \
    -idirafter "$work/include" -o "$work/dialogs_test.exe" \
    "$top/tests/windows/dialogs_test.cpp" "$top/shell/windows/dialogs.cpp" "$top/shell/windows/text.cpp" \
    "$top/shell/file_names.cpp" "$top/internal/base/extension.cpp" "$top/internal/base/text.cpp" \
    "$top/internal/base/utf8.cpp" "$top/internal/base/error.cpp" \
    -static -static-libgcc -static-libstdc++ -lole32 -lshell32 -luuid -luser32
  # The Wine server has to start under the X display for the dialogs to show.
  mkdir -p "$WINEPREFIX"
  "$server" -k 2>/dev/null || true
  "$server" -w 2>/dev/null || true
  TB_DIALOGS_UNDER_X=1 exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi

# The server lives as long as this display; a case that hangs fails after its time limit.
trap '"$server" -k 2>/dev/null || true' EXIT
limit=60
files=$work/files
rm -rf "$files" && mkdir -p "$files"
winfiles="Z:${files//\//\\}"
: >"$files/台账.xlsx"
: >"$files/旧表.xls.xlsx"
failed=0

# run MODE TITLE KEYS... : starts the program, waits for the dialog titled TITLE, then for each
# KEYS argument types it ("key:NAME" presses a key, "next" waits for the next window of that
# title), and leaves the program's output in $out.
run() {
  local mode=$1 title=$2
  shift 2
  timeout $limit "$wine" "$work/dialogs_test.exe" "$mode" >"$work/out.txt" 2>/dev/null </dev/null &
  local pid=$!
  local shown
  shown=$(timeout $limit xdotool search --sync --name "^$title\$" | head -1)
  for k in "$@"; do
    case $k in
      next) # the next window of that title: the question after the dialog
        local w=$shown
        while [ "$w" = "$shown" ]; do w=$(timeout $limit xdotool search --sync --name "^$title\$" | tail -1); done
        shown=$w ;;
      key:*) xdotool key --delay 50 "${k#key:}" ;;
      *) xdotool type --delay 20 "$k" ;;
    esac
  done
  wait "$pid" || true
  out=$(tr -d '\r' <"$work/out.txt")
}

check() {
  local name=$1 want=$2
  if [ "$out" = "$want" ]; then
    echo "ok   $name"
  else
    echo "FAIL $name: got '$out', want '$want'"
    failed=1
  fi
}

start=$(date +%s.%N)
# Home, Shift+End select the proposed name in the name field, so typing replaces it.
run save "保存 Excel 文件" key:Home key:shift+End "$winfiles\\盘点表" key:Return
check "save: typed name gets .xlsx, Chinese kept" "path=[$winfiles\\盘点表.xlsx]"

# Not run here: a name already ending in .XLSX kept as chosen. Wine's dialog adds ".xlsx" to
# "Book.XLSX" itself (it compares the filter's extension in one letter case); Windows' does not,
# and the step after the dialog keeps such a name (base::withExtension).
echo "skip save: .XLSX in another case is kept (Wine's dialog appends .xlsx itself)"

# An existing file: the dialog's own question, answered No (back in the dialog) or Yes.
run save "保存 Excel 文件" key:Home key:shift+End "$winfiles\\旧表.xls.xlsx" key:Return next key:alt+n \
  key:Escape
check "save: an existing file is kept when replacing is refused" "path=[]"

run save "保存 Excel 文件" key:Home key:shift+End "$winfiles\\旧表.xls.xlsx" key:Return next key:alt+y
check "save: an existing file replaced when confirmed" "path=[$winfiles\\旧表.xls.xlsx]"

# The proposed Chinese name accepted as it stands, in the folder typed after it is chosen.
run save "保存 Excel 文件" key:Home "$winfiles\\" key:Return
check "save: the proposed Chinese name" "path=[$winfiles\\资产清单_20270105.xlsx]"

run save "保存 Excel 文件" key:Escape
check "save: Escape cancels with a blank path" "path=[]"

run open "选择 Excel 文件" "$winfiles\\台账.xlsx" key:Return
check "open: the chosen workbook" "path=[$winfiles\\台账.xlsx]"

run open "选择 Excel 文件" key:Escape
check "open: Escape cancels with a blank path" "path=[]"

timeout $limit "$wine" "$work/dialogs_test.exe" close >"$work/out.txt" 2>/dev/null </dev/null || true
out=$(tr -d '\r' <"$work/out.txt")
check "closeAll cancels the open dialog and every later one" "$(printf 'path=[]\npath=[]')"

timeout $limit "$wine" "$work/dialogs_test.exe" owned >"$work/out.txt" 2>/dev/null </dev/null || true
out=$(tr -d '\r' <"$work/out.txt")
check "a dialog given an owner window is modal to it" "$(printf 'path=[]\nowner=[modal]')"

echo "time: $(echo "$(date +%s.%N) - $start" | bc) s"
exit $failed
