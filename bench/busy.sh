# Sourced by the benchmark scripts' --busy runs: four cores kept busy by another program
# (stress-ng --cpu 4, installed with apt-get when missing) from busy_start until busy_stop or
# the script's end.
busy_pid=
busy_stop() {
  if [ -n "$busy_pid" ]; then
    kill "$busy_pid" 2>/dev/null || true
    wait "$busy_pid" 2>/dev/null || true
    busy_pid=
  fi
}
busy_start() {
  if ! command -v stress-ng >/dev/null 2>&1; then
    apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends stress-ng
  fi
  trap busy_stop EXIT INT TERM
  stress-ng --cpu 4 --quiet &
  busy_pid=$!
  sleep 2
}
