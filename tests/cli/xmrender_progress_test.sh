#!/usr/bin/env bash
# xmrender's progress line: on a terminal (tmux) it shows how far a long
# render has come, and makes way for the summary at the end; with standard
# error in a file there is only the summary. No sound goes to a terminal.
# usage: xmrender_progress_test.sh BIN_DIR
source "$(dirname "$0")/tmux.bash" "$1"

"$bin/make-song" demo.xm || { echo "cannot write the demo song" >&2; exit 1; }
# Four hours of sound: several seconds of work with the fastest mixer
# kernel, well past the second after which the line appears (an hour takes
# under a second).
cat >pane.sh <<PANE
cd "$work"
"$bin/xmrender" demo.xm --seconds 14400 --raw /dev/null
echo \$? >status.txt
"$bin/xmrender" demo.xm --raw -
echo \$? >binary-status.txt
exec sleep 600
PANE
tm new-session -d -s play -x 120 -y 6 "bash $work/pane.sh"
wait_screen '^xmrender: demo.xm: [0-9]+(:[0-9]{2})+ of 4:00:00 \([0-9]+%\)$' 60 || fail "no progress line: $(screen)"
for _ in $(seq 1200); do [ -s status.txt ] && break; sleep 0.1; done
[ "$(cat status.txt 2>/dev/null)" = 0 ] || fail "exit status '$(cat status.txt 2>/dev/null)'"
screen | grep -q ' of 4:00:00 ' && fail "the progress line stayed: $(screen)"
[ "$(screen | grep -c '^xmrender: demo.xm: 718372 blocks, 635040848 frames, 14400.019 s at 44100 Hz, as asked')" = 1 ] ||
  fail "the summary is not the one line left: $(screen)"

# Sound is not written to a terminal.
for _ in $(seq 100); do [ -s binary-status.txt ] && break; sleep 0.1; done
[ "$(cat binary-status.txt 2>/dev/null)" = 2 ] || fail "--raw - to a terminal: exit status '$(cat binary-status.txt)'"
screen | grep -q '^xmrender: no sound to a terminal: redirect standard output, or give --raw a file$' ||
  fail "--raw - to a terminal: $(screen)"

"$bin/xmrender" demo.xm --seconds 14400 --raw /dev/null 2>stderr.txt
[ "$(wc -l <stderr.txt)" = 1 ] && ! grep -q $'\r' stderr.txt || fail "not a terminal, yet: $(cat -A stderr.txt | head -c 300)"

finish "xmrender progress"
