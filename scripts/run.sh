#!/usr/bin/env bash
# Builds MAREND and starts it against the bundled receiver simulator, so the
# program can be tried without a receiver. The simulator's settings live in
# build/demo; a real user's per-user settings are not touched.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
ensure_packages $BUILD_PACKAGES

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: run this from a desktop session (DISPLAY is not set)." >&2
  exit 1
fi

demo="$PWD/build/demo"
mkdir -p "$demo/config/MAREND"
: > "$demo/receiver.log"
build/tools/receiver-sim --link "$demo/receiver-tty" --log "$demo/receiver.log" > "$demo/receiver-sim.out" &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "$demo/receiver-tty" ] && break; sleep 0.1; done

cat > "$demo/config/MAREND/MAREND.conf" <<CONF
[Communication]
COM=1
RS_OR_OLE=0

[Ports]
COM1=$demo/receiver-tty
CONF

echo "Receiver simulator on $(readlink -f "$demo/receiver-tty"); its log: $demo/receiver.log"
XDG_CONFIG_HOME="$demo/config" build/app/marend
