#!/usr/bin/env bash
# Checks the installed desktop integration files with the tools desktops use:
#   check_desktop_files.sh metainfo FILE   appstreamcli validate (no network)
#   check_desktop_files.sh mime FILE        update-mime-database accepts it and
#                                           maps *.sorvane to the type and icon
#   check_desktop_files.sh man FILE...      groff reads the pages without a warning
# Exits 77 (skipped) when the tool is not installed.
set -euo pipefail

need() {
  command -v "$1" >/dev/null || { echo "skipped: $1 is not installed (Debian package $2)"; exit 77; }
}

case "$1" in
  metainfo)
    need appstreamcli appstream
    appstreamcli validate --no-net "$2"
    ;;
  mime)
    need update-mime-database shared-mime-info
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    mkdir -p "$work/packages"
    cp "$2" "$work/packages/sorvane.xml"
    update-mime-database "$work" 2>/dev/null
    grep -qx 'application/x-sorvane-project:\*\.sorvane' <(cut -d: -f2- "$work/globs2") ||
      { echo "*.sorvane is not mapped to application/x-sorvane-project"; exit 1; }
    grep -qx 'application/x-sorvane-project:sorvane' "$work/icons" ||
      { echo "the project type has no icon 'sorvane'"; exit 1; }
    ;;
  man)
    need groff groff-base
    shift
    warnings=$(groff -ww -z -man "$@" 2>&1)
    [[ -z "$warnings" ]] || { echo "$warnings"; exit 1; }
    ;;
  *)
    echo "usage: $0 metainfo|mime|man FILE..." >&2
    exit 2
    ;;
esac
