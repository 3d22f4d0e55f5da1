#!/usr/bin/env bash
# Runs a command in a network namespace of its own, with only the loopback interface up, when
# the system allows one: a test that must take the fixed port 8766 then shares it with nothing
# else on the machine (another suite running beside this one). Elsewhere the command runs as
# it is, and CTest's port_8766 resource lock keeps such tests of one suite apart.
set -euo pipefail
if unshare -n true 2>/dev/null; then
  exec unshare -n bash -c 'ip link set lo up && exec "$@"' own_network "$@"
fi
exec "$@"
