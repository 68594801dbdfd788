# Installs the Debian packages a step needs when they are missing.
# Sourced by run.sh and test.sh; needs root (or sudo) only when something is missing.

# libqt6sql6-psql is Qt's PostgreSQL driver, which the program loads when its
# stations live on a server; libpq-dev is the client library it reads
# server addresses with. libhamlib-dev: the program drives every receiver
# Hamlib knows through its library. qt6-multimedia-dev: the receiver's audio
# input (Qt's own PulseAudio backend in libqt6multimedia6, which also serves
# PipeWire; no GStreamer plugin is involved);
# libsndfile1-dev: recordings are written as FLAC with it.
# qt6-httpserver-dev, qt6-websockets-dev: the browser page's server;
# libsodium-dev: its password hashes.
BUILD_PACKAGES="cmake make g++ pkg-config qt6-base-dev qt6-base-dev-tools qt6-serialport-dev
  libqt6sql6-sqlite libqt6sql6-psql libpq-dev libsqlite3-dev libx11-dev fonts-liberation libhamlib-dev
  qt6-multimedia-dev libsndfile1-dev qt6-httpserver-dev qt6-websockets-dev libsodium-dev"
# locales: the locale sources that tst_locales generates with localedef;
# mdbtools and sqlite3: station import from Access files, and its benchmark;
# at-spi2-core: the end-to-end tests read the windows' texts over the accessibility bus;
# postgresql: the tests and bench_search start servers of their own with it;
# python3-hamlib, libhamlib-utils: the network port is tried with Hamlib's own
# clients, and rigctld plays a networked receiver for the Hamlib receiver tests.
# libxml2-utils: xmllint checks the log's ADX files; nodejs and npm: the log's
# ADI files are read back by an independent parser from the npm registry
# (adif-parser-ts, installed into the build tree by the tests themselves).
# pulseaudio, pulseaudio-utils, sox, flac: the audio tests start a sound server
# of their own, play sound made by sox into it and check recordings with sox,
# flac and metaflac.
# chromium, chromium-driver, python3-selenium: the browser page is tried in a
# real browser; openssl makes the certificate of the TLS test.
TEST_PACKAGES="xvfb xdotool x11-utils dbus dbus-bin libhamlib-utils locales mdbtools sqlite3
  at-spi2-core postgresql python3-hamlib libxml2-utils pulseaudio pulseaudio-utils sox flac
  chromium chromium-driver python3-selenium openssl"
# A machine that has node and npm from elsewhere keeps them.
command -v npm >/dev/null 2>&1 || TEST_PACKAGES="$TEST_PACKAGES nodejs npm"
# The Debian package (scripts/package.sh) and its checks (scripts/test-package.sh).
PACKAGE_PACKAGES="dpkg-dev fakeroot file gzip lintian desktop-file-utils appstream man-db"
# scripts/stress-test.sh (a developer's tool) loads the cores with stress-ng.
STRESS_PACKAGES="stress-ng"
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
