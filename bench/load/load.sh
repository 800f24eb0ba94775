#!/usr/bin/env bash
# What the transport's first request costs in loading alone: a process that
# loads libcurl (the distribution's package, which links 26 libraries beyond
# OpenSSL and zlib: gnutls, nettle, krb5, ldap, sasl2, ssh2, rtmp, psl, idn2,
# nghttp2, brotli, zstd, ...) and runs curl_global_init, beside one that loads
# only libssl, libcrypto and zlib and runs OPENSSL_init_ssl, beside one linked
# with the project's own libcurl (src/curl: HTTP, TLS, proxies and zlib only)
# and running its curl_global_init, beside an empty process. One hyperfine
# run, three rounds; prints each median, the ratios and the 1-minute load,
# then the libraries initialised and the page faults (perf stat).
# Usage: bench/load/load.sh [build directory]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
archive=$build/src/curl/build/lib/libcurl.a
[ -f "$archive" ] || { echo "no $archive: build the target curl_build first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/load" "$here/load.c" -ldl
cc -O2 -DVURN_BUILT_CURL -o "$work/built" "$here/load.c" "$archive" -lssl -lcrypto -lz -lpthread
for round in 1 2 3; do
  hyperfine -N --warmup 20 --runs 200 --export-json "$work/r.json" \
    "$work/load none" "$work/load openssl" "$work/load curl" "$work/built built" >/dev/null 2>&1
  python3 - "$work/r.json" <<'PY'
import json, os, sys
r = {x["command"].split()[-1]: x["median"] for x in json.load(open(sys.argv[1]))["results"]}
print(f"empty {r['none']*1e3:.2f} ms, openssl+zlib {r['openssl']*1e3:.2f} ms,"
      f" system curl {r['curl']*1e3:.2f} ms, built curl {r['built']*1e3:.2f} ms;"
      f" system/openssl {r['curl']/r['openssl']:.2f}x, built/openssl {r['built']/r['openssl']:.2f}x,"
      f" built/system {r['built']/r['curl']:.2f}x; load {os.getloadavg()[0]:.1f}")
PY
done
for m in openssl curl built; do
  exe=$work/load
  [ "$m" = built ] && exe=$work/built
  libs=$(LD_DEBUG=files "$exe" "$m" 2>&1 | grep -c 'calling init:' || true)
  faults=$(perf stat -x, -e page-faults -r 20 "$exe" "$m" 2>&1 >/dev/null | awk -F, '/page-faults/ {print $1}')
  echo "$m: $libs libraries initialised, $faults page faults a run"
done
