# Sourced by the set-up scripts: one line per step on the terminal, each step's full output in a
# log file ($TW_STEP_LOG), and the end of that log when a step fails; and the compiler launcher
# every build folder is configured with.

# Sets the array launcher to CMake's options for compiling through ccache where it is installed
# (empty otherwise). Paths inside the tree are hashed relative to it, so another checkout reuses
# the results.
ccache_launcher() {
  launcher=()
  if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
  fi
}

# Appends this run to the log file, under a header with the date and the script, and hands the log
# on to the scripts this one runs. Earlier runs stay above it: the first set-up of a machine is the
# one to read when something went wrong there.
step_log_open() {
  TW_STEP_LOG="$1"
  mkdir -p "$(dirname "$TW_STEP_LOG")"
  printf '\n######## %s, run of %s\n' "$(basename "$0")" "$(date '+%Y-%m-%d %H:%M:%S %z')" >> "$TW_STEP_LOG"
  export TW_STEP_LOG
}

# step "what is being done" command [arguments...]
# Runs the command with its output appended to the log; on failure prints the log's last lines and
# exits with the command's status. A shell function run as a step runs without errexit (bash turns
# it off inside a condition), so such functions check their own commands.
step() {
  local what="$1"; shift
  local log="${TW_STEP_LOG:-/dev/null}"
  local start=$SECONDS status=0
  printf '%s ... ' "$what"
  printf '\n==== %s\n$ %s\n' "$what" "$*" >> "$log"
  "$@" >> "$log" 2>&1 < /dev/null || status=$?
  if [ "$status" -eq 0 ]; then
    echo "done ($((SECONDS - start)) s)"
    return 0
  fi
  echo "failed"
  if [ "$log" != /dev/null ]; then
    echo "---- the last 30 lines of $log ----" >&2
    tail -n 30 "$log" >&2
    echo "---- (the full output is in $log) ----" >&2
  fi
  exit "$status"
}
