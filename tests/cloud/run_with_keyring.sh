#!/bin/sh
# Runs a program against a private gnome-keyring on a private session bus, in
# a throw-away home, so the user's keyring is never touched.
# Usage: run_with_keyring.sh PROGRAM [ARGUMENTS...]
set -eu

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
export HOME="$home" XDG_DATA_HOME="$home/share" XDG_CONFIG_HOME="$home/config" \
  XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run"
unset DISPLAY WAYLAND_DISPLAY

exec dbus-run-session -- sh -c '
  set -eu
  # An empty unlock password leaves the login keyring locked; any other works.
  printf test | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null &
  keyring=$!
  trap "kill $keyring 2>/dev/null; wait $keyring 2>/dev/null || true" EXIT
  tries=0
  until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; do
    tries=$((tries + 1))
    if [ "$tries" -gt 200 ] || ! kill -0 "$keyring" 2>/dev/null; then
      echo "gnome-keyring-daemon did not start" >&2
      exit 1
    fi
    sleep 0.05
  done
  VISTORA_PRIVATE_KEYRING=1 "$0" "$@"
' "$@"
