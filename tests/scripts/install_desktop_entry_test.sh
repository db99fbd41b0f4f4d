#!/usr/bin/env bash
# scripts/install-desktop-entry against a scratch data folder: the entry passes
# desktop-file-validate, starts the built program and names icons that exist at
# their sizes; a second run changes nothing.
#   install_desktop_entry_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
SOURCE="$1"
BUILD="$2"
APP_ID=com.vistora.studio
SCRATCH="$(mktemp -d)"
trap 'rm -rf "$SCRATCH"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

XDG_DATA_HOME="$SCRATCH/share" bash "$SOURCE/scripts/install-desktop-entry" "$BUILD"
ENTRY="$SCRATCH/share/applications/$APP_ID.desktop"
[ -f "$ENTRY" ] || fail "no $ENTRY"
desktop-file-validate "$ENTRY" || fail "the entry does not validate"

grep -qx "Exec=\"$(realpath "$BUILD")/vistora\"" "$ENTRY" || fail "Exec does not name $BUILD/vistora: $(grep ^Exec= "$ENTRY")"
grep -qx "Icon=$APP_ID" "$ENTRY" || fail "Icon is not $APP_ID"
for size in 32 128 256; do
  icon="$SCRATCH/share/icons/hicolor/${size}x${size}/apps/$APP_ID.png"
  [ -f "$icon" ] || fail "no $icon"
  got="$(ffprobe -v error -show_entries stream=width,height -of csv=p=0 "$icon")"
  [ "$got" = "$size,$size" ] || fail "$icon is $got"
done

before="$(cd "$SCRATCH/share" && find applications icons -type f -name "$APP_ID*" -exec sha256sum {} + | sort)"
XDG_DATA_HOME="$SCRATCH/share" bash "$SOURCE/scripts/install-desktop-entry" "$BUILD"
after="$(cd "$SCRATCH/share" && find applications icons -type f -name "$APP_ID*" -exec sha256sum {} + | sort)"
[ "$before" = "$after" ] || fail "a second run changed the installed files"
echo "ok"
