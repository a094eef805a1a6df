# The programs klavedo's lookups are compared with, started and asked in one
# way for the manual checks (which source this file) and for the peer tests
# (which run it: `scripts/peers.sh FUNCTION ARG...`): a private dictd asked
# by dict, and sdcv reading a folder of its own. Both sides of a comparison
# are whitespace-squeezed here: klavedo-import re-indents bodies and each
# peer indents in its own way. Each peer gets the locale it needs where it
# is started, whatever the caller's: sdcv reads its argument in the
# locale's charset.

. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# The UTF-8 locale that Debian has without generating any.
PEER_LOCALE=C.UTF-8
# The most a lookup prints of an entry: longer ones are cut.
PRINTED_BYTES=8000

# squeeze: whitespace runs as one space, none at either end.
squeeze() {
  LC_ALL=C tr -s ' \t\r\n' '    ' | LC_ALL=C sed -e 's/^ //' -e 's/ $//'
}

# free_port: a TCP port on 127.0.0.1 that nothing listens on now.
free_port() {
  local port
  for port in $(shuf -i 20000-60000 -n 50); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  return 1
}

# dictd_config DIR NAME=DATA:INDEX...: DIR/dictd.conf serving each database
# NAME from the DATA (.dict or .dict.dz) and INDEX files, and an empty log.
# As root dictd drops to user dictd, which must read DIR and write its log.
dictd_config() {
  local dir=$1
  shift
  chmod 755 "$dir"
  : >"$dir/dictd.conf"
  local db name files
  for db in "$@"; do
    name=${db%%=*}
    files=${db#*=}
    printf 'database %s { data "%s" index "%s" }\n' "$name" "${files%%:*}" "${files#*:}" >>"$dir/dictd.conf"
  done
  : >"$dir/dictd.log"
  chmod 644 "$dir/dictd.conf"
  chmod 666 "$dir/dictd.log"
}

# serve_dictd DIR PORT: becomes dictd, serving DIR/dictd.conf on 127.0.0.1.
serve_dictd() {
  exec env LC_ALL=$PEER_LOCALE dictd -d nodetach --listen-to 127.0.0.1 -p "$2" -c "$1/dictd.conf" \
    --pid-file "$1/dictd.pid" -L "$1/dictd.log" >/dev/null 2>&1
}

# wait_dictd DIR PORT: waits up to ten seconds for dictd to answer on PORT;
# shows its log when it does not.
wait_dictd() {
  local k
  for k in $(seq 1 100); do
    LC_ALL=$PEER_LOCALE dict -h 127.0.0.1 -p "$2" -D >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "dictd did not answer on port $2; its log:" >&2
  cat "$1/dictd.log" >&2
  return 1
}

# start_dictd DIR NAME=DATA:INDEX...: a private dictd for the databases;
# sets DICTD_PID and DICTD_PORT.
start_dictd() {
  local dir=$1
  dictd_config "$@"
  DICTD_PORT=$(free_port)
  serve_dictd "$dir" "$DICTD_PORT" &
  DICTD_PID=$!
  wait_dictd "$dir" "$DICTD_PORT"
}

# dict_text PORT DB WORD: the definitions dict prints for WORD, squeezed
# (nothing when there is none). With -f each opens with a "HOST TAB PORT TAB
# DB TAB NAME" line, and every text line is indented by two spaces.
dict_text() {
  LC_ALL=$PEER_LOCALE dict -h 127.0.0.1 -p "$1" -d "$2" -f -- "$3" 2>/dev/null |
    awk '/\t/ && !/^  / { begun = 1; print ""; next } begun { print }' | squeeze
}

# sdcv_folder FOLDER FILE...: links to the files of one StarDict dictionary
# in FOLDER. sdcv writes a cache beside the .idx, and sees every dictionary
# of its folder: each gets a folder of its own.
sdcv_folder() {
  local folder=$1 f
  shift
  mkdir -p "$folder"
  for f in "$@"; do
    ln -sf "$(cd "$(dirname "$f")" && pwd)/$(basename "$f")" "$folder/"
  done
}

# sdcv_definitions FOLDER WORD: the definitions sdcv gives for WORD exactly,
# one a line, each squeezed. FOLDER is its HOME too, so that it reads and
# writes nothing of the machine's.
sdcv_definitions() {
  local definition
  env -u SDCV_PAGER -u STARDICT_DATA_DIR LC_ALL=$PEER_LOCALE HOME="$1" \
    sdcv -n -e -x -j -2 "$1" "$2" | jq -j '.[] | .definition + "\u0000"' |
    while IFS= read -r -d '' definition; do
      printf '%s' "$definition" | squeeze
      echo
    done
  return "${PIPESTATUS[0]}"
}

# sample_lines SEED N: N lines of standard input picked at random, the same
# for one seed on every run.
sample_lines() {
  awk -v seed="$1" 'BEGIN { srand(seed) } { printf "%.12f\t%s\n", rand(), $0 }' |
    LC_ALL=C sort -k1,1 | cut -f2- | awk -v n="$2" 'NR <= n'
}

# look_up KLAVEDO DICTIONARY WORD OUT: klavedo's lookup of WORD on the
# clipboard of the X server in DISPLAY, its output in OUT. An owner that went
# away too soon gives no entry: it is tried three times. Status 2 when the
# clipboard could not be set, else klavedo's.
look_up() {
  local k status=2
  for k in 1 2 3; do
    if own_clipboard "$3" 2>/dev/null; then
      status=0
      env -u WAYLAND_DISPLAY "$1" "$2" >"$4" || status=$?
    fi
    stop_pid "$CLIP_PID"
    CLIP_PID=
    [ $status -eq 0 ] && return 0
  done
  return $status
}

# klavedo_text OUT: the body of the entry klavedo printed in OUT, squeezed:
# the lines after the empty line and the head line.
klavedo_text() {
  tail -n +3 "$1" | squeeze
}

# Run as a program: the function named first, with the arguments after it.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  "$@"
fi
