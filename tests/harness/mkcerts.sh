#!/bin/sh
# Makes a throwaway certificate authority and one server certificate signed by it.
#   mkcerts.sh OUTDIR NAME...
# Every NAME goes into the server certificate's subjectAltName (a dotted-quad or an
# address with ":" as an IP entry, anything else as a DNS entry). Writes ca.crt,
# server.key and server-chain.crt (server certificate followed by the CA) into OUTDIR.
set -eu
out=$1; shift
[ $# -gt 0 ] || { echo "mkcerts.sh: no names given" >&2; exit 2; }
mkdir -p "$out"
cd "$out"

san=""
for name in "$@"; do
  case "$name" in
    *:*|[0-9]*.[0-9]*.[0-9]*.[0-9]*) entry="IP:$name" ;;
    *) entry="DNS:$name" ;;
  esac
  san="${san:+$san,}$entry"
done

openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 2 \
  -subj "/CN=Pelorin Test CA" \
  -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr \
  -subj "/CN=$1" 2>/dev/null
printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n' \
  "$san" > server.ext
openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial \
  -out server.crt -days 2 -extfile server.ext 2>/dev/null
cat server.crt ca.crt > server-chain.crt
openssl verify -CAfile ca.crt server.crt >/dev/null
