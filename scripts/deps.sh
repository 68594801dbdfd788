# Installs the Debian packages a step needs when they are missing.
# Sourced by run.sh and test.sh; needs root (or sudo) only when something is missing.

BUILD_PACKAGES="cmake make g++ pkg-config qt6-base-dev qt6-base-dev-tools qt6-serialport-dev
  libqt6sql6-sqlite libsqlite3-dev libx11-dev fonts-liberation"
TEST_PACKAGES="xvfb xdotool x11-utils dbus dbus-bin libhamlib-utils python3-hamlib"
# The sanitizer build uses gcc's runtimes; the fuzz targets need clang with libFuzzer.
SANITIZER_PACKAGES="clang-14 libclang-rt-14-dev"

ensure_packages() {
  local missing=()
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
