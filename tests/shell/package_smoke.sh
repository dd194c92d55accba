#!/usr/bin/env bash
# The Debian package as an administrator and an office user meet it (run it under xvfb-run, as
# root or with sudo): lintian finds no error and no hardening tag, and every warning it gives is
# named in docs/packaging.md; the package holds the program, its desktop entry, icons, metadata,
# screenshot, manual pages (English and Chinese, each naming every option --help names) and
# documents, with a stripped binary whose symbols are in the -dbgsym package beside it; the
# desktop entry and the metadata pass their validators; apt-get installs it; the installed
# program answers --version, opens its window with the entry's class and the theme's icons (the
# desktop smoke test), keeps its data where --data-dir says; removing the package leaves that
# data alone.
# Usage: package_smoke.sh RELEASE-DIR TALLOWBROOK TB_X11_CLOSE [ARTIFACT-DIR]
set -euo pipefail
release=$1
built=$2
closer=$3
artifacts=${4:-$release/test-artifacts}
here=$(cd "$(dirname "$0")" && pwd)
decisions="$here/../../docs/packaging.md"
id=cn.chenglan.Tallowbrook
export LC_ALL=C.UTF-8

work=$(mktemp -d)
installed=""
fail() {
  echo "package test: FAIL: $*" >&2
  exit 1
}
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
apt() { $sudo env DEBIAN_FRONTEND=noninteractive apt-get -y -qq -o DPkg::Lock::Timeout=300 "$@"; }
cleanup() {
  if [ -n "$installed" ]; then apt remove --purge tallowbrook >/dev/null 2>&1 || true; fi
  for _ in 1 2 3 4 5; do rm -rf "$work" 2>/dev/null && break; sleep 0.5; done
}
trap cleanup EXIT
for tool in lintian desktop-file-validate appstreamcli dpkg-deb readelf file identify xmllint; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps)"
done
if dpkg-query -W -f='${Status}' tallowbrook 2>/dev/null | grep -q 'install ok installed'; then
  fail "tallowbrook is installed on this machine already; the test installs and removes it itself"
fi

version=$("$built" --version | awk 'NR == 1 { print $NF }')
deb="$release/tallowbrook_${version}_amd64.deb"
ddeb="$release/tallowbrook-dbgsym_${version}_amd64.ddeb"
[ -f "$deb" ] || fail "no package $deb (make package)"
[ -f "$ddeb" ] || fail "no debug symbols package $ddeb beside it"

# --- lintian: no error; every warning is one docs/packaging.md lists; no hardening tag ------------
lintian -I --no-tag-display-limit "$deb" >"$work/lintian" 2>&1 || true
grep -v '^running with root privileges' "$work/lintian" >"$work/lintian.tags" || true
if grep -q '^E:' "$work/lintian.tags"; then fail "lintian reports errors:
$(cat "$work/lintian.tags")"; fi
while read -r tag; do
  grep -q -- "\`$tag\`" "$decisions" || fail "lintian warns $tag, which docs/packaging.md does not list"
done < <(awk '$1 == "W:" { print $3 }' "$work/lintian.tags" | sort -u)
# The shipped binaries are hardened: not even an informational tag says otherwise.
if grep -q ' hardening-' "$work/lintian.tags"; then fail "lintian finds the binaries unhardened:
$(grep ' hardening-' "$work/lintian.tags")"; fi

# --- The control fields --------------------------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tallowbrook ] || fail "package name $(field Package)"
[ "$(field Version)" = "$version" ] || fail "version $(field Version), the program says $version"
[ "$(field Architecture)" = amd64 ] || fail "architecture $(field Architecture)"
[ "$(field Section)" = office ] || fail "section $(field Section)"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\ ]+@[^\>\ ]+\>$ ]] || fail "maintainer '$(field Maintainer)' is not 'Name <address>'"
depends=$(field Depends)
for d in "fonts-wqy-microhei | fonts-noto-cjk" libwebkit2gtk-4.1-0 libgtk-3-0 libsqlite3-0 libc6; do
  grep -qF -- "$d" <<<"$depends" || fail "Depends lacks $d: $depends"
