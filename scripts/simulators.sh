# Register simulators for the scripts that drive the add-in against them;
# sourced, not run. A demo script names how many registers it drives in a line
# "# simulators: N" (one when it says nothing); each gets a simulator of its own
# on a free port of 127.0.0.1, with a request log of its own. A line
# "# simulator options: ..." gives each of them those options too (the faults
# a script arms before it starts: --fault drop:receipt).
#
#   source scripts/simulators.sh
#   start_sim LOG [OPTION...]     one simulator; sets sim_url
#   start_sims DIR SCRIPT         as many as SCRIPT drives, logs DIR/register.log,
#                                 DIR/register-2.log, ...; sets sim_vars (the
#                                 addin-host arguments --var SIM_URL=..., --var
#                                 SIM_URL_2=..., ...) and sim_urls
#   stop_sims                     stops them all (a simulator's log is whole only
#                                 once it has stopped)
#
# SIM_BIN names the simulator (default build/dev/tools/register-sim/register-sim);
# SIM_ARGS are its options (by default "--max-seconds 600", so that a run that
# dies halfway leaves nothing running for long).

SIM_BIN=${SIM_BIN:-build/dev/tools/register-sim/register-sim}
sim_pids=()
sim_vars=()
sim_urls=()

stop_sims() {
  local pid
  for pid in "${sim_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  sim_pids=()
}

sim_options() {
  sed -n 's/^# simulator options: *//p' "$1" | head -n 1
}

sims_needed() {
  local count
  count=$(sed -n 's/^# simulators: *\([0-9][0-9]*\) *$/\1/p' "$1" | head -n 1)
  echo "${count:-1}"
}

start_sim() {
  local fifo first log=$1
  shift
  fifo=$(mktemp -u "${TMPDIR:-/tmp}/register-sim.XXXXXX")
  mkfifo "$fifo"
  # shellcheck disable=SC2086
  "$SIM_BIN" --port 0 ${SIM_ARGS---max-seconds 600} "$@" >"$fifo" 2>"$log" &
  sim_pids+=($!)
  # The simulator's first line names the port it got; reading it through the
  # pipe is the wait until it listens.
  read -r first <"$fifo" || true
  rm -f "$fifo"
  case "$first" in
    "listening on http://127.0.0.1:"*) sim_url=${first#listening on } ;;
    *)
      echo "register-sim did not start" >&2
      cat "$log" >&2
      return 1
      ;;
  esac
}

start_sims() {
  local n options
  sim_vars=()
  sim_urls=()
  # shellcheck disable=SC2207
  options=($(sim_options "$2"))
  for n in $(seq 1 "$(sims_needed "$2")"); do
    if [ "$n" -eq 1 ]; then
      start_sim "$1/register.log" "${options[@]}" || return 1
      sim_vars+=(--var "SIM_URL=$sim_url")
    else
      start_sim "$1/register-$n.log" "${options[@]}" || return 1
      sim_vars+=(--var "SIM_URL_$n=$sim_url")
    fi
    sim_urls+=("$sim_url")
  done
}
