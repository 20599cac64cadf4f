#!/usr/bin/env bash
# Set-up, build, run and test on Debian 12. Idempotent: installs only what is missing.
#   tools/build.sh run [ARGS...]   install, build and start the program
#   tools/build.sh test            install, build and run every test (unit, sanitizers,
#                                  lint, integration, fuzzing, benchmarks)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)

build_packages=(g++ cmake ninja-build pkg-config libgtk-3-dev libwebkit2gtk-4.1-dev
  nlohmann-json3-dev libfmt-dev libidn2-dev libpcre2-dev libbrotli-dev libicu-dev)
run_packages=(libayatana-appindicator3-1 xdg-utils desktop-file-utils)
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev clang-16 libclang-rt-16-dev
  clang-format-16 clang-tidy-16
  xvfb xauth dbus-daemon dbus-bin python3 python3-gi gir1.2-glib-2.0 imagemagick x11-utils
  xdotool dunst thunar openssl nodejs util-linux procps iproute2 openbox weston
  x11-xserver-utils)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_packages() {
  local missing=()
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
      "${missing[@]}"
  fi
}

configure_and_build() {
  local dir=$1; shift
  local target=all
  if [ "${1:-}" = "--target" ]; then target=$2; shift 2; fi
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs" --target "$target"
}

werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
# Test builds carry line tables only (-g1): enough for the names and lines of a backtrace
# or a sanitizer report, and a quarter less compile time than full debug information.
line_tables=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
  -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1)

case "${1:-}" in
  run)
    shift
    install_packages "${build_packages[@]}" "${run_packages[@]}"
    configure_and_build build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELORIN_BUILD_TESTS=OFF
    exec build/release/src/main/pelorin-desktop "$@"
    ;;
  test)
    install_packages "${build_packages[@]}" "${run_packages[@]}" "${test_packages[@]}"
    status=0
    # 1. The product build with every unit and integration test, then the benchmarks.
    configure_and_build build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELORIN_WERROR=$werror \
      "${line_tables[@]}"
    # Unit tests use every core; integration tests each start Xvfb, a bus, a web server
    # and web processes, so fewer of them run at once.
    (cd build/test && ctest --output-on-failure -j "$jobs" -L unit) || status=1
    (cd build/test && ctest --output-on-failure -j "$(( jobs > 6 ? 3 : (jobs + 1) / 2 ))" \
      -L integration) || status=1
    # 2. Unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
    configure_and_build build/asan -DCMAKE_BUILD_TYPE=Debug -DPELORIN_SANITIZE=ON \
      -DPELORIN_UNIT_ONLY=ON -DPELORIN_WERROR=$werror "${line_tables[@]}"
    (cd build/asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      ctest --output-on-failure -j "$jobs" -L unit) || status=1
    # 3. The house format and the fault checks, on the unit build's compile database.
    tools/lint.sh build/asan || status=1
    # 4. Fuzzers for a bounded time (clang; GCC has no libFuzzer).
    CC=clang-16 CXX=clang++-16 configure_and_build build/fuzz --target fuzzers \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo "${line_tables[@]}" \
      -DPELORIN_FUZZ=ON -DPELORIN_BUILD_TESTS=OFF -DPELORIN_UNIT_ONLY=ON \
      "-DCMAKE_CXX_FLAGS=-D__cpp_concepts=202002L -Wno-builtin-macro-redefined -Wno-macro-redefined"
    (cd build/fuzz && ctest --output-on-failure -j "$jobs" -L fuzz) || status=1
    # 5. Benchmarks print their figures; they fail only if they cannot run.
    (cd build/test && ctest --output-on-failure -L bench -V) || status=1
    exit $status
    ;;
  *)
    echo "usage: $0 run [ARGS...] | test" >&2
    exit 2
    ;;
esac
