#!/usr/bin/env bash
# Runs a command as an ordinary user. As root (CI) it drops to nobody (uid and gid 65534, no
# supplementary groups) with a HOME and a TMPDIR that user owns; otherwise it runs it as it is.
# usage: as_user.sh <command> [args...]
set -euo pipefail
if [ "$(id -u)" != 0 ]; then
  exec "$@"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/tmp" "$work/bin"
chown -R 65534:65534 "$work/home" "$work/tmp"
chmod 711 "$work"
# The build tree may lie where that user cannot reach it (a clone under /root): run a copy.
program=$work/bin/$(basename "$1")
install -m 755 "$1" "$program"
shift
setpriv --reuid=65534 --regid=65534 --clear-groups \
  env HOME="$work/home" TMPDIR="$work/tmp" XDG_CONFIG_HOME= "$program" "$@"
