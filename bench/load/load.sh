#!/usr/bin/env bash
# What the transport's first request costs in loading alone: a process that
# loads libcurl (the distribution's package, which links 26 libraries beyond
# OpenSSL and zlib: gnutls, nettle, krb5, ldap, sasl2, ssh2, rtmp, psl, idn2,
# nghttp2, brotli, zstd, ...) and runs curl_global_init, beside one that loads
# only libssl, libcrypto and zlib and runs OPENSSL_init_ssl, beside an empty
# process. One hyperfine run, three rounds; prints each median, the ratios and
# the 1-minute load, then the libraries mapped and the page faults (perf stat).
# Usage: bench/load/load.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/load" "$here/load.c" -ldl
for round in 1 2 3; do
  hyperfine -N --warmup 20 --runs 200 --export-json "$work/r.json" \
    "$work/load none" "$work/load openssl" "$work/load curl" >/dev/null 2>&1
  python3 - "$work/r.json" <<'PY'
import json, os, sys
r = {x["command"].split()[-1]: x["median"] for x in json.load(open(sys.argv[1]))["results"]}
extra = r["curl"] - r["openssl"]
print(f"empty {r['none']*1e3:.2f} ms, openssl+zlib {r['openssl']*1e3:.2f} ms, curl {r['curl']*1e3:.2f} ms;"
      f" curl/openssl {r['curl']/r['openssl']:.2f}x, curl's extra {extra*1e3:.2f} ms;"
      f" load {os.getloadavg()[0]:.1f}")
PY
done
for m in openssl curl; do
  libs=$(LD_DEBUG=files "$work/load" "$m" 2>&1 | grep -c 'calling init:' || true)
  faults=$(perf stat -x, -e page-faults -r 20 "$work/load" "$m" 2>&1 >/dev/null | awk -F, '/page-faults/ {print $1}')
  echo "$m: $libs libraries initialised, $faults page faults a run"
done
