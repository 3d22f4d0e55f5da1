#!/bin/sh
# Stands in for xdg-open: writes a line to each of its streams, which it inherits from the
# program, then records its arguments in FAKE_OPEN_LOG (one line per run): once that line is
# there, so are the other two.
echo "xdg-open out: $*"
echo "xdg-open err: $*" >&2
printf '%s\n' "$*" >>"${FAKE_OPEN_LOG:?}"
