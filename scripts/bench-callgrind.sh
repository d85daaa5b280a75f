#!/bin/sh
# Runs each fixed run of the cycle driver under callgrind, counting only its measured part,
# and prints host instructions per emulated cycle.
set -e
driver=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for run in functional basic prompt; do
  cycles=$(valgrind --tool=callgrind --callgrind-out-file="$out/$run.out" \
             --toggle-collect='*measured_*' "$driver" $run 2>"$out/$run.log" | sed -n 's/^cycles //p')
  if [ -z "$cycles" ]; then cat "$out/$run.log"; exit 1; fi
  ir=$(sed -n 's/^summary: *//p' "$out/$run.out")
  awk -v r="$run" -v ir="$ir" -v c="$cycles" \
    'BEGIN { printf "%-10s %12.0f host instructions / %10.0f emulated cycles = %.2f per cycle\n", r, ir, c, ir / c }'
done
