#!/usr/bin/env bash
# Runs a Windows program under Wine, headless, for CTest and the scripts.
#
# Wine's background processes (the wineserver, services, device drivers)
# inherit the standard streams of the Wine process that starts them, and a
# caller that reads those streams (CTest) would wait for them to close. So the
# session is started here with its streams discarded, once, under a lock,
# before the program runs; the server lingers for QOR_WINE_LINGER seconds after
# the last program ends (scripts/test.sh ends it at once with wineserver -k).
#
# WINEPREFIX defaults to .cache/wine in the source tree.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX="${WINEPREFIX:-$here/.cache/wine}"
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko installers: nothing here needs .NET or HTML rendering.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$WINEPREFIX"
{
  flock 9
  # The lock descriptor is closed for them, or they would hold the lock.
  if wineserver -p"${QOR_WINE_LINGER:-300}" </dev/null >/dev/null 2>&1 9>&-; then
    wine wineboot </dev/null >/dev/null 2>&1 9>&- || true
  fi
} 9>"$WINEPREFIX.lock"
exec wine "$@"
