#!/usr/bin/env bash
# Checks a built .deb: its contents (dpkg-deb -c), its desktop entry (desktop-file-validate), its
# AppStream metadata, its icon pictures, and a start of the extracted program, offscreen, by a user
# who may not write beside the executable: its database must appear in that user's data folder.
# Usage: scripts/check-package.sh <package.deb>
set -euo pipefail

[ $# -eq 1 ] && [ -f "$1" ] || { echo "usage: $0 <package.deb>" >&2; exit 2; }
deb=$1
id=com.quorvi.retenciones
sizes=(16 24 32 48 64 128 256)
fail() { echo "package check: $*" >&2; exit 1; }

echo "== $deb"
dpkg-deb --info "$deb" | grep -E "^ (Package|Version|Architecture|Depends|Recommends):"
listing=$(dpkg-deb -c "$deb")
expected=(
  ./usr/bin/quorvi_retenciones
  "./usr/share/applications/$id.desktop"
  "./usr/share/metainfo/$id.metainfo.xml"
)
for s in "${sizes[@]}"; do expected+=("./usr/share/icons/hicolor/${s}x${s}/apps/$id.png"); done
for f in "${expected[@]}"; do
  grep -qE " $f\$" <<<"$listing" || fail "missing $f"
done
# The application alone: no tests, tools or data files.
if grep -qE "quorvi_(screenshots|make_icon)|test_|\.db\$" <<<"$listing"; then
  fail "unexpected files: $(grep -E "quorvi_(screenshots|make_icon)|test_|\.db\$" <<<"$listing")"
fi
echo "contents: ${#expected[@]} files as expected"

tmp=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
root=$tmp/root
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/$id.desktop"
echo "desktop entry: valid"
appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml" >/dev/null ||
  fail "AppStream metadata: $(appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml")"
echo "AppStream metadata: valid"
for s in "${sizes[@]}"; do
  file "$root/usr/share/icons/hicolor/${s}x${s}/apps/$id.png" | grep -q "PNG image data, $s x $s" ||
    fail "the ${s}x${s} icon is not a $s x $s PNG"
done
echo "icons: ${#sizes[@]} PNG sizes"

# The start: root may write anywhere, so root runs it as nobody; another user gets a read-only
# program folder, as an installed package has.
home=$tmp/home
mkdir -p "$home"
run=()
if [ "$(id -u)" -eq 0 ]; then
  chmod 755 "$tmp"
  chown nobody "$home"
  run=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
else
  chmod 555 "$root/usr/bin"
fi
data=$home/.local/share/Quorvi/quorvi-retenciones
env -i HOME="$home" PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 \
  "${run[@]}" "$root/usr/bin/quorvi_retenciones" >"$tmp/start.log" 2>&1 &
pid=$!
for _ in $(seq 1 60); do
  [ -s "$data/quorvi_retenciones.db" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.5
done
kill -0 "$pid" 2>/dev/null || fail "the program ended at start: $(cat "$tmp/start.log")"
[ -s "$data/quorvi_retenciones.db" ] || fail "no database in $data"
[ ! -e "$root/usr/bin/quorvi_retenciones.db" ] || fail "the database was written beside the executable"
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=
echo "start: running offscreen, data in ~/.local/share/Quorvi/quorvi-retenciones/quorvi_retenciones.db"
echo "package ok: $deb"
