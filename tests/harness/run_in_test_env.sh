#!/bin/sh
# Runs one integration test inside a throwaway world of its own:
#   run_in_test_env.sh CMD [ARGS...]
#
# - a private PID namespace: when the test ends (or is killed), the kernel ends every
#   process it left behind, the bus, Xvfb and the web engine's helpers included;
# - a private network namespace holding nothing but a loopback interface, so the test
#   web application can listen on the real ports (443, 8443, 80) without meeting
#   another test, and no request can leave the machine;
# - a private mount namespace in which /etc/hosts maps the web application's host
#   names to 127.0.0.1 and the system CA bundle also trusts a CA made for this run.
#   TLS in the web engine trusts only that bundle file, so the program under test
#   runs unchanged against its compiled-in address;
# - a tmpfs for temporary files (TMPDIR), gone with the namespace.
#
# Input: PELORIN_APP_URL (the compiled-in address, default https://app.pelorin.nl).
# For the test: PELORIN_TEST_TLS_DIR (ca.crt, server-chain.crt, server.key),
# PELORIN_TEST_HOSTS (the host names in the certificate, app host first),
# PELORIN_TEST_UNTRUSTED_HOST (mapped, but not in the certificate), TMPDIR.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
other_host=other.pelorin.test
# Mapped to 127.0.0.1 but left out of the server certificate: loads from it must fail.
untrusted_host=untrusted.pelorin.test

if [ "${1:-}" = "--inside" ]; then
  shift
  work=$1; shift
  # Private, so nothing below is seen outside or outlives the namespace.
  mount -t tmpfs -o mode=0700,size=512m tmpfs "$work"
  ip link set lo up
  # getaddrinfo with AI_ADDRCONFIG (GLib asks so for IPv4-only look-ups) answers
  # nothing for IPv4 on a host whose only IPv4 address is 127.0.0.1; a second
  # loopback address makes the namespace look like any connected machine.
  ip addr add 127.0.0.2/8 dev lo

  app_url=${PELORIN_APP_URL:-https://app.pelorin.nl}
  # Host of an address of the form scheme://host[:port][/...]
  app_host=$(printf '%s\n' "$app_url" | sed -e 's|^[A-Za-z][A-Za-z0-9+.-]*://||' \
    -e 's|[/?#].*$||' -e 's|^.*@||' -e 's|:[0-9]*$||')
  case "$app_host" in
    ""|\[*) echo "run_in_test_env.sh: cannot take a host from $app_url" >&2; exit 2 ;;
  esac
  hosts="$app_host sub.$app_host $other_host"

  sh "$here/mkcerts.sh" "$work/tls" $hosts localhost 127.0.0.1 >/dev/null
  cat /etc/ssl/certs/ca-certificates.crt "$work/tls/ca.crt" > "$work/ca-certificates.crt"
  {
    cat /etc/hosts
    echo "127.0.0.1 $hosts $untrusted_host"
  } > "$work/hosts"
  # X servers of other tests must stay out of sight: their sockets live in the shared
  # /tmp/.X11-unix and their lock files name process ids that mean nothing in this PID
  # namespace, so two tests could take one display number and a client could meet the
  # other test's server. Each test gets its own socket folder; Xvfb runs without lock.
  mkdir -p /tmp/.X11-unix
  mount -t tmpfs -o mode=1777,size=1m tmpfs /tmp/.X11-unix
  # Xvfb compiles its keymap at start and at every reset (the last client gone) into
  # /var/lib/xkb/server-<display>.xkm, reads it back and deletes it. Every test's server
  # is display 0 here, so tests side by side would write, read and delete one file, and
  # a server that loses that race dies ("Failed to activate virtual core keyboard").
  if [ -d /var/lib/xkb ]; then
    mount -t tmpfs -o mode=0755,size=4m tmpfs /var/lib/xkb
  fi
  mount --bind "$work/ca-certificates.crt" /etc/ssl/certs/ca-certificates.crt
  mount --bind "$work/hosts" /etc/hosts
  mkdir -p "$work/tmp"

  export PELORIN_TEST_TLS_DIR="$work/tls"
  export PELORIN_TEST_HOSTS="$hosts"
  export PELORIN_TEST_UNTRUSTED_HOST="$untrusted_host"
  export PELORIN_APP_URL="$app_url"
  export TMPDIR="$work/tmp"
  # A session bus or display of the caller must not leak in.
  unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY XDG_RUNTIME_DIR
  "$@"
  exit $?
fi

[ $# -gt 0 ] || { echo "usage: run_in_test_env.sh CMD [ARGS...]" >&2; exit 2; }

map_root=""
[ "$(id -u)" -eq 0 ] || map_root="--map-root-user"

work=$(mktemp -d "${TMPDIR:-/tmp}/pelorin-test.XXXXXX")
status=0
# If this script is killed, unshare follows (pdeathsig), and with it (--kill-child)
# the namespace's first process, which takes every other one with it.
# shellcheck disable=SC2086
setpriv --pdeathsig KILL unshare $map_root --fork --pid --mount-proc --kill-child \
  --net --mount --propagation private sh "$here/run_in_test_env.sh" --inside "$work" "$@" \
  || status=$?
rmdir "$work" 2>/dev/null || true
exit $status
