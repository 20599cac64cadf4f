#!/usr/bin/env bash
# The format check and the fault checks, as CI runs them.
#   tools/lint.sh [BUILD_DIR]
# Format: every C++ file of the repository against .clang-format; prints what differs and
# changes nothing (apply with: git ls-files '*.cpp' '*.h' | xargs clang-format-16 -i).
# Faults: clang-tidy with .clang-tidy over the library sources and the test-support
# library, using BUILD_DIR's compile database (default build/lint, a unit-only build that
# is configured here and in which only the generated headers are built). The test
# programs themselves are left out: they add minutes of parsing and little to find.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)
build=${1:-build/lint}
status=0

echo "== clang-format"
git ls-files -z '*.cpp' '*.h' | xargs -0 -P "$jobs" -n 16 clang-format-16 --dry-run -Werror \
  || status=1

echo "== C callbacks"
# A lambda that takes a gpointer is handed to GLib, GTK or WebKit: it must be noexcept,
# so that clang-tidy's exception-escape check (below) follows what it calls.
unmarked=$(git ls-files -z 'src/*.cpp' 'src/*.h' 'tests/support/*.cpp' |
  xargs -0 grep -nE '\[[^]]*\]\s*\([^)]*gpointer[^)]*\)' | grep -v noexcept || true)
if [ -n "$unmarked" ]; then
  echo "$unmarked"
  echo "C callbacks without noexcept" >&2
  status=1
fi

echo "== clang-tidy"
if [ ! -f "$build/compile_commands.json" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPELORIN_UNIT_ONLY=ON >/dev/null
fi
# The sources include generated headers (page scripts, access tables, icon pixels).
generated=$(ninja -C "$build" -t targets all |
  sed -n 's/^\([^:]*\/\(embedded\|generated\)\/[^:]*\.h\): .*/\1/p')
if [ -n "$generated" ]; then
  # shellcheck disable=SC2086
  ninja -C "$build" $generated >/dev/null
fi
# clang 16 reads -std=c++23 as unknown and knows C++23 as c++2b; GCC 12's std::expected
# is only declared when concepts report the C++20 value, which clang 16 does not yet.
tidy_args=(-p "$build" --quiet
  --extra-arg=-std=c++2b --extra-arg=-U__cpp_concepts --extra-arg=-D__cpp_concepts=202002L
  --extra-arg=-Wno-unknown-warning-option)
log=$(mktemp -d)
trap 'rm -rf "$log"' EXIT
git ls-files -z 'src/*.cpp' 'tests/support/*.cpp' |
  xargs -0 -P "$jobs" -I{} sh -c \
    'clang-tidy-16 "$@" "{}" >"$0/$(echo "{}" | tr / _).log" 2>&1 || echo "{}" >>"$0/failed"' \
    "$log" "${tidy_args[@]}"
if [ -f "$log/failed" ]; then
  for file in $(sort "$log/failed"); do
    grep -v -e '^[0-9]* warnings\? generated\.$' -e '^Suppressed [0-9]* warnings' \
      -e '^Use -header-filter' "$log/$(echo "$file" | tr / _).log" || true
  done
  echo "clang-tidy: findings in $(wc -l <"$log/failed") file(s)" >&2
  status=1
fi
exit $status
