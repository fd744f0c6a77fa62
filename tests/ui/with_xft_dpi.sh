#!/usr/bin/env bash
# Runs a program on a private X server whose resources say Xft.dpi DPI, as a desktop's font
# scaling setting does. usage: with_xft_dpi.sh DPI PROGRAM [ARGS...]
set -euo pipefail
dpi=$1; shift
work=$(mktemp -d)
XVFB_PID=
cleanup() { [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
source "$(dirname "$(realpath "$0")")/../support/xserver.sh"
start_xvfb "$work" || { echo "Xvfb did not start" >&2; exit 1; }
# What xrdb -merge would leave on the root window, set without it.
xprop -root -format RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	$dpi"
unset QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR QT_FONT_DPI
QT_QPA_PLATFORM=xcb "$@"
