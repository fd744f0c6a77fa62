# Shell helper of the scripts that give the real program a scratch home and runtime folder.

# remove_work_dir FOLDER: removes a test's scratch folder. When the program asks the desktop
# portal for a setting on the test's session bus, the bus may start the portal and with it the
# document portal, whose FUSE mount in the scratch runtime folder can outlive the bus for a
# moment; such mounts are detached first, so that the folder goes whatever the timing.
remove_work_dir() {
  local dir=$1 mount
  while read -r _ mount _; do
    case "$mount" in
      "$dir"/*)
        umount -l "$mount" 2>/dev/null || fusermount3 -uz "$mount" 2>/dev/null ||
          fusermount -uz "$mount" 2>/dev/null || true ;;
    esac
  done < /proc/self/mounts
  rm -rf "$dir"
}
