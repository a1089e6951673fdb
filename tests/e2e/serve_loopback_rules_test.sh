#!/usr/bin/env bash
# The rules that keep web pages away from `qor-host serve`, driven by curl
# against the built plug-in: a table of requests with the Host and Origin a
# rebinding or cross-site page would send, and those that must keep working
# (curl without Origin, the inspector page's own origin, HTTP/1.0 without
# Host). Every changing case delivers a configuration delta with a namespace
# of its own, so the store shows afterwards which ones got through. Then the
# body limit (413 before the body is read; a chunked body over it is cut
# off), the connection limit and the idle timeout.
# The limits are the server's own, as GET /qor-host/v1/help lists them.
#
#   serve_loopback_rules_test.sh [--launcher PROGRAM] [--stop-signal SIGNAL] HOST PLUGIN
#
# (the options: serve_test_options.sh)
set -euo pipefail
source "$(dirname "$0")/serve_test_options.sh" "$@"
work=$(mktemp -d)
server=""
cleanup() {
  [ -n "$server" ] && kill -9 "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; echo "--- server output" >&2; cat "$work/out" "$work/err" >&2 || true; exit 1; }

"${launcher[@]}" "$host" serve "$plugin" --port 0 >"$work/out" 2>"$work/err" &
server=$!
# Up to two minutes: the first start of a Wine session boots its prefix.
for _ in $(seq 1 2400); do
  grep -q '^Listening on ' "$work/out" 2>/dev/null && break
  sleep 0.05
done
base=$(sed -n 's|^Listening on \(http://127.0.0.1:[0-9]*\)/\r\{0,1\}$|\1|p' "$work/out")
[ -n "$base" ] || fail "the server did not announce its port"
port=${base##*:}
other=$((port == 65535 ? port - 1 : port + 1))
curl -sS -o "$work/help" "$base/qor-host/v1/help"
limit() { sed -n "s/^ *\"$1\": \([0-9]*\),\{0,1\}\$/\1/p" "$work/help"; }
max_body=$(limit maxBodyBytes)
max_connections=$(limit maxConnections)
idle_timeout=$(limit idleTimeoutSeconds)
[ -n "$max_body" ] && [ -n "$max_connections" ] && [ -n "$idle_timeout" ] || fail "no limits in help: $(cat "$work/help")"

class=com.kestworks.platform.client.dynamic.configuration.ClientDynamicConfigurationNotification
delta() { echo "{\"class\": \"$class\", \"configs\": \"{\\\"$1\\\": {\\\"n\\\": 1}}\", \"compress\": true, \"delta\": true}"; }

# status | method | target (lcds: a delta with the case's namespace) | Host | Origin | HTTP version
# Host "-": curl's own (127.0.0.1:PORT), "none": no Host header. Origin "-": none.
cases="
200 | GET    | /qor-platform-config/v1/namespaces | -                       | -                          | 1.1
200 | GET    | /qor-platform-config/v1/namespaces | localhost:$port         | -                          | 1.1
200 | GET    | /qor-platform-config/v1/namespaces | [::1]:$port             | -                          | 1.1
200 | GET    | /qor-platform-config/v1/namespaces | LocalHost:$port         | -                          | 1.1
200 | GET    | /qor-platform-config/v1/namespaces | none                    | -                          | 1.0
200 | GET    | /qor-platform-config/v1/namespaces | -                       | http://evil.example        | 1.1
200 | GET    | /                                  | -                       | -                          | 1.1
421 | GET    | /qor-platform-config/v1/namespaces | rebind.example:80       | -                          | 1.1
421 | GET    | /qor-platform-config/v1/namespaces | rebind.example:$port    | -                          | 1.1
421 | GET    | /                                  | rebind.example:$port    | -                          | 1.1
421 | GET    | /qor-host/v1/events                | rebind.example:$port    | -                          | 1.1
421 | GET    | /qor-platform-config/v1/namespaces | 127.0.0.1               | -                          | 1.1
421 | GET    | /qor-platform-config/v1/namespaces | 127.0.0.1:$other        | -                          | 1.1
421 | GET    | /qor-platform-config/v1/namespaces | localhost.:$port        | -                          | 1.1
421 | GET    | /qor-platform-config/v1/namespaces | 127.0.0.1:$port.evil    | -                          | 1.1
400 | GET    | /qor-platform-config/v1/namespaces | none                    | -                          | 1.1
202 | POST   | lcds                               | -                       | -                          | 1.1
202 | POST   | lcds                               | -                       | http://127.0.0.1:$port     | 1.1
202 | POST   | lcds                               | localhost:$port         | http://localhost:$port     | 1.1
202 | POST   | lcds                               | -                       | http://[::1]:$port         | 1.1
202 | POST   | lcds                               | none                    | -                          | 1.0
421 | POST   | lcds                               | rebind.example:$port    | http://rebind.example:$port | 1.1
421 | POST   | lcds                               | rebind.example:$port    | -                          | 1.1
403 | POST   | lcds                               | -                       | http://evil.example        | 1.1
403 | POST   | lcds                               | -                       | null                       | 1.1
403 | POST   | lcds                               | -                       | http://127.0.0.1:$other    | 1.1
403 | POST   | lcds                               | -                       | https://127.0.0.1:$port    | 1.1
403 | POST   | lcds                               | -                       | http://127.0.0.1:$port.evil | 1.1
403 | POST   | lcds                               | none                    | http://evil.example        | 1.0
403 | PUT    | /qor-host/v1/login-data            | -                       | http://evil.example        | 1.1
403 | DELETE | /qor-host/v1/login-data            | -                       | http://evil.example        | 1.1
403 | POST   | /qor-host/v1/run-jobs              | -                       | null                       | 1.1
403 | PATCH  | /qor-platform-config/v1/namespaces | -                       | http://evil.example        | 1.1
403 | DELETE | /qor-platform-config/v1/namespaces | -                       | http://evil.example        | 1.1
200 | PUT    | /qor-host/v1/login-data            | -                       | http://127.0.0.1:$port     | 1.1
200 | DELETE | /qor-host/v1/login-data            | -                       | -                          | 1.1
"
n=0
expected_in_store=()
while IFS='|' read -r status method target host_header origin version; do
  status=$(echo $status); method=$(echo $method); target=$(echo $target)
  host_header=$(echo $host_header); origin=$(echo $origin); version=$(echo $version)
  [ -n "$status" ] || continue
  n=$((n + 1))
  args=(-sS -o "$work/case$n" -w '%{http_code}' -X "$method")
  [ "$version" = 1.0 ] && args+=(--http1.0) || args+=(--http1.1)
  [ "$host_header" = none ] && args+=(-H 'Host:')
  [ "$host_header" != none ] && [ "$host_header" != - ] && args+=(-H "Host: $host_header")
  [ "$origin" != - ] && args+=(-H "Origin: $origin")
  what="case $n: $method $target Host=$host_header Origin=$origin HTTP/$version"
  if [ "$target" = lcds ]; then
    args+=(-H 'Content-Type: application/json' -d "$(delta "Case$n")")
    target=/qor-host/v1/lcds
    [ "$status" = 202 ] && expected_in_store+=("Case$n") || expected_in_store+=("!Case$n")
  elif [ "$method" = PUT ]; then
    args+=(-H 'Content-Type: application/json' -d '{"locale": "en_GB"}')
  fi
  # The events stream never ends by itself; a refusal ends it at once.
  [ "$target" = /qor-host/v1/events ] && args+=(--max-time 5)
  got=$(curl "${args[@]}" "$base$target" || true)
  [ "$got" = "$status" ] || fail "$what: answered $got, expected $status: $(cat "$work/case$n")"
  if [ "$status" -ge 400 ]; then
    grep -q "^{\"error\":\".*\",\"status\":$status}\$" "$work/case$n" || fail "$what: error body $(cat "$work/case$n")"
  fi
done <<<"$cases"

# Only the deliveries that were let through reached the plug-in.
curl -sS -o /dev/null -X POST "$base/qor-host/v1/run-jobs"
for entry in "${expected_in_store[@]}"; do
  name=${entry#!}
  got=$(curl -sS -o /dev/null -w '%{http_code}' "$base/qor-platform-config/v1/namespaces/$name")
  if [ "$entry" = "$name" ]; then
    [ "$got" = 200 ] || fail "$name was accepted but is not in the store ($got)"
  else
    [ "$got" = 404 ] || fail "$name was refused but is in the store ($got)"
  fi
done

# The body limit. A body of exactly the limit is read; one byte more is
# refused from its Content-Length alone, also when the client does not wait
# for "100 Continue".
{ printf '{"padded": true}'; head -c $((max_body - 16)) /dev/zero | tr '\0' ' '; } >"$work/at-limit"
[ "$(stat -c %s "$work/at-limit")" = "$max_body" ] || fail "the padded body has the wrong size"
got=$(curl -sS -o "$work/limit" -w '%{http_code}' -X PUT -H 'Content-Type: application/json' \
  --data-binary @"$work/at-limit" "$base/qor-host/v1/resources/test/padded")
[ "$got" = 200 ] || fail "a body of exactly $max_body bytes answered $got: $(head -c 300 "$work/limit")"
printf ' ' >>"$work/at-limit"
for expect in '' 'Expect:'; do
  got=$(curl -sS -o "$work/over" -w '%{http_code}' -X PUT -H 'Content-Type: application/json' ${expect:+-H "$expect"} \
    --data-binary @"$work/at-limit" "$base/qor-host/v1/resources/test/over")
  [ "$got" = 413 ] || fail "a body of $((max_body + 1)) bytes (${expect:-with Expect}) answered $got"
  grep -q "\"Request body too large (the limit is $max_body bytes)\",\"status\":413" "$work/over" \
    || fail "413 body: $(cat "$work/over")"
done
# Chunked, the length shows only as the bytes arrive: the connection is cut
# there, without an answer.
code=0
got=$(curl -sS -o /dev/null -w '%{http_code}' -X PUT -H 'Transfer-Encoding: chunked' \
  --data-binary @"$work/at-limit" "$base/qor-host/v1/resources/test/chunked" 2>/dev/null) || code=$?
[ "$code" != 0 ] && [ "$got" != 200 ] || fail "a chunked body over the limit answered $got (curl $code)"
got=$(curl -sS -o /dev/null -w '%{http_code}' "$base/qor-host/v1/resources/test/padded" -X DELETE)
[ "$got" = 200 ] || fail "the padded resource was not stored ($got)"
curl -sS -o "$work/recorded" "$base/qor-host/v1/recorded"
! grep -q '/test/over\|/test/chunked' "$work/recorded" || fail "a refused body reached the plug-in"

# The connection limit: that many idle connections fill the server; the
# next one is closed unanswered. The idle timeout then closes them, and
# requests are answered again.
fds=()
opened=$(date +%s%N)
for _ in $(seq 1 "$max_connections"); do
  exec {fd}<>"/dev/tcp/127.0.0.1/$port"
  fds+=("$fd")
done
sleep 0.5
code=0
got=$(curl -sS -o /dev/null -w '%{http_code}' --max-time 5 "$base/qor-platform-config/v1/namespaces" 2>/dev/null) || code=$?
[ "$code" != 0 ] && [ "$got" = 000 ] || fail "connection $((max_connections + 1)) was answered ($got, curl $code)"
# The first idle connection is closed by the server: reading it ends.
timeout $((idle_timeout * 3)) cat <&"${fds[0]}" >/dev/null || fail "an idle connection stayed open"
closed=$(date +%s%N)
elapsed_ms=$(((closed - opened) / 1000000))
[ "$elapsed_ms" -ge $((idle_timeout * 1000 - 500)) ] || fail "an idle connection was closed after ${elapsed_ms} ms"
[ "$elapsed_ms" -le $((idle_timeout * 2000)) ] || fail "an idle connection was closed only after ${elapsed_ms} ms"
for fd in "${fds[@]}"; do exec {fd}<&-; done
sleep 0.5
got=$(curl -sS -o /dev/null -w '%{http_code}' --max-time 5 "$base/qor-platform-config/v1/namespaces")
[ "$got" = 200 ] || fail "after the idle connections were closed, a request answered $got"

kill -"$stop_signal" "$server"
code=0
wait "$server" || code=$?
server=""
[ "$code" = 0 ] || fail "the server exited with $code after SIG$stop_signal"
echo "serve loopback rules: $n cases, body limit, connection limit, idle timeout: ok"