done
[ "$(field Recommends)" = gstreamer1.0-plugins-good ] || fail "Recommends is '$(field Recommends)', not the camera source"
description=$(field Description)
[[ "$(head -1 <<<"$description")" =~ ^[a-z][A-Za-z\ -]+$ ]] || fail "the synopsis is not an English line: $(head -1 <<<"$description")"
grep -q '^ 栖簿安：' <<<"$description" || fail "the description has no Chinese line"

# --- The files ------------------------------------------------------------------------------------
dpkg-deb --contents "$deb" | awk '{ print $6 }' >"$work/contents"
expected=(./usr/bin/tallowbrook ./usr/lib/tallowbrook/tallowbrook-xls
          "./usr/share/applications/$id.desktop" "./usr/share/metainfo/$id.metainfo.xml"
          ./usr/share/tallowbrook/screenshots/dashboard.png ./usr/share/man/man1/tallowbrook.1.gz
          ./usr/share/man/zh_CN/man1/tallowbrook.1.gz
          ./usr/share/doc/tallowbrook/copyright ./usr/share/doc/tallowbrook/changelog.gz)
sizes=(16 32 48 64 128 256)
for s in "${sizes[@]}"; do expected+=("./usr/share/icons/hicolor/${s}x${s}/apps/$id.png"); done
for f in "${expected[@]}"; do grep -qxF -- "$f" "$work/contents" || fail "the package lacks $f"; done
[ "$(grep -cv '/$' "$work/contents")" = "${#expected[@]}" ] || fail "the package holds other files:
$(grep -v '/$' "$work/contents")"
# Nothing outside /usr: no configuration, and nothing in anyone's home.
! grep -v '^\./usr/' "$work/contents" | grep -qv '^\./$' || fail "files outside /usr"
dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -Eq 'preinst|postinst|prerm|postrm' &&
  fail "the package has maintainer scripts"

x="$work/x"
dpkg-deb -x "$deb" "$x"
for s in "${sizes[@]}"; do
  [ "$(identify -format '%w %h %m' "$x/usr/share/icons/hicolor/${s}x${s}/apps/$id.png")" = "$s $s PNG" ] ||
    fail "the ${s}x${s} icon is $(identify -format '%w %h %m' "$x/usr/share/icons/hicolor/${s}x${s}/apps/$id.png")"
done
for b in usr/bin/tallowbrook usr/lib/tallowbrook/tallowbrook-xls; do
  file -b "$x/$b" | grep -q ', stripped' || fail "/$b is not stripped: $(file -b "$x/$b")"
done
# Both manual pages, English and Chinese, name every option --help names.
for page in usr/share/man/man1/tallowbrook.1.gz usr/share/man/zh_CN/man1/tallowbrook.1.gz; do
  zcat "$x/$page" | sed 's/\\-/-/g' >"$work/manpage"
  grep -q '^\.TH TALLOWBROOK 1 ' "$work/manpage" || fail "/$page is not the program's manual page"
  while read -r option; do
    grep -qF -- "$option" "$work/manpage" || fail "/$page lacks $option, which --help lists"
  done < <("$built" --help | grep -oE -- '--[a-z][a-z-]+' | sort -u)
done
grep -q '^\.SH 选项' <(zcat "$x/usr/share/man/zh_CN/man1/tallowbrook.1.gz") || fail "the zh_CN manual page is not in Chinese"
build_id=$(readelf -n "$x/usr/bin/tallowbrook" | awk '/Build ID/ { print $3 }')
[ -n "$build_id" ] || fail "the binary has no build id"
debug="./usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug"
dpkg-deb --contents "$ddeb" | awk '{ print $6 }' | grep -qxF "$debug" || fail "the -dbgsym package lacks $debug"
dpkg-deb -x "$ddeb" "$work/dbg"
readelf -S "$work/dbg/$debug" 2>/dev/null | grep -q '\.debug_info' || fail "$debug holds no debug information"
[ "$(dpkg-deb -f "$ddeb" Depends)" = "tallowbrook (= $version)" ] || fail "the -dbgsym package depends on $(dpkg-deb -f "$ddeb" Depends)"

# --- Desktop entry and AppStream metadata ---------------------------------------------------------
entry="$x/usr/share/applications/$id.desktop"
desktop-file-validate "$entry" || fail "desktop-file-validate refuses $id.desktop"
for line in "Name=栖簿安" "Name[en]=Tallowbrook" "GenericName=固定资产管理" "Exec=tallowbrook" "Icon=$id" \
            "Categories=Office;Finance;" "StartupWMClass=$id" "Terminal=false"; do
  grep -qxF -- "$line" "$entry" || fail "the desktop entry lacks $line"
