#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages one purpose of this project needs that are not
# installed yet. Safe to run again and again: it does nothing when everything is present.
#
#   scripts/install-deps.sh run       build and start the application
#   scripts/install-deps.sh test      run, plus what the tests need (also for make test-sanitize),
#                                     and the locale es_VE.UTF-8 the suite runs under once more
#   scripts/install-deps.sh bench     run, plus the benchmark library
#   scripts/install-deps.sh fuzz      run, plus clang and its fuzzing runtime
#   scripts/install-deps.sh package   run, plus what builds and checks the .deb
#   scripts/install-deps.sh dev       test, plus the developer's tools (formatter, virtual display)
#
# Several purposes may be given at once. Each purpose has its own list below: add a package to the
# list of the purpose that needs it. Names are those of Debian 12 and 13 (unversioned where a
# versioned name would differ between them).
set -euo pipefail

# Building and running the application.
run=(
  g++ cmake ninja-build make pkg-config
  qt6-base-dev qt6-translations-l10n
  libsqlitecpp-dev libsqlite3-dev
  libzip-dev libexpat1-dev zlib1g-dev
  libicu-dev
  libxlsxwriter-dev
  libpq-dev
)
# The tests: GoogleTest, libxlsxwriter for the workbooks they write, pdftotext to read the PDFs
# back, the PostgreSQL server binaries for the throwaway server of the storage tests, and the
# locales from which es_VE.UTF-8 is generated: the suite runs once more under it.
test=(
  libgtest-dev libgmock-dev
  libxlsxwriter-dev
  poppler-utils
  postgresql
  locales
)
bench=(
  libbenchmark-dev
  libxlsxwriter-dev
  postgresql
)
fuzz=(
  clang libclang-rt-dev
  libxlsxwriter-dev
)
# CPack's DEB generator finds the package's dependencies with dpkg-shlibdeps (dpkg-dev), which
# needs file; desktop-file-validate and appstreamcli check the desktop entry and the metadata.
package=(
  dpkg-dev file
  desktop-file-utils appstream
)
# Formatting, and looking at a real window under a virtual display.
dev=(
  clang-format
  xvfb xauth imagemagick
)

usage() {
  echo "usage: $0 run|test|bench|fuzz|package|dev ..." >&2
  exit 2
}

[ $# -ge 1 ] || usage
wanted=()
spanish_locale=no
for purpose in "$@"; do
  case "$purpose" in
    run) wanted+=("${run[@]}") ;;
    test) wanted+=("${run[@]}" "${test[@]}"); spanish_locale=yes ;;
    bench) wanted+=("${run[@]}" "${bench[@]}") ;;
    fuzz) wanted+=("${run[@]}" "${fuzz[@]}") ;;
    package) wanted+=("${run[@]}" "${package[@]}") ;;
    dev) wanted+=("${run[@]}" "${test[@]}" "${dev[@]}"); spanish_locale=yes ;;
    *) usage ;;
  esac
done

missing=()
for p in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  if [ "$status" != "installed" ] && [[ " ${missing[*]} " != *" $p "* ]]; then
    missing+=("$p")
  fi
done

sudo=""
need_root() {
  [ "$(id -u)" -eq 0 ] && return 0
  command -v sudo >/dev/null 2>&1 || { echo "Need root or sudo to $1" >&2; exit 1; }
  sudo="sudo"
}

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing missing packages: ${missing[*]}"
  need_root "install: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The Spanish (Venezuela) locale of the users' desktops, for the suite's second run.
if [ "$spanish_locale" = yes ] && ! grep -qix 'es_VE\.utf-\?8' <<<"$(locale -a 2>/dev/null)"; then
  echo "Generating the locale es_VE.UTF-8"
  need_root "generate the locale es_VE.UTF-8"
  $sudo localedef -i es_VE -f UTF-8 es_VE.UTF-8
fi
