#!/usr/bin/env bash
# Checks what `cmake --install` puts on a system, from a configured and built folder:
#   scripts/test-install.sh [BUILD_DIR]        (default: build)
# Installs into a temporary prefix and checks every file is there; validates the desktop
# entry, the AppStream metadata and the MIME package with their own tools; asks the
# shared-mime-info database which type a real image file made by pelidor-cli has; renders the
# manual pages with man --warnings; loads the bash completion. Then builds the Debian package
# and, as root, installs it with dpkg, runs the installed pelidor-cli and removes it again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
id=io.github.pelidor.Pelidor

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
fail() { echo "test-install.sh: $*" >&2; exit 1; }
step() { echo "== $*"; }

step "cmake --install into a temporary prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
share="$prefix/share"
files=(
  bin/pelidor bin/pelidor-cli
  "share/applications/$id.desktop"
  "share/mime/packages/$id.xml"
  "share/metainfo/$id.metainfo.xml"
  "share/icons/hicolor/scalable/apps/$id.svg"
  share/man/man1/pelidor.1.gz share/man/man1/pelidor-cli.1.gz
  share/bash-completion/completions/pelidor-cli
  share/zsh/vendor-completions/_pelidor-cli
  share/fish/vendor_completions.d/pelidor-cli.fish
  share/doc/pelidor/README.md share/doc/pelidor/copyright
  share/doc/pelidor/examples/70-pelidor-usb-floppy.rules
)
for size in 16 22 24 32 48 64 128 256; do
  files+=("share/icons/hicolor/${size}x${size}/apps/$id.png")
done
for f in "${files[@]}"; do
  [ -s "$prefix/$f" ] || fail "missing after install: $f"
done
for size in 16 22 24 32 48 64 128 256; do
  got=$(file -b "$share/icons/hicolor/${size}x${size}/apps/$id.png")
  [[ $got == "PNG image data, $size x $size,"* ]] || fail "icon ${size}x$size is: $got"
done
xmllint --noout "$share/icons/hicolor/scalable/apps/$id.svg"
[ -x "$prefix/bin/pelidor" ] && [ -x "$prefix/bin/pelidor-cli" ] || fail "binaries not executable"
echo "${#files[@]} files in place"

step "desktop entry, AppStream metadata, MIME package"
desktop-file-validate "$share/applications/$id.desktop"
grep -qx "Icon=$id" "$share/applications/$id.desktop" || fail "desktop entry: Icon is not $id"
grep -qx "Exec=pelidor %f" "$share/applications/$id.desktop" || fail "desktop entry: Exec"
grep -qx "MimeType=application/x-pelidor-image;" "$share/applications/$id.desktop" ||
  fail "desktop entry: MimeType"
appstreamcli validate --no-net "$share/metainfo/$id.metainfo.xml"
version=$("$prefix/bin/pelidor-cli" --version | awk '{print $2}')
metainfo_version=$(xmllint --xpath 'string(/component/releases/release[1]/@version)' \
  "$share/metainfo/$id.metainfo.xml")
[ "$metainfo_version" = "$version" ] ||
  fail "the newest release in the metainfo is $metainfo_version, the program is $version"
[ "$(xmllint --xpath 'string(/component/id)' "$share/metainfo/$id.metainfo.xml")" = "$id" ] ||
  fail "the metainfo's id is not $id"
xmllint --noout "$share/mime/packages/$id.xml"

step "the MIME type of an image file made by pelidor-cli"
update-mime-database "$share/mime" 2>/dev/null
mkfs.fat -C "$work/raw.img" 1440 >/dev/null
"$prefix/bin/pelidor-cli" convert "$work/raw.img" "$work/disk.pld"
cp "$work/disk.pld" "$work/disk-without-extension"
# A file that only looks like one: the media name followed by a blank, not a zero byte.
{ printf '\x40\x0b\x01\x01%s \x00\x00' "1.44MB 3.5 Disk"; head -c 1000 /dev/zero; } >"$work/not-an-image"
mime_of() {
  XDG_DATA_DIRS="$share:/usr/share" XDG_CURRENT_DESKTOP=GNOME xdg-mime query filetype "$1"
}
for f in disk.pld disk-without-extension; do   # by its name, and by its contents alone
  got=$(mime_of "$work/$f")
  [ "$got" = application/x-pelidor-image ] || fail "$f is $got, not application/x-pelidor-image"
  echo "$f: $got"
