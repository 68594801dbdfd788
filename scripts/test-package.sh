#!/usr/bin/env bash
# The installed package as an operator gets it: builds it (scripts/package.sh),
# checks it with lintian, installs it with apt-get (so its dependencies must
# resolve), runs /usr/bin/marend as an unprivileged user under Xvfb against
# the receiver simulator, types a frequency and saves a station, closes the
# program, and checks that the files are in that user's XDG directories and
# nothing was written under /usr; validates the desktop entry, the AppStream
# metainfo and the manual page; then removes the package, which must leave
# the user's files. Needs root and a built tree in build/ (the simulator).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

if [ "$(id -u)" -ne 0 ]; then
  echo "test-package: skipped, installing a package needs root" >&2
  exit 0
fi
. scripts/deps.sh
ensure_packages $BUILD_PACKAGES $TEST_PACKAGES $PACKAGE_PACKAGES sqlite3

app_id=io.github.marend_radio.marend
user=marend-pkgtest
work=$(mktemp -d /tmp/marend-pkgtest.XXXXXX)
chmod 755 "$work"
pids=()
fail() {
  [ -s "$work/marend.out" ] && { echo "--- the program's output:" >&2; cat "$work/marend.out" >&2; }
  echo "test-package: FAILED: $*" >&2
  exit 1
}
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  # Whatever still runs as the test's own user (a program left behind by a
  # failed step) was started here.
  if id "$user" >/dev/null 2>&1; then
    for pid in $(ps -o pid= -u "$user"); do kill "$pid" 2>/dev/null || true; done
  fi
  wait 2>/dev/null || true
  if dpkg-query -W -f='${Status}' marend 2>/dev/null | grep -q "install ok installed"; then
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq marend >/dev/null || true
  fi
  if id "$user" >/dev/null 2>&1; then userdel -r "$user" >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Wait up to $1 tenths of a second for the command that follows to succeed.
wait_for() {
  local tenths=$1; shift
  for _ in $(seq "$tenths"); do "$@" && return 0; sleep 0.1; done
  return 1
}

echo "== building the package"
deb=$(bash scripts/package.sh | tail -n 1)
[ -f "$deb" ] || fail "scripts/package.sh printed no package path"
echo "package: $deb ($(du -k "$deb" | cut -f1) KiB)"
dpkg-deb --field "$deb" Depends Recommends Installed-Size

echo "== lintian"
lintian_out=$(lintian --tag-display-limit 0 "$deb" 2>&1 || true)
echo "${lintian_out:-(no tags)}"
if grep -q '^E:' <<<"$lintian_out"; then fail "lintian reports errors"; fi

echo "== installing"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null
[ -x /usr/bin/marend ] || fail "/usr/bin/marend missing after install"
[ -x /usr/bin/marend-stations ] || fail "/usr/bin/marend-stations missing after install"

echo "== static checks of the installed files"
desktop-file-validate "/usr/share/applications/$app_id.desktop"
appstreamcli validate --no-net "/usr/share/metainfo/$app_id.metainfo.xml"
# Minimal images tell dpkg to leave out manual pages and documentation;
# there the files are checked in the package itself.
excluded() { grep -rqsE "^path-exclude=?[[:space:]]*$1" /etc/dpkg/dpkg.cfg.d/; }
if excluded /usr/share/man; then
  echo "note: dpkg here leaves out manual pages; checking the one in the package"
  dpkg-deb -c "$deb" | grep -q "usr/share/man/man1/marend.1.gz" || fail "no manual page in the package"
else
  man -w marend
  man -w marend-stations
fi
grep -q "^Exec=/usr/bin/marend$" /usr/share/dbus-1/services/MAREND.class_mcomm.service \
  || fail "the D-Bus service file does not start /usr/bin/marend"
for size in 48 64 128 256; do
  [ -f "/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png" ] || fail "icon $size missing"
done
if excluded /usr/share/doc; then
  dpkg-deb -c "$deb" | grep -q "usr/share/doc/marend/README.md" || fail "no README in the package"
