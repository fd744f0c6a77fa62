# Shell helper of the scripts that talk to desktop services over D-Bus. Source it after
# `set -euo pipefail`.

# on_private_session_bus "SERVICE..." COMMAND...: unless this script already runs on one, runs
# COMMAND (the calling script again, with its arguments) on a session bus of its own, which can
# start the named D-Bus services (their .service files from /usr/share/dbus-1/services) and
# nothing else, then exits with COMMAND's status. On that bus QUELMO_PORTAL_WORK names a scratch
# folder, which is removed afterwards.
on_private_session_bus() {
  [ -n "${QUELMO_PORTAL_WORK:-}" ] && return 0
  local services=$1 bus_work s rc=0
  shift
  bus_work=$(mktemp -d)
  mkdir -p "$bus_work/services"
  for s in $services; do
    cp "/usr/share/dbus-1/services/$s.service" "$bus_work/services/"
  done
  cat >"$bus_work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$bus_work</listen>
  <servicedir>$bus_work/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  QUELMO_PORTAL_WORK=$bus_work dbus-run-session --config-file="$bus_work/bus.conf" -- "$@" ||
    rc=$?
  rm -rf "$bus_work"
  exit "$rc"
}
