# Sourced by the scripts that change the machine: `use_root WHO WHAT` sets the
# array as_root to the prefix that runs a command as root (nothing for root,
# sudo otherwise), or ends the script with "WHO: need root or sudo to WHAT"
# when neither is there.
use_root() {
  if [ "$(id -u)" -eq 0 ]; then
    as_root=()
  elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
  else
    echo "$1: need root or sudo to $2" >&2
    exit 1
  fi
}