else
  [ -f /usr/share/doc/marend/copyright ] && [ -f /usr/share/doc/marend/README.md ] \
    || fail "README or licence missing in /usr/share/doc/marend"
fi

echo "== running /usr/bin/marend as $user"
if id "$user" >/dev/null 2>&1; then userdel -r "$user" >/dev/null 2>&1 || true; fi
useradd --create-home --shell /bin/bash "$user"
home=$(getent passwd "$user" | cut -d: -f6)
# setpriv executes the command itself, so $! is the command's own process.
as_user() {
  setpriv --reuid="$user" --regid="$user" --init-groups \
    env -i --chdir="$home" PATH=/usr/bin:/bin HOME="$home" USER="$user" LOGNAME="$user" LC_ALL=C "$@"
}
# The same in place of the background shell, so that $! is the command's.
as_user_exec() {
  exec setpriv --reuid="$user" --regid="$user" --init-groups \
    env -i --chdir="$home" PATH=/usr/bin:/bin HOME="$home" USER="$user" LOGNAME="$user" LC_ALL=C "$@"
}

# The simulator runs as the user, from a copy the user can reach.
cp build/tools/receiver-sim "$work/receiver-sim"
chmod 755 "$work/receiver-sim"
install -d -o "$user" -m 700 "$work/sim"
as_user_exec "$work/receiver-sim" --link "$work/sim/tty" --log "$work/sim/receiver.log" >/dev/null &
pids+=($!)
wait_for 50 test -e "$work/sim/tty" || fail "the receiver simulator did not start"
as_user mkdir -p "$home/.config/MAREND"
as_user sh -c "printf '[Ports]\nCOM1=%s\n' '$work/sim/tty' > '$home/.config/MAREND/MAREND.conf'"

display=90
while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=":$display"
wait_for 100 xdpyinfo >/dev/null 2>&1 || fail "Xvfb did not start"

stamp="$work/stamp"
touch "$stamp"
as_user_exec DISPLAY="$DISPLAY" dbus-run-session -- /usr/bin/marend > "$work/marend.out" 2>&1 &
program=$!
pids+=($program)

window() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1; }
shown() { [ -n "$(window "$1")" ]; }
gone() { [ -z "$(window "$1")" ]; }
wait_for 200 shown 'MAREND V7712' || fail "the main window did not appear"
main=$(window 'MAREND V7712')
log_has() { grep -q "$1" "$work/sim/receiver.log"; }
wait_for 100 log_has "C2 14 00 01 00 00" || fail "the start-up frequency did not reach the simulator"

xdotool mousemove --window "$main" 98 38 click 1
xdotool type --delay 40 "7425"
xdotool key Return
wait_for 100 log_has "C2 14 07 42 50 00" || fail "the typed frequency did not reach the simulator"
echo "typed 7425 reached the simulator"

# "S&ave station as ..": the input box takes the name.
xdotool mousemove --window "$main" 353 80 click 1
wait_for 100 shown MAREND || fail "the input box did not appear"
xdotool type --delay 40 "Package Test"
xdotool key Return
wait_for 100 gone MAREND || fail "the input box did not close"

# EXIT
xdotool mousemove --window "$main" 353 16 click 1
status=0
wait "$program" || status=$?
[ "$status" -eq 0 ] || { cat "$work/marend.out" >&2; fail "the program ended with status $status"; }

echo "== the user's files"
ini="$home/.config/MAREND/VELM.INI"
mdb="$home/.local/share/MAREND/VELM.MDB"
grep -qx "FRQ=7425.00" "$ini" || fail "$ini does not hold FRQ=7425.00"
station=$(sqlite3 "$mdb" "SELECT NAME || '|' || FREQUENCY FROM RECEIVE")
[ "$station" = "Package Test|7425.0" ] || fail "VELM.MDB holds '$station'"
[ "$(stat -c %a "$home/.local/share/MAREND")" = 700 ] || fail "the data directory is not the owner's alone"
[ "$(stat -c %U "$ini")" = "$user" ] || fail "VELM.INI does not belong to $user"
written=$(find /usr -xdev -newer "$stamp" \( -user "$user" -o -name 'VELM.*' \) -print 2>/dev/null || true)
[ -z "$written" ] || fail "written under /usr: $written"
echo "VELM.INI in ~/.config/MAREND, station in ~/.local/share/MAREND/VELM.MDB, nothing under /usr"

