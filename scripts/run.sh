#!/usr/bin/env bash
# Builds MAREND and starts it against the bundled receiver simulator, so the
# program can be tried without a receiver. The demo's settings live in
# build/demo; a real user's per-user settings are not touched.
#
#   bash scripts/run.sh                     receiver simulator only
#   bash scripts/run.sh --with-preselector  also a preselector simulator
#                                           ("Preselector Control" then drives it)
#   bash scripts/run.sh --with-switcher     also a port switcher simulator, and the
#                                           program in shared-port mode
set -euo pipefail
cd "$(dirname "$0")/.."

with_preselector=0
with_switcher=0
for arg in "$@"; do
  case "$arg" in
    --with-preselector) with_preselector=1 ;;
    --with-switcher) with_switcher=1 ;;
    *) echo "unknown option: $arg" >&2; exit 2 ;;
  esac
done

if [ -z "${MAREND_RUN_BUILT:-}" ]; then
  . scripts/deps.sh
  ensure_packages $BUILD_PACKAGES dbus dbus-bin
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j"$(nproc)"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: run this from a desktop session (DISPLAY is not set)." >&2
  exit 1
fi

# The simulators and the program's own class talk over the session bus; a
# desktop session has one, a bare X session gets a private one here.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  export MAREND_RUN_BUILT=1
  exec dbus-run-session --config-file="$PWD/build/dbus/session.conf" -- bash "$0" "$@"
fi

demo="$PWD/build/demo"
mkdir -p "$demo/config/MAREND"
: > "$demo/receiver.log"
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true' EXIT

build/tools/receiver-sim --link "$demo/receiver-tty" --log "$demo/receiver.log" > "$demo/receiver-sim.out" &
pids+=($!)
for _ in $(seq 50); do [ -e "$demo/receiver-tty" ] && break; sleep 0.1; done

if [ "$with_preselector" = 1 ]; then
  build/tools/preselector-sim --log "$demo/preselector.log" > /dev/null &
  pids+=($!)
  echo "Preselector simulator running; its log: $demo/preselector.log"
fi
rs_or_ole=0
if [ "$with_switcher" = 1 ]; then
  build/tools/switcher-sim --port 1 --log "$demo/switcher.log" > /dev/null &
  pids+=($!)
  rs_or_ole=1
  echo "Port switcher simulator running; its log: $demo/switcher.log"
fi
sleep 0.3

cat > "$demo/config/MAREND/MAREND.conf" <<CONF
[Communication]
COM=1
RS_OR_OLE=$rs_or_ole

[Ports]
COM1=$demo/receiver-tty
CONF

echo "Receiver simulator on $(readlink -f "$demo/receiver-tty"); its log: $demo/receiver.log"
XDG_CONFIG_HOME="$demo/config" build/app/marend
