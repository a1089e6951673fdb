#!/usr/bin/env bash
# End to end over HTTP: `qor-host serve` with the built plug-in on a free
# loopback port, driven by curl. Delivers a compressed configuration
# notification and the login data packet, reads the namespaces and the
# readiness flags, receives the change events over the Server-Sent Events
# stream, fetches the inspector page and the endpoint list, and asks the server
# to stop, which must shut the plug-in down cleanly.
#
#   serve_over_http_test.sh [--launcher PROGRAM] [--stop-signal SIGNAL] HOST PLUGIN
#
# (the options: serve_test_options.sh)
set -euo pipefail
source "$(dirname "$0")/serve_test_options.sh" "$@"
# The first start of a Wine session boots its prefix, which takes a while.
start_seconds=120
work=$(mktemp -d)
server=""
stream=""
cleanup() {
  [ -n "$stream" ] && kill "$stream" 2>/dev/null || true
  if [ -n "$server" ]; then
    kill -9 "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; echo "--- server output" >&2; cat "$work/out" "$work/err" >&2 || true; exit 1; }

# Polls COMMAND every 50 ms for up to SECONDS; fails with WHAT when it never
# succeeds or the server exits.
wait_for() {
  local seconds=$1 what=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    kill -0 "$server" 2>/dev/null || fail "the server exited while waiting for $what"
    [ "$SECONDS" -lt "$deadline" ] || fail "waited ${seconds}s for $what"
    sleep 0.05
  done
}

"${launcher[@]}" "$host" serve "$plugin" --port 0 >"$work/out" 2>"$work/err" &
server=$!
wait_for "$start_seconds" "the server to announce its port" grep -q '^Listening on ' "$work/out"
base=$(sed -n 's|^Listening on \(http://127.0.0.1:[0-9]*\)/\r\{0,1\}$|\1|p' "$work/out")
[ -n "$base" ] || fail "the server did not announce its port"

curl -sS -N "$base/qor-host/v1/events?prefix=OnJsonApiEvent_qor-platform-config" >"$work/events" &
stream=$!
wait_for 20 "the event stream" grep -q '^: connected' "$work/events"

status=$(curl -sS -o "$work/ready0" -w '%{http_code}' "$base/qor-platform-config/v1/initial-configuration-complete")
[ "$status" = 200 ] || fail "readiness answered $status"
grep -qx 'false' "$work/ready0" || fail "readiness before any data: $(cat "$work/ready0")"

class=com.kestworks.platform.client.dynamic.configuration.ClientDynamicConfigurationNotification
body="{\"class\": \"$class\", \"configs\": \"{\\\"Alpha\\\": {\\\"x\\\": 1}, \\\"Beta\\\": {\\\"y\\\": \\\"[1,2]\\\"}}\", \"compress\": true}"
status=$(curl -sS -o "$work/lcds" -w '%{http_code}' -X POST -H 'Content-Type: application/json' -d "$body" "$base/qor-host/v1/lcds")
[ "$status" = 202 ] || fail "delivering the notification answered $status: $(cat "$work/lcds")"
grep -q '"message":"Namespaces updated"' "$work/lcds" || fail "no log lines with the delivery: $(cat "$work/lcds")"
curl -sS -o /dev/null -X POST "$base/qor-host/v1/run-jobs"
# The readiness flags as the host reads them from the plug-in's log lines.
curl -sS -o "$work/state1" "$base/qor-host/v1/state"
grep -q '"readiness":{"configurationArrived":true,"loginDataArrived":false}' "$work/state1" \
  || fail "flags after the configuration: $(cat "$work/state1")"

curl -sS -o "$work/login" -X PUT -H 'Content-Type: application/json' \
  -d '{"clientSystemStates": {"storeEnabled": true}, "summonerCatalog": {}, "locale": "en_GB"}' \
  "$base/qor-host/v1/login-data"

curl -sS -o "$work/ns" "$base/qor-platform-config/v1/namespaces"
tr -d ' \n' <"$work/ns" >"$work/ns.compact"
grep -q '"Alpha":{"x":1}' "$work/ns.compact" || fail "namespaces: $(cat "$work/ns")"
grep -q '"Beta":{"y":\[1,2\]}' "$work/ns.compact" || fail "bracketed string not parsed: $(cat "$work/ns")"
grep -q '"LoginDataPacket":{"locale":"en_GB"}' "$work/ns.compact" || fail "login data: $(cat "$work/ns")"

status=$(curl -sS -o "$work/missing" -w '%{http_code}' "$base/qor-platform-config/v1/namespaces/Gamma")
[ "$status" = 404 ] || fail "a missing namespace answered $status"
grep -q 'Could not find the namespace \\"Gamma\\"' "$work/missing" || fail "404 body: $(cat "$work/missing")"

status=$(curl -sS -o "$work/ready1" -w '%{http_code}' "$base/qor-platform-config/v1/initial-configuration-complete")
grep -qx 'true' "$work/ready1" || fail "readiness after both sources: $(cat "$work/ready1")"
curl -sS -o "$work/state2" "$base/qor-host/v1/state"
grep -q '"readiness":{"configurationArrived":true,"loginDataArrived":true}' "$work/state2" \
  || fail "flags after both sources: $(cat "$work/state2")"

# The inspector page at /, and the host's endpoints listed for curl users.
curl -sS -o "$work/page" "$base/"
grep -q '<title>qor-host inspector</title>' "$work/page" || fail "no inspector page at /"
grep -q "^Inspector page: $base/" "$work/out" || fail "serve did not print the page's URL: $(cat "$work/out")"
curl -sS -o "$work/help" "$base/qor-host/v1/help"
grep -q '"path": "/qor-host/v1/lcds"' "$work/help" || fail "help: $(cat "$work/help")"

# The stream saw the key, namespace and store events, and readiness.
events_arrived() { grep -q 'initial-configuration-complete' "$work/events" && grep -q 'namespaces_Alpha' "$work/events"; }
wait_for 20 "the events on the stream" events_arrived
grep -q '^event: OnJsonApiEvent_qor-platform-config_v1_namespaces_Alpha_x$' "$work/events" || fail "no key event: $(cat "$work/events")"
grep -q '^event: OnJsonApiEvent_qor-platform-config_v1_namespaces_Alpha$' "$work/events" || fail "no namespace event"
grep -q '^event: OnJsonApiEvent_qor-platform-config_v1_initial-configuration-complete$' "$work/events" || fail "no readiness event"

kill -"$stop_signal" "$server"
code=0
wait "$server" || code=$?
server=""
[ "$code" = 0 ] || fail "the server exited with $code after SIG$stop_signal"
grep -q 'plug-in shut down' "$work/err" || fail "no clean shutdown reported"
echo "serve over HTTP: ok"