echo "== marend-stations as $user"
# Without --db the installed tool works on the user's own station database.
exported=$(as_user /usr/bin/marend-stations export -) || fail "marend-stations export failed"
grep -q "Package Test" <<<"$exported" || fail "marend-stations did not export the user's station"
as_user sh -c "printf 'NAME;FREQUENCY\nImported Station;9650\n' > '$home/list.csv'"
as_user /usr/bin/marend-stations import "$home/list.csv" >/dev/null || fail "marend-stations import failed"
count=$(sqlite3 "$mdb" "SELECT count(*) FROM RECEIVE WHERE NAME = 'Imported Station'")
[ "$count" = 1 ] || fail "the imported station is not in $mdb"

echo "== a named profile as $user"
# Its own VELM.INI and settings, the shared stations, one copy per profile.
as_user sh -c "umask 077; mkdir -p '$home/.config/MAREND/profiles/rx2'"
as_user sh -c "printf '[Ports]\nCOM1=%s\n' '$work/sim/tty' > '$home/.config/MAREND/profiles/rx2/MAREND.conf'"
starts=$(grep -c "C2 14 00 01 00 00" "$work/sim/receiver.log" || true)
as_user_exec DISPLAY="$DISPLAY" dbus-run-session -- /usr/bin/marend --profile rx2 > "$work/marend-rx2.out" 2>&1 &
program=$!
pids+=($program)
wait_for 200 shown 'MAREND V7712 \[rx2\]' || fail "the profile's window did not appear"
rx2=$(window 'MAREND V7712 \[rx2\]')
started() { [ "$(grep -c "C2 14 00 01 00 00" "$work/sim/receiver.log")" -gt "$starts" ]; }
wait_for 100 started || fail "the new profile did not start on 10.00 kHz"
# A second start of the running profile ends at once with status 0.
as_user DISPLAY="$DISPLAY" /usr/bin/marend --profile rx2 || fail "a second start of the profile failed"
[ "$(xdotool search --onlyvisible --name '^MAREND V7712 \[rx2\]$' | wc -l)" = 1 ] \
  || fail "a second start of the profile opened a second window"
as_user DISPLAY="$DISPLAY" /usr/bin/marend --profile 'no good' 2>/dev/null && status=0 || status=$?
[ "$status" -eq 2 ] || fail "a refused profile name ended with status $status, not 2"
xdotool mousemove --window "$rx2" 353 16 click 1
status=0
wait "$program" || status=$?
[ "$status" -eq 0 ] || { cat "$work/marend-rx2.out" >&2; fail "the profile ended with status $status"; }
profile_dir="$home/.config/MAREND/profiles/rx2"
grep -qx "FRQ=10.00" "$profile_dir/VELM.INI" || fail "$profile_dir/VELM.INI does not hold FRQ=10.00"
grep -qx "FRQ=7425.00" "$ini" || fail "the profile changed the default profile's $ini"
[ "$(stat -c %a "$profile_dir")" = 700 ] || fail "the profile's directory is not the owner's alone"
[ ! -e "$home/.local/share/MAREND/profiles" ] || fail "the profile made a station database of its own"
exported=$(as_user /usr/bin/marend-stations --profile rx2 export -) || fail "marend-stations --profile failed"
grep -q "Package Test" <<<"$exported" || fail "the profile does not share the user's stations"
echo "profile rx2: own VELM.INI in $profile_dir, shared stations, a second start ends with 0"

echo "== removing the package"
DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq marend >/dev/null
[ ! -e /usr/bin/marend ] || fail "/usr/bin/marend still there after removal"
[ -f "$ini" ] && [ -f "$mdb" ] || fail "removing the package removed the user's files"
echo "test-package: passed"
