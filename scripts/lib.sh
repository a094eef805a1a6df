# Shared by the scripts: install missing Debian packages, run a private X
# server and put a text on its clipboard. Sourced, not run.

as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    echo "Installing packages needs root: run this script as root, or install sudo," >&2
    echo "or install the packages named above yourself with apt-get." >&2
    return 1
  fi
}

# need_packages PKG...: installs those of the packages that are missing,
# quietly: one line says what and where the package manager's output went.
# The package lists are brought up to date once a run, and only when
# something is missing.
need_packages() {
  local missing=()
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local log=${TMPDIR:-/tmp}/klavedo-apt.log
  echo "Installing ${missing[*]} (log: $log)" >&2
  if [ -z "${KLAVEDO_APT_UPDATED:-}" ]; then
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q >>"$log" 2>&1 ||
      { echo "apt-get update failed; see $log" >&2; return 1; }
    export KLAVEDO_APT_UPDATED=1
  fi
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" \
    >>"$log" 2>&1 || { echo "apt-get install failed; see $log" >&2; tail -n 20 "$log" >&2; return 1; }
}

# need_arm64_packages PKG...: as need_packages, after adding arm64 to dpkg's
# architectures if it is not there yet (the package lists are then read
# again, for the arm64 packages). Names take their architecture, libz-dev:arm64.
need_arm64_packages() {
  if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    echo "Adding the arm64 architecture to dpkg" >&2
    as_root dpkg --add-architecture arm64 || return 1
    unset KLAVEDO_APT_UPDATED
  fi
  need_packages "$@"
}

# start_x_server DIR: starts Xvfb on a free display, exports DISPLAY and
# sets XSERVER_PID. DIR is a scratch folder.
start_x_server() {
  local dir=$1
  Xvfb -displayfd 3 -nolisten tcp -screen 0 320x240x24 3>"$dir/display" >/dev/null 2>&1 &
  XSERVER_PID=$!
  local k
  for k in $(seq 1 150); do
    if grep -q . "$dir/display" 2>/dev/null; then
      export DISPLAY=":$(head -n 1 "$dir/display")"
      return 0
    fi
    sleep 0.1
  done
  echo "Xvfb did not start" >&2
  return 1
}

# own_clipboard TEXT: an xclip process owns the clipboard with TEXT; sets
# CLIP_PID. Waits until the text can be read back.
own_clipboard() {
  printf '%s' "$1" | xclip -selection clipboard -quiet -i >/dev/null 2>&1 &
  CLIP_PID=$!
  local k
  for k in $(seq 1 100); do
    # The x keeps the text's trailing line ends, which $(...) would drop.
    [ "$(xclip -selection clipboard -o 2>/dev/null; echo x)" = "${1}x" ] && return 0
    sleep 0.05
  done
  echo "the clipboard could not be set" >&2
  return 1
}

stop_pid() {
  [ -n "${1:-}" ] || return 0
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