done
grep -q '^Comment=' "$entry" && grep -q '^Keywords=.*资产.*;asset;' "$entry" || fail "the desktop entry lacks its comment or keywords"
meta="$x/usr/share/metainfo/$id.metainfo.xml"
appstreamcli validate --no-net "$meta" >"$work/appstream" 2>&1 || fail "appstreamcli refuses the metadata:
$(cat "$work/appstream")"
[ "$(xmllint --xpath 'string(/component/id)' "$meta")" = "$id" ] || fail "metadata id"
[ "$(xmllint --xpath 'string(/component/releases/release[1]/@version)' "$meta")" = "$version" ] || fail "the newest release is not $version"
shot="$x/usr/share/tallowbrook/screenshots/dashboard.png"
[ "$(xmllint --xpath 'string(//screenshot[@type="default"]/image/@width)' "$meta") $(xmllint --xpath 'string(//screenshot[@type="default"]/image/@height)' "$meta")" = \
  "$(identify -format '%w %h' "$shot")" ] || fail "the screenshot's size in the metadata is not the shipped picture's"

# --- Installed ------------------------------------------------------------------------------------
installed=yes
apt install "$deb" >"$work/apt" 2>&1 || fail "apt-get install failed:
$(cat "$work/apt")"
[ "$(command -v tallowbrook)" = /usr/bin/tallowbrook ] || fail "tallowbrook is not on PATH as /usr/bin/tallowbrook"
[ "$(/usr/bin/tallowbrook --version)" = "tallowbrook (栖簿安 Tallowbrook) $version" ] ||
  fail "/usr/bin/tallowbrook --version says $(/usr/bin/tallowbrook --version)"
/usr/bin/tallowbrook --help | grep -q -- '--data-dir DIR' || fail "/usr/bin/tallowbrook --help"
# The .xls reading helper runs where the program looks for it, with the libraries it needs.
[ "$(/usr/lib/tallowbrook/tallowbrook-xls info "$here/../data/import-twin.xls" | head -c 1)" = S ] ||
  fail "/usr/lib/tallowbrook/tallowbrook-xls does not read an .xls workbook"

# The window of the installed program, with the theme's icons.
TB_SMOKE_ICON_THEME=/usr/share/icons/hicolor "$here/desktop_smoke.sh" /usr/bin/tallowbrook "$closer" "$artifacts/package" ||
  fail "the desktop smoke test of the installed program"

# A user's data, kept where --data-dir says.
data="$work/home/自己的数据"
mkdir -p "$work/home"
env -u XDG_CONFIG_HOME HOME="$work/home" TALLOWBROOK_DATA_DIR="" /usr/bin/tallowbrook --serve --port 0 --data-dir "$data" >"$work/serve" 2>&1 &
served=$!
for _ in $(seq 1 80); do [ -f "$data/tallowbrook.db" ] && grep -q '^Tallowbrook serving on' "$work/serve" && break; sleep 0.25; done
kill -TERM "$served"
wait "$served" || fail "browser mode ended with $?: $(cat "$work/serve")"
[ -f "$data/tallowbrook.db" ] || fail "no database in the --data-dir folder"
[ ! -e "$work/home/.config/Tallowbrook" ] || fail "the default data folder was used despite --data-dir"
sum=$(sha256sum "$data/tallowbrook.db")

# --- Removed: the program goes, the data stays ----------------------------------------------------
apt remove --purge tallowbrook >"$work/apt" 2>&1 || fail "apt-get remove failed:
$(cat "$work/apt")"
installed=""
! dpkg-query -W -f='${Status}' tallowbrook 2>/dev/null | grep -q 'install ok installed' || fail "still installed"
for f in "${expected[@]}"; do [ ! -e "${f#.}" ] || fail "${f#.} is still there after the removal"; done
[ "$(sha256sum "$data/tallowbrook.db")" = "$sum" ] || fail "the removal touched the user's database"
echo "package test: ok ($(basename "$deb"): lintian $(grep -c '^W:' "$work/lintian.tags" || true) warnings, no error;" \
     "installed, window and icons checked, removed; the data folder kept)"
