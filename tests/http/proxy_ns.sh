#!/usr/bin/env bash
# Runs inside `unshare --net --mount`: a private loopback where api.test
# names 127.0.0.1 for everyone, nginx serving TLS for it and plain HTTP on
# an address that is not loopback (10.9.9.9, on lo), and tinyproxy.
# Usage: proxy_ns.sh PROBE DIR (DIR holds ca.pem, localhost.pem/.key).
set -euo pipefail
probe=$1
dir=$2
ip link set lo up
ip addr add 10.9.9.9/32 dev lo
mount --make-rprivate /
printf '127.0.0.1 localhost\n127.0.0.1 api.test\n' > "$dir/hosts"
mount --bind "$dir/hosts" /etc/hosts

cat > "$dir/nginx.conf" <<CONF
daemon off; master_process off; pid $dir/nginx.pid; error_log $dir/nginx-error.log;
events {}
http { access_log off; client_body_temp_path $dir;
  server { listen 127.0.0.1:8443 ssl;
    ssl_certificate $dir/localhost.pem; ssl_certificate_key $dir/localhost.key;
    location / { return 200 "tls ok"; } }
  server { listen 10.9.9.9:8080; location / { return 200 "plain ok"; } } }
CONF
cat > "$dir/tinyproxy.conf" <<CONF
Port 3128
Listen 127.0.0.1
Timeout 30
LogFile "$dir/tinyproxy.log"
LogLevel Info
MaxClients 10
Allow 127.0.0.1
ConnectPort 8443
CONF
nginx -p "$dir" -c "$dir/nginx.conf" &
nginx_pid=$!
tinyproxy -d -c "$dir/tinyproxy.conf" &
proxy_pid=$!
trap 'kill $nginx_pid $proxy_pid 2>/dev/null || true' EXIT
for at in 127.0.0.1/8443 127.0.0.1/3128 10.9.9.9/8080; do
  for _ in $(seq 100); do
    (exec 3<>/dev/tcp/$at) 2>/dev/null && break
    sleep 0.05
  done
done
export SSL_CERT_FILE="$dir/ca.pem"
HTTPS_PROXY=http://127.0.0.1:3128 "$probe" https://api.test:8443/ > "$dir/via_proxy.out" || true
grep -c "CONNECT api.test:8443" "$dir/tinyproxy.log" > "$dir/connects_after_proxy" || true
HTTPS_PROXY=http://127.0.0.1:3128 NO_PROXY=api.test "$probe" https://api.test:8443/ > "$dir/direct.out" || true
grep -c "CONNECT api.test:8443" "$dir/tinyproxy.log" > "$dir/connects_after_direct" || true
# A prefix length with a sign is no length: the entry matches nothing.
HTTP_PROXY=http://127.0.0.1:3128 NO_PROXY=10.0.0.0/-0 "$probe" http://10.9.9.9:8080/ \
  > "$dir/signed_length.out" || true
grep -c "GET http://10.9.9.9:8080/" "$dir/tinyproxy.log" > "$dir/gets_after_signed_length" || true
