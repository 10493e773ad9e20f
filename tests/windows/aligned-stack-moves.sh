#!/usr/bin/env bash
# No aligned move of a 32- or 64-byte vector may address the stack in a
# 64-bit Windows program: the stack is aligned to 16 bytes only there, so
# such a move faults whenever the frame lands on an odd 16. The build makes
# the assembler write unaligned moves instead; this finds any that slipped
# through (a compiler or flag change), even where no test runs the code.
# usage: aligned-stack-moves.sh OBJDUMP PROGRAM...
set -euo pipefail
objdump=$1
shift
found=0
for program in "$@"; do
  moves=$("$objdump" -d --no-show-raw-insn "$program" |
    grep -E '\svmov(aps|apd|dqa|dqa32|dqa64|ntps|ntpd|ntdq)\s' |
    grep -E '%[yz]mm[0-9]+' | grep -E '\(%r[sb]p[),]' || true)
  if [ -n "$moves" ]; then
    echo "aligned-stack-moves: $(basename "$program") moves wide vectors to or from the stack as aligned:" >&2
    head -5 <<<"$moves" >&2
    found=1
  fi
done
[ $found = 0 ] && echo "aligned-stack-moves: no aligned wide vector move on the stack in $# programs"
exit $found
