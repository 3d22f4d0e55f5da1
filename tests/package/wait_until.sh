# shellcheck shell=bash
# wait_until SECONDS COMMAND...: runs COMMAND every 20 ms until it succeeds; false once
# SECONDS have passed. Sourced by the package checks.
wait_until() {
  local end=$((SECONDS + $1))
  shift
  while ((SECONDS < end)); do
    if "$@"; then return 0; fi
    sleep 0.02
  done
  "$@"
}
