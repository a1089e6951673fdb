# Sourced by the serve tests with their arguments:
#
#   [--launcher PROGRAM] [--stop-signal SIGNAL] HOST PLUGIN
#
# Sets `launcher` (an array: run HOST through PROGRAM, e.g. cmake/wine-run.sh
# for qor-host.exe), `stop_signal` (the signal that asks the server to stop:
# TERM, the default, or INT, which Wine hands to a Windows program as Ctrl-C),
# `host` and `plugin`.
launcher=()
stop_signal=TERM
while [ $# -gt 2 ]; do
  case $1 in
    --launcher) launcher=("$2"); shift 2 ;;
    --stop-signal) stop_signal=$2; shift 2 ;;
    *) echo "$(basename "$0"): unknown option $1" >&2; exit 2 ;;
  esac
done
host=$1
plugin=$2
