# Sourced by the probe tests: peer_port PID FILE waits until the peer program
# started as PID has written "port N" to FILE and sets $port to N. It waits
# up to a minute (a loaded machine starts programs slowly) and fails at once
# when the peer has ended.
peer_port() {
  local pid="$1" file="$2"
  port=""
  for _ in $(seq 1 600); do
    # The shell may not have made the file yet: not there is not started.
    port="$(sed -n 's/^port //p' "$file" 2>/dev/null || true)"
    [ -n "$port" ] && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "the peer did not start" >&2
  return 1
}
