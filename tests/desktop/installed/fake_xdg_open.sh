#!/bin/sh
# Stands in for xdg-open: records its arguments in FAKE_OPEN_LOG (one line per run) and
# writes a line to each of its streams, which it inherits from the program.
printf '%s\n' "$*" >>"${FAKE_OPEN_LOG:?}"
echo "xdg-open out: $*"
echo "xdg-open err: $*" >&2
