# A private dictd for the scripts: its own port on 127.0.0.1, its own config
# and log in a scratch folder, stopped by its process id. Sourced, not run.
# (tests/import/dictd_peer_test.cpp starts one the same way.)

# start_dictd DIR NAME=DATA:INDEX...: serves each database NAME from the DATA
# (.dict or .dict.dz) and INDEX files; sets DICTD_PID and DICTD_PORT. As
# root dictd drops to user dictd, which must read DIR and write its log.
start_dictd() {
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
  DICTD_PORT=$(free_port)
  dictd -d nodetach --listen-to 127.0.0.1 -p "$DICTD_PORT" -c "$dir/dictd.conf" \
    --pid-file "$dir/dictd.pid" -L "$dir/dictd.log" >/dev/null 2>&1 &
  DICTD_PID=$!
  local k
  for k in $(seq 1 100); do
    dict -h 127.0.0.1 -p "$DICTD_PORT" -D >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "dictd did not answer on port $DICTD_PORT; its log:" >&2
  cat "$dir/dictd.log" >&2
  return 1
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
