#!/usr/bin/env bash
# package_test.sh BUILD OUT
# Makes the Debian package of BUILD with `cpack -G DEB` into OUT and checks
# its control fields and contents: the libraries the programs link, the
# plugins and dictionary they load, and the installed tree under /usr.
set -euo pipefail
build=$1
out=$2

rm -rf "$out"
mkdir -p "$out"
(cd "$out" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >cpack.log 2>&1) || {
  cat "$out/cpack.log" >&2
  exit 1
}
shopt -s nullglob
debs=("$out"/norvale_*.deb)
[ ${#debs[@]} -eq 1 ] || { echo "FAIL: expected one norvale_*.deb in $out" >&2; exit 1; }
deb=${debs[0]}

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

[ "$(dpkg-deb -f "$deb" Package)" = norvale ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 \
  libqt6printsupport6 libhunspell- qt6-qpa-plugins hunspell-en-us; do
  case ", $depends" in
    *", $needed"*) ;;
    *) fail "Depends lacks $needed: $depends" ;;
  esac
done

dpkg-deb -c "$deb" | awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }' >"$out/contents"
for file in ./usr/bin/norvale ./usr/bin/norvale-tables "./usr/share/norvale/USA Media.mti" \
  ./usr/share/norvale/Labels.mt ./usr/share/norvale/Help.html \
  ./usr/share/applications/norvale.desktop ./usr/share/mime/packages/norvale.xml \
  ./usr/share/metainfo/com.example.brackwell.norvale.metainfo.xml \
  ./usr/share/icons/hicolor/scalable/apps/norvale.svg \
  ./usr/share/icons/hicolor/48x48/apps/norvale.png \
  ./usr/share/icons/hicolor/256x256/apps/norvale.png; do
  grep -qxF "$file" "$out/contents" || fail "the package lacks $file"
done
if grep -v -e '^\./usr/' -e '^\./$' "$out/contents"; then fail "files outside /usr"; fi

dpkg-deb -x "$deb" "$out/root"
file -b "$out/root/usr/bin/norvale" | grep -q ', stripped' || fail "the program is not stripped"

[ "$failures" -eq 0 ] || exit 1
echo "$(basename "$deb"): $(du -h "$deb" | cut -f1) packed," \
  "$(dpkg-deb -f "$deb" Installed-Size) KiB installed"
echo "Depends: $depends"
echo "Recommends: $(dpkg-deb -f "$deb" Recommends)"
rm -rf "$out/root" "$out/_CPack_Packages"
