#!/usr/bin/env bash
# Builds the Debian package from a build tree, unpacks it into a scratch root and checks what a
# desktop needs: the files, the launcher's working directory, the desktop entry, the AppStream
# metadata and the runtime dependencies.
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/out/tallyglass_*.deb)
[[ $(basename "$deb") == tallyglass_0.5.4_*.deb ]] || fail "package name $(basename "$deb")"

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libwebkit2gtk-4.1-0 libgtk-3-0 libsqlite3-0 libxlsxwriter4 libc6; do
  [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done
# The page's font has no Hangul: without a CJK font Korean would be empty boxes.
recommends=$(dpkg-deb -f "$deb" Recommends)
[[ $recommends == *fonts-noto-cjk* ]] || fail "Recommends lacks fonts-noto-cjk: $recommends"

root="$work/root"
dpkg-deb -x "$deb" "$root"
app=com.quillor.Tallyglass
for f in usr/bin/tallyglass usr/lib/tallyglass/tallyglass usr/bin/tallyglass-cli \
         usr/lib/tallyglass/tallyglass-cli; do
  [ -x "$root/$f" ] || fail "$f missing or not executable"
done
for f in usr/share/applications/$app.desktop usr/share/metainfo/$app.metainfo.xml \
         usr/share/icons/hicolor/scalable/apps/$app.svg; do
  [ -s "$root/$f" ] || fail "$f missing"
done
for size in 16 24 32 48 64 128 256 512; do
  png="$root/usr/share/icons/hicolor/${size}x${size}/apps/$app.png"
  [ -s "$png" ] || fail "icon ${size}x${size} missing"
  [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$png is not a PNG"
done

# Hints too: an entry in two main categories shows twice in some menus.
remarks=$(desktop-file-validate "$root/usr/share/applications/$app.desktop" 2>&1) \
  || fail "desktop entry: $remarks"
[ -z "$remarks" ] || fail "desktop entry: $remarks"
grep -qx 'Name=Tallyglass' "$root/usr/share/applications/$app.desktop" || fail "desktop Name"
grep -qx 'Comment=A tool for storing and analyzing GFL2 gacha records' \
  "$root/usr/share/applications/$app.desktop" || fail "desktop Comment"
appstreamcli validate --no-net --explain "$root/usr/share/metainfo/$app.metainfo.xml" || fail "metainfo"
grep -q 'release version="0.5.4"' "$root/usr/share/metainfo/$app.metainfo.xml" || fail "metainfo version"

# The scheduled synchronisation: a user service and its timer, which nothing enables.
units="$root/usr/lib/systemd/user"
for f in tallyglass-sync.service tallyglass-sync.timer; do
  [ -s "$units/$f" ] || fail "$f missing"
done
if find "$root" -path '*/timers.target.wants/*' | grep -q .; then fail "the package enables the timer"; fi
grep -qx 'ExecStart=/usr/bin/tallyglass-cli sync' "$units/tallyglass-sync.service" \
  || fail "the service does not run tallyglass-cli sync"
grep -qx 'WorkingDirectory=-%h/.local/share/Tallyglass' "$units/tallyglass-sync.service" \
  || fail "the service does not work in the launcher's folder"
grep -qx 'OnCalendar=hourly' "$units/tallyglass-sync.timer" || fail "the timer is not hourly"
if command -v systemd-analyze >/dev/null; then
  # Checked as a user's units, running the packaged command line (verify insists that the
  # command exists on this machine, and the package is not installed here).
  checked="$work/units"
  mkdir -p "$checked" "$work/runtime"
  sed "s#/usr/bin/tallyglass-cli #$root/usr/bin/tallyglass-cli #" "$units/tallyglass-sync.service" \
    >"$checked/tallyglass-sync.service"
  grep -qx "ExecStart=$root/usr/bin/tallyglass-cli sync" "$checked/tallyglass-sync.service" \
    || fail "the checked service does not run the packaged tallyglass-cli"
  cp "$units/tallyglass-sync.timer" "$checked/"
  remarks=$(XDG_RUNTIME_DIR="$work/runtime" systemd-analyze --user verify \
    "$checked/tallyglass-sync.service" "$checked/tallyglass-sync.timer" 2>&1) \
    || fail "systemd-analyze verify: $remarks"
  [ -z "$remarks" ] || fail "systemd-analyze verify: $remarks"
else
  echo "note: no systemd-analyze here; the units' syntax is not verified"
fi

# The launcher starts the program in the data folder, creating it: the program writes its log and
# database there (without a display it stops after that, which is all this needs).
home="$work/home"
mkdir -p "$home"
env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_DATA_HOME HOME="$home" "$root/usr/bin/tallyglass" \
  >/dev/null 2>&1 || true
[ -f "$home/.local/share/Tallyglass/Tallyglass.log" ] || fail "no log in ~/.local/share/Tallyglass"
[ -f "$home/.local/share/Tallyglass/Tallyglass.db" ] || fail "no database in ~/.local/share/Tallyglass"

# The command line works on the same folder, with file names taken from where it was started.
users=$(cd "$work" && env -u XDG_DATA_HOME HOME="$home" "$root/usr/bin/tallyglass-cli" users) \
  || fail "tallyglass-cli users"
[ "$users" = null ] || fail "tallyglass-cli users printed $users"
# An empty store has nothing to export: a pull comes in first, from a file beside the caller.
cat >"$work/one.json" <<'JSON'
{"info": {"export_app": "t", "export_app_version": "1", "export_timestamp": 0, "version": "v1.0"},
 "gfl2": [{"uid": "5", "server": "cn", "list": [
   {"pool_type": "1", "pool_id": "10", "item_id": "7", "timestamp": "1734000000"}]}]}
JSON
(cd "$work" && env -u XDG_DATA_HOME HOME="$home" "$root/usr/bin/tallyglass-cli" import one.json >/dev/null) \
  || fail "tallyglass-cli import"
(cd "$work" && env -u XDG_DATA_HOME HOME="$home" "$root/usr/bin/tallyglass-cli" export --out exported.json) \
  || fail "tallyglass-cli export"
grep -q '"version": "v1.1"' "$work/exported.json" || fail "export not written where the command started"
[ ! -e "$home/.local/share/Tallyglass/exported.json" ] || fail "export written into the data folder"

# What the service runs, as it runs it: in the data folder, here without a game log, so the run
# fails with the reason on standard error and in the log, for the journal, and ends by itself.
status=0
(cd "$home/.local/share/Tallyglass" && env -u XDG_DATA_HOME -u USERPROFILE -u WINEPREFIX \
  HOME="$home" "$root/usr/bin/tallyglass-cli" sync >"$work/sync.out" 2>"$work/sync.err") || status=$?
[ "$status" = 1 ] || fail "tallyglass-cli sync without a game log exited with $status"
[ ! -s "$work/sync.out" ] || fail "tallyglass-cli sync printed an answer: $(cat "$work/sync.out")"
grep -qx 'tallyglass-cli: cn: Failed to extract game user information' "$work/sync.err" \
  || fail "tallyglass-cli sync did not say why it failed: $(cat "$work/sync.err")"
grep -q '"level":"error"' "$home/.local/share/Tallyglass/Tallyglass.log" \
  || fail "the failed sync left no error in the log"
echo "package ok: $(basename "$deb")"
