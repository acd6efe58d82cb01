#!/bin/sh
# Registers this copy of Zorvane for the current user: its desktop entry (so PDFs
# open with it) and its icons go under $XDG_DATA_HOME (default ~/.local/share),
# and nowhere else. Run it again after moving the folder.
set -eu
here=$(cd "$(dirname "$0")" && pwd -P)
data=${XDG_DATA_HOME:-$HOME/.local/share}

# The entry names this folder's program; these characters would need escapes
# there that some desktops read differently.
case $here in
  *[\"\`\$\\%]* | *'
'*)
    echo "install.sh: the folder $here has a character a desktop entry cannot hold; move it and run this again" >&2
    exit 1
    ;;
esac

for dir in "$here"/icons/hicolor/*/apps; do
  size=$(basename "$(dirname "$dir")")
  mkdir -p "$data/icons/hicolor/$size/apps"
  cp -f "$dir"/app.zorvane.reader.* "$data/icons/hicolor/$size/apps/"
done

mkdir -p "$data/applications"
entry="$data/applications/app.zorvane.reader.desktop"
while IFS= read -r line || [ -n "$line" ]; do
  case $line in
    'Exec=zorvane '*) printf 'Exec="%s/zorvane" %s\n' "$here" "${line#Exec=zorvane }" ;;
    *) printf '%s\n' "$line" ;;
  esac
done <"$here/app.zorvane.reader.desktop" >"$entry.tmp"
mv -f "$entry.tmp" "$entry"

if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database -q "$data/applications" || true
fi
if command -v gtk-update-icon-cache >/dev/null 2>&1 && [ -f "$data/icons/hicolor/index.theme" ]; then
  gtk-update-icon-cache -q "$data/icons/hicolor" || true
fi
echo "Zorvane is registered: $entry"
