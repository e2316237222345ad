#!/usr/bin/env bash
# install_tree.sh BUILD PREFIX
# Installs BUILD into PREFIX as `cmake --install BUILD --prefix PREFIX` does
# for a user, checks what a desktop needs of it with the freedesktop tools,
# and leaves PREFIX read-only for the installed runs that follow.
set -euo pipefail
build=$1
prefix=$2

if [ -e "$prefix" ]; then
  chmod -R u+w "$prefix"
  rm -rf "$prefix"
fi
cmake --install "$build" --prefix "$prefix" >/dev/null

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

cd "$prefix"
expected=(
  bin/norvale bin/norvale-tables bin/norvale-container bin/norvale-rtf2html
  share/norvale/Help.html share/norvale/Labels.mt
  "share/norvale/USA Media.mti" "share/norvale/Canada Media.mti"
  "share/norvale/My Contacts.mti" share/norvale/RemoveEmails.mti
  share/applications/norvale.desktop share/mime/packages/norvale.xml
  share/metainfo/com.example.brackwell.norvale.metainfo.xml
  share/icons/hicolor/scalable/apps/norvale.svg
  share/icons/hicolor/48x48/apps/norvale.png share/icons/hicolor/256x256/apps/norvale.png
)
for file in "${expected[@]}"; do
  [ -s "$file" ] || fail "missing or empty: $file"
done
for tool in bin/*; do
  [ -x "$tool" ] || fail "not executable: $tool"
done
# Only the program's own files: no libraries, headers or test programs.
unexpected=$(find . -mindepth 1 -maxdepth 1 ! -name bin ! -name share)
[ -z "$unexpected" ] || fail "unexpected in the prefix: $unexpected"
unexpected=$(find bin -type f ! -name 'norvale*')
[ -z "$unexpected" ] || fail "unexpected programs: $unexpected"
# The shipped tables hold no user's data: "My Contacts" and "RemoveEmails"
# are the empty ones.
for table in "My Contacts" RemoveEmails; do
  count=$(bin/norvale-tables dump "share/norvale/$table.mti" --csv | tail -n +2 | wc -l)
  [ "$count" -eq 0 ] || fail "the shipped \"$table\" holds $count records"
done
bin/norvale-tables check "share/norvale/USA Media.mti" >/dev/null || fail "USA Media fails its check"

# The validators print hints and warnings as well as errors: any is a fault.
out=$(desktop-file-validate share/applications/norvale.desktop 2>&1) && [ -z "$out" ] ||
  fail "desktop-file-validate: $out"
appstreamcli validate --no-net share/metainfo/com.example.brackwell.norvale.metainfo.xml \
  >"$scratch/appstream" 2>&1 || fail "appstreamcli validate: $(cat "$scratch/appstream")"
grep -qx 'MimeType=application/x-norvale-project;' share/applications/norvale.desktop ||
  fail "the desktop entry does not open project files"
grep -q '^Exec=norvale %[fFuU]$' share/applications/norvale.desktop ||
  fail "the desktop entry does not pass the file to open"

# The MIME database made from the installed type maps "*.nvp" to it.
cp -r share/mime "$scratch/mime"
update-mime-database "$scratch/mime" >/dev/null 2>&1 || fail "update-mime-database"
grep -q '^[0-9]*:application/x-norvale-project:\*\.nvp$' "$scratch/mime/globs2" ||
  fail "*.nvp is not a Norvale project in the MIME database"

for size in 48 256; do
  info=$(file -b "share/icons/hicolor/${size}x${size}/apps/norvale.png")
  case "$info" in
    "PNG image data, $size x $size,"*) ;;
    *) fail "${size} px icon: $info" ;;
  esac
done
xmllint --noout share/icons/hicolor/scalable/apps/norvale.svg || fail "the SVG icon is not XML"

[ "$failures" -eq 0 ] || exit 1
# Installed copies are read-only to their users.
chmod -R a-w "$prefix"
echo "installed into $prefix, read-only"
