#!/bin/sh
# Runs a command on a desktop of its own: a private D-Bus session with an unlocked keyring and a
# virtual X display, in a temporary home, so the real program can be started as a user would
# start it and nothing of the real user's is read or written.
set -eu
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config"
export XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=xcb
# The X keyboard library reads counted, unterminated names through strndup, which the strict
# string checks of AddressSanitizer take for an overflow; every other check stays on.
# The driver is not leak-checked, the program it starts is: at the driver's exit LeakSanitizer
# reports, in some runs only, strdup'ed blocks of a library already unloaded (an unknown module).
if [ -n "${ASAN_OPTIONS:-}" ]; then
  export KORVALE_PROGRAM_ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"
  export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0:detect_leaks=0"
fi
dbus-run-session -- sh -c '
  printf "" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  exec xvfb-run -a -s "-screen 0 1600x900x24" "$@"' desktop "$@"