done
got=$(mime_of "$work/not-an-image")
[ "$got" != application/x-pelidor-image ] || fail "not-an-image was taken for an image"

step "manual pages"
for page in pelidor pelidor-cli; do
  warnings=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l \
    "$share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man --warnings $page.1: $warnings"
done
for page in pelidor pelidor-cli; do
  # gzip -n: no name and no time in the header, so a rebuild gives the same bytes.
  stamp=$(od -An -tx1 -j4 -N4 "$share/man/man1/$page.1.gz" | tr -d ' \n')
  [ "$stamp" = 00000000 ] || fail "$page.1.gz holds a time stamp ($stamp)"
done
MANPATH="$share/man" man -w pelidor-cli >/dev/null || fail "man does not find pelidor-cli in $share/man"

step "bash completion"
[ -f /usr/share/bash-completion/bash_completion ] || fail "bash-completion is not installed"
out=$(bash --norc --noprofile -c '
  set -e
  source /usr/share/bash-completion/bash_completion
  source "$1"
  complete -p pelidor-cli
  COMP_WORDS=(pelidor-cli "")
  COMP_CWORD=1 COMP_LINE="pelidor-cli " COMP_POINT=12
  _pelidor_cli pelidor-cli "" pelidor-cli
  printf "%s\n" "${COMPREPLY[@]}"' bash "$share/bash-completion/completions/pelidor-cli" 2>&1)
grep -qx "complete -F _pelidor_cli pelidor-cli" <<<"$out" || fail "bash completion: $out"
grep -qx info <<<"$out" && grep -qx restore <<<"$out" || fail "bash completion offers: $out"

step "Debian package"
(cd "$build" && cpack -G DEB -B "$work/package" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
deb=$(ls "$work"/package/pelidor_"$version"_*.deb)
fields=$(dpkg-deb --field "$deb")
dpkg-deb --field "$deb" Package Version Section Maintainer Depends
grep -q '^Depends: .*libqt6widgets6' <<<"$fields" || fail "the package does not depend on Qt Widgets"
grep -q '^Depends: .*libc6' <<<"$fields" || fail "the package does not depend on libc6"
# Loaded on the first checksum, not linked: dpkg-shlibdeps cannot see them.
grep -q '^Depends: .*libnettle' <<<"$fields" && grep -q '^Depends: .*zlib1g' <<<"$fields" ||
  fail "the package does not depend on Nettle and zlib, which info --hash loads"
! grep -qiE '^(Recommends|Depends):.*(mtools|dosfstools)' <<<"$fields" ||
  fail "the package asks for mtools or dosfstools"
control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v '^$' | sort | tr '\n' ' ')
[ "$control" = "control md5sums " ] || fail "the package has maintainer scripts: $control"
contents=$(dpkg-deb --contents "$deb")
for f in "${files[@]}"; do
  grep -q " \./usr/$f\$" <<<"$contents" || fail "the package lacks /usr/$f"
done
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: installing the package needs root"
elif dpkg-query -W -f='${Status}' pelidor 2>/dev/null | grep -q "install ok installed"; then
  echo "SKIP: a pelidor package is installed already; not replacing it"
else
  DEBIAN_FRONTEND=noninteractive dpkg -i "$deb" >/dev/null || {
    dpkg -r pelidor >/dev/null 2>&1 || true
    fail "dpkg -i failed (are the Depends installed?)"
  }
  set +e
  installed_version=$(/usr/bin/pelidor-cli --version)
  info=$(/usr/bin/pelidor-cli info "$work/disk.pld" --hash)
  set -e
  dpkg -r pelidor >/dev/null
  [ "$installed_version" = "pelidor-cli $version" ] || fail "/usr/bin/pelidor-cli --version: $installed_version"
  grep -qx "media: 1.44MB 3.5 Disk" <<<"$info" && grep -qx "valid: yes" <<<"$info" ||
    fail "/usr/bin/pelidor-cli info: $info"
  grep -qE "^sha256: [0-9a-f]{64}$" <<<"$info" || fail "/usr/bin/pelidor-cli info --hash: $info"
  [ ! -e /usr/bin/pelidor-cli ] || fail "dpkg -r left /usr/bin/pelidor-cli behind"
  echo "dpkg -i, pelidor-cli --version and info, dpkg -r: done"
fi
echo "test-install.sh: everything installed is in place and valid"
