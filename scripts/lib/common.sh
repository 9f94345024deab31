# Shared by the scripts: say what is done, and install what is missing.
# shellcheck shell=bash

say() { printf '==> %s\n' "$*"; }

# Every Debian package the build, the tests and the tools need.
TARNWICK_PACKAGES=(
  build-essential cmake pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev
  libwxgtk3.2-dev libgtk-3-dev
  # The direct USB link, and the USB devices its tests emulate.
  libusb-1.0-0-dev umockdev libumockdev-dev
  # The progress bar's accessibility, checked through an AT-SPI bus.
  at-spi2-core python3-pyatspi dbus
  xvfb xauth imagemagick fonts-nanum
  # The benchmarks press keys on the virtual display through XTEST.
  libxtst-dev
  clang libclang-rt-14-dev
  # The Debian package: its Depends come from dpkg-shlibdeps, which CPack
  # runs on what `file` calls ELF; its desktop entry, the package and its
  # AppStream metainfo are validated.
  dpkg-dev file desktop-file-utils lintian appstream
  # Releases: hardening-check reads the programs' hardening, and diffoscope
  # shows where two builds of one commit differ.
  devscripts diffoscope-minimal
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# apt-get, waiting for another apt-get that holds the lock (an unattended
# upgrade, a second script) rather than failing.
apt_get() {
  as_root env DEBIAN_FRONTEND=noninteractive \
    apt-get -o DPkg::Lock::Timeout=900 "$@"
}

# apt-get update, tried three times a minute apart. A mirror in the middle
# of a sync can serve one index of the wrong size for an hour; apt then
# keeps the other indexes it did fetch, so the run goes on with a warning
# that names the index, and the install that follows says which package
# could not be had.
apt_update() {
  local attempt log
  log=$(mktemp)
  for attempt in 1 2 3; do
    if apt_get update -qq 2>&1 | tee "$log"; then
      rm -f "$log"
      return 0
    fi
    [ "$attempt" -lt 3 ] && { say "apt-get update failed; trying again in a minute"; sleep 60; }
  done
  say "WARNING: apt-get update failed three times; going on with the indexes apt has. What failed:"
  grep -E '^(E|W|Err):' "$log" | sed 's/^/==>   /' || true
  rm -f "$log"
}

# apt-get install of the packages named; when that fails, says which of
# them were wanted and stops.
apt_install() {
  if ! apt_get install -y -qq --no-install-recommends "$@"; then
    echo "==> could not install: $* (apt said why above)" >&2
    return 1
  fi
}

ensure_packages() {
  local missing=()
  local package
  for package in "${TARNWICK_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    say "all packages present"
    return
  fi
  say "installing: ${missing[*]}"
  apt_update
  apt_install "${missing[@]}"
}

jobs() { nproc 2>/dev/null || echo 2; }

# TARNWICK_SHIPPED_ONLY=1 configures a preset without the tests and the
# benchmarks: what ships is built as it always is, and nothing else.
build_preset() {
  local preset=$1 only=()
  [ "${TARNWICK_SHIPPED_ONLY:-}" = 1 ] && only=(-DTARNWICK_BUILD_TESTS=OFF -DTARNWICK_BUILD_BENCH=OFF)
  say "configuring ($preset)"
  cmake --preset "$preset" "${only[@]}" >/dev/null
  say "building ($preset)"
  cmake --build --preset "$preset" -j "$(jobs)"
}

# Times in what is packaged are the commit's, so that two builds of one
# commit give the same bytes; one given from outside is kept.
source_date_epoch() {
  if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || date +%s)
  fi
  export SOURCE_DATE_EPOCH
}

# SHA256SUMS in the folder of the files named, as `sha256sum -c` reads it.
write_checksums() {
  local folder
  folder=$(dirname "$1")
  (cd "$folder" && for file in "$@"; do basename "$file"; done | LC_ALL=C sort | xargs sha256sum >SHA256SUMS)
  say "checksums: $folder/SHA256SUMS"
}
