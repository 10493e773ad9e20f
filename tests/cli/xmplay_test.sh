#!/usr/bin/env bash
# xmplay as a person uses it: in a real terminal (tmux, keys sent, the screen
# read back) with SDL's disk audio driver in place of a sound card.
#   - without a terminal: a line per song and order position, a song that
#     does not load is named and skipped, exit status 1; the sound written
#     equals xmrender's render of the song, bit for bit;
#   - in a terminal: the status line (titles made harmless), keys for the
#     next song, orders, pause and quit; songs end by themselves; --loop;
#     the tempo and pitch keys; --pattern, whose marked row is always the
#     heard row the status line names, with as many channels as fit;
#   - without a sound device: the songs play in silence, in real time,
#     "(no sound device)" in the status line, or one line without a
#     terminal, status 0;
#   - the terminal's settings come back after q, Escape, Ctrl+C (the process
#     then dies of SIGINT) and while stopped by Ctrl+Z.
# usage: xmplay_test.sh BIN_DIR
source "$(dirname "$0")/tmux.bash" "$1"

"$bin/write-test-songs" . && "$bin/make-song" demo.xm || { echo "cannot write the test songs" >&2; exit 1; }
# A title that would clear the screen and ring the bell if printed as it is.
cp short.xm evil.xm
printf 'x\033[2J\007y' | dd of=evil.xm bs=1 seek=17 conv=notrunc status=none
export SDL_AUDIODRIVER=disk

first_nonzero() { perl -0777 -ne 'print /[^\0]/ ? $-[0] : -1' "$1"; }

# --- without a terminal ---
SDL_DISKAUDIOFILE=plain.raw "$bin/xmplay" short.xm missing.xm jump.xm </dev/null >out.txt 2>err.txt
status=$?
[ $status -eq 1 ] || fail "plain: exit status $status, not 1"
grep -qx 'xmplay: cannot load missing.xm: no such file or directory' err.txt || fail "plain: $(cat err.txt)"
grep -qx 'xmplay: 1/3 short.xm: "short", 2 order positions, 0:02' out.txt || fail "plain: $(cat out.txt)"
grep -qx 'xmplay: 3/3 jump.xm: "jump", 2 order positions, 0:02' out.txt || fail "plain: $(cat out.txt)"
[ "$(grep -c '^order 1 (pattern 1) at 0:0[12]$' out.txt)" = 2 ] || fail "plain: order lines: $(cat out.txt)"
# The device file holds the last song played, from the first sound on.
"$bin/xmrender" jump.xm --raw jump.raw 2>/dev/null
cap=$(first_nonzero plain.raw) ref=$(first_nonzero jump.raw)
length=$(($(stat -c %s jump.raw) - ref))
[ "$cap" -ge 0 ] && [ $(($(stat -c %s plain.raw) - cap)) -ge "$length" ] ||
  fail "plain: the device got $(stat -c %s plain.raw) bytes, not the whole song"
cmp -s -i "$cap:$ref" -n "$length" plain.raw jump.raw || fail "plain: the sound played differs from xmrender's"

# --- in a terminal ---
# Runs xmplay with the arguments in a new pane; its exit status lands in
# status.txt and the terminal settings before and after in stty-*.txt.
# With JOBS=1 the pane's shell runs it as a job of its own, as an
# interactive shell does, so that Ctrl+Z stops it; the shell then notes
# the settings while it is stopped (stty-stopped.txt) and lets it go on.
play_in_terminal() {
  rm -f status.txt stty-*.txt
  printf '%q ' "$bin/xmplay" "$@" >command.txt
  local stopped=
  [ -n "${JOBS:-}" ] && stopped='stty -a >stty-stopped.txt; fg'
  cat >pane.sh <<EOF
trap true INT
${JOBS:+set -m}
cd "$work"
stty -g >stty-before.txt
SDL_DISKAUDIOFILE="${AUDIO_FILE:-$work/terminal.raw}" $(cat command.txt)
$stopped
echo \$? >status.txt
stty -g >stty-after.txt
exec sleep 600
EOF
  # A session beside "play" keeps the server up, so that killing "play"
  # never ends the server while the next one is being started on it.
  tm has-session -t keep 2>/dev/null || tm new-session -d -s keep "exec sleep 100000"
  tm kill-session -t play 2>/dev/null
  tm new-session -d -s play -x "${WIDTH:-110}" -y "${HEIGHT:-12}" "bash $work/pane.sh"
  pane_tty=$(tm display -p -t play '#{pane_tty}')
}
wait_end() { # seconds; then checks the exit status and the settings
  local i
  for ((i = 0; i < $1 * 10; i++)); do
    [ -s stty-after.txt ] && break
    sleep 0.1
  done
  [ "$(cat status.txt 2>/dev/null)" = "$2" ] || fail "$CASE: exit status '$(cat status.txt 2>/dev/null)', not $2"
  cmp -s stty-before.txt stty-after.txt || fail "$CASE: the terminal settings were not restored"
}
key_mode() { stty -F "$pane_tty" -a | grep -q -- '-icanon' && stty -F "$pane_tty" -a | grep -q -- '-echo '; }
order_shown() { screen | sed -n 's/.*order \([0-9]*\)\/.*/\1/p' | tail -n 1; }

CASE="keys"
play_in_terminal evil.xm demo.xm
wait_screen '^\[1/2\] evil.xm "x\?\[2J\?y"  order 0/2 row [0-9]+  speed 6 at 125 BPM  0:0[0-9] / 0:02' 10 ||
  fail "$CASE: no status line with the title made harmless: $(screen)"
key_mode || fail "$CASE: the terminal echoes or edits lines while xmplay plays"
tm send-keys -t play n
wait_screen '^\[2/2\] demo.xm "tundra"  order 0/8 row [0-9]+  speed [0-9]+ at [0-9]+ BPM  0:0[0-9] / 1:05$' 10 ||
  fail "$CASE: n: $(screen)"
[ "$(screen | grep -c '^\[[12]/2\]')" = 1 ] || fail "$CASE: more than one status line: $(screen)"
for step in "Right 1" "Right 2" "Left 1"; do
  read -r key order <<<"$step"
  tm send-keys -t play "$key"
  wait_screen "order $order/8 row" 5 || fail "$CASE: $key did not go to order $order: $(screen)"
done
tm send-keys -t play Space
wait_screen '\(paused\)$' 5 || fail "$CASE: space did not pause: $(screen)"
sleep 0.3
held=$(screen | grep '^\[2/2\]')
sleep 1.2
[ "$(screen | grep '^\[2/2\]')" = "$held" ] || fail "$CASE: the position moved while paused: $held, then $(screen)"
tm send-keys -t play Space
wait_screen '0:[0-9][0-9] / 1:05$' 5 || fail "$CASE: space did not resume: $(screen)"
tm send-keys -t play q
wait_end 10 0

CASE="a narrow terminal"
# The status line fits the width: the path gives way first, then the title,
# the tempo and the song's number, and the path takes the room left; what
# the song is doing and the channels muted stay.
long="a folder with a long name/and another one"
mkdir -p "$long"
cp demo.xm "$long/the demo song.xm"
# (The room left for the path changes by a column with the row's digits.)
for step in "80|\[1/1\] \.\.\.[a-z ]*/the demo song\.xm  order 0/8 row [0-9]+  0:0[0-9] / 1:05  muted 2  \(paused\)" \
            "60|\.\.\.[a-z ]*song\.xm  order 0/8 row [0-9]+  0:0[0-9] / 1:05  muted 2  \(paused\)" \
            "30|0:0[0-9]  muted 2  \(paused\)"; do
  width=${step%%|*} expected=${step#*|}
  WIDTH=$width play_in_terminal "$long/the demo song.xm"
  wait_screen 'order 0/8' 10 || fail "$CASE: no status line at $width columns: $(screen)"
  tm send-keys -t play 2 Space
  wait_screen "^$expected\$" 5 || fail "$CASE: at $width columns: $(screen)"
  line=$(screen | grep paused)
  [ ${#line} -lt "$width" ] || fail "$CASE: the line fills the $width columns: $line"
  tm send-keys -t play q
  wait_end 10 0
done

CASE="songs that end by themselves"
play_in_terminal short.xm jump.xm
wait_end 20 0
screen | grep -q '^\[2/2\] jump.xm' || fail "$CASE: $(screen)"

CASE="--loop"
play_in_terminal --loop short.xm
sleep 4 # the song ends after 2.9 s
wait_screen '^\[1/1\] short.xm "short"  order [01]/2 row [0-9]+  speed 6 at 125 BPM  0:0[0-9] / 0:02  \(loop\)$' 2 ||
  fail "$CASE: $(screen)"
[ ! -e status.txt ] || fail "$CASE: xmplay ended at the song's end"
tm send-keys -t play n
wait_end 10 0

CASE="mutes, seeks and meters"
# voices.xm: three channels; the meters stand on the line under the status.
play_in_terminal --meters --loop voices.xm
wait_screen '^levels \|[^|]{3}\|$' 10 || fail "$CASE: no meters line: $(screen)"
tm send-keys -t play 1
wait_screen 'BPM  0:0[0-9] / 0:02  muted 1  \(loop\)$' 5 || fail "$CASE: 1 did not mute channel 1: $(screen)"
wait_screen '^levels \|m[^|]{2}\|$' 5 || fail "$CASE: the meters do not show channel 1 muted: $(screen)"
tm send-keys -t play 3
wait_screen 'muted 1,3  \(loop\)$' 5 || fail "$CASE: 3 did not mute channel 3: $(screen)"
tm send-keys -t play 4 1
wait_screen 'BPM  0:[0-9]+ / 0:02  muted 3  \(loop\)$' 5 || fail "$CASE: 1 again did not unmute it: $(screen)"
tm send-keys -t play u
wait_screen 'BPM  0:[0-9]+ / 0:02  \(loop\)$' 5 || fail "$CASE: u did not unmute: $(screen)"
tm send-keys -t play q
wait_end 10 0
clock() { screen | sed -n 's/.*BPM  \([0-9]*\):\([0-9]*\) \/ .*/\1 \2/p' | tail -n 1 | awk '{ print $1 * 60 + $2 }'; }
play_in_terminal demo.xm
wait_screen '^\[1/1\] demo.xm .* 0:0[1-7] / 1:05$' 10 || fail "$CASE: no status line: $(screen)"
before=$(clock)
tm send-keys -t play ]
wait_screen ' 0:1[0-9] / 1:05$' 5 || fail "$CASE: ] did not go 10 s on from $before s: $(screen)"
after=$(clock)
[ $((after - before)) -ge 9 ] && [ $((after - before)) -le 11 ] || fail "$CASE: ] went from $before s to $after s"
tm send-keys -t play [
wait_screen ' 0:0[0-9] / 1:05$' 5 || fail "$CASE: [ did not go 10 s back: $(screen)"
tm send-keys -t play q
wait_end 10 0

CASE="tempo and pitch keys"
play_in_terminal --loop voices.xm
wait_screen '^\[1/1\] voices.xm .*0:0[0-9] / 0:02  \(loop\)$' 10 || fail "$CASE: no status line: $(screen)"
tm send-keys -t play + + +
wait_screen ' / 0:01  tempo x1.15  \(loop\)$' 5 || fail "$CASE: + did not speed it up (and shorten it): $(screen)"
tm send-keys -t play '<' '<' - -
wait_screen ' / 0:02  tempo x1.05  pitch x0.90  \(loop\)$' 5 || fail "$CASE: < and -: $(screen)"
tm send-keys -t play r
wait_screen 'BPM  0:0[0-9] / 0:02  \(loop\)$' 5 || fail "$CASE: r did not set both back to 1: $(screen)"
tm send-keys -t play q
wait_end 10 0

CASE="--pattern"
# rows.xm names each row in its first channel (effect Cxx, xx the row) and
# in the volume column of every other row of its second, and a row lasts
# 120 ms; the view is drawn with the status line from the same
# position, so a screen that stands still for a moment shows one row in both.
pattern_row() { sed -n 's/^> *\([0-9]*\) .*/\1/p'; }
status_row() { sed -n 's/.* row \([0-9]*\) .*/\1/p'; }
HEIGHT=20 play_in_terminal --loop --pattern rows.xm
wait_screen '^> *[0-9]+ \|C-4 01 \.\. C[0-9A-F]{2}\|\.\.\. \.\. [.0-9A-FV]{2} \.\.\.\|$' 10 ||
  fail "$CASE: no pattern view: $(screen)"
screen | grep -qE '^ {5}\|1 {12}\|2 {12}\|$' || fail "$CASE: no header naming both channels: $(screen)"
seen=0
for _ in $(seq 40); do
  a=$(screen) b=$(screen)
  [ "$a" = "$b" ] || continue
  shown=$(pattern_row <<<"$a") heard=$(status_row <<<"$a")
  [ -n "$shown" ] && [ "$shown" = "$heard" ] || fail "$CASE: the view marks row '$shown', the status line says '$heard'"
  case $((shown % 4)) in
    1) volume=$(printf %02X "$shown") ;;
    3) volume=V$(printf %X $((shown % 16))) ;;
    *) volume=.. ;;
  esac
  grep -qF "|C-4 01 .. C$(printf %02X "$shown")|... .. $volume ...|" <<<"$(grep "^> *$shown " <<<"$a")" ||
    fail "$CASE: row $shown shows another row's cells: $(grep '^>' <<<"$a")"
  # 17 rows on 20 lines, the marked one in the middle: those of the 32 there are.
  first=$((shown > 8 ? shown - 8 : 0)) last=$((shown + 8 < 31 ? shown + 8 : 31))
  [ "$(grep -cE '^[ >] *[0-9]+ \|' <<<"$a")" = $((last - first + 1)) ] ||
    fail "$CASE: not rows $first to $last around row $shown: $a"
  seen=$((seen + 1))
  sleep 0.07
done
[ $seen -ge 10 ] || fail "$CASE: only $seen still screens in 40 looks"
tm send-keys -t play 2
wait_screen '^ {5}\|1 {12}\|2 muted {6}\|$' 5 || fail "$CASE: 2 did not mark channel 2 muted: $(screen)"
tm send-keys -t play q
wait_end 10 0
# Narrower: only the channels that fit; too low for three rows: the status
# line alone.
WIDTH=30 HEIGHT=20 play_in_terminal --loop --pattern rows.xm
wait_screen '^> *[0-9]+ \|C-4 01 \.\. C[0-9A-F]{2}\|$' 10 || fail "$CASE: at 30 columns: $(screen)"
screen | grep -qE '^ {5}\|1 {12}\|$' || fail "$CASE: at 30 columns, the header: $(screen)"
tm send-keys -t play q
wait_end 10 0
HEIGHT=5 play_in_terminal --loop --pattern rows.xm
wait_screen '^\[1/1\] rows.xm' 10 || fail "$CASE: no status line on 5 lines: $(screen)"
sleep 0.5
screen | grep -qE '^[ >] *[0-9]+ \||^ {5}\|1 ' && fail "$CASE: a view on 5 lines: $(screen)"
tm send-keys -t play q
wait_end 10 0

# The interpolation: what the device gets is xmrender's render in that mode;
# in a terminal the status line names it unless it is linear, and i goes on
# to the next (nearest, linear, cubic, sinc, nearest ...).
CASE="interpolation"
SDL_DISKAUDIOFILE=sinc.raw "$bin/xmplay" --interpolation sinc jump.xm </dev/null >out.txt 2>err.txt ||
  fail "$CASE, plain: $(cat err.txt)"
"$bin/xmrender" jump.xm --interpolation sinc --raw jump-sinc.raw 2>/dev/null
cap=$(first_nonzero sinc.raw) ref=$(first_nonzero jump-sinc.raw)
length=$(($(stat -c %s jump-sinc.raw) - ref))
[ "$cap" -ge 0 ] && cmp -s -i "$cap:$ref" -n "$length" sinc.raw jump-sinc.raw ||
  fail "$CASE, plain: the sound played differs from xmrender --interpolation sinc"
cmp -s -i "$cap:$ref" -n "$length" sinc.raw jump.raw && fail "$CASE, plain: sinc sounds like linear"
"$bin/xmplay" --interpolation spline jump.xm </dev/null >out.txt 2>err.txt
status=$?
[ $status -eq 2 ] && [ "$(cat err.txt)" = "xmplay: --interpolation wants nearest, linear, cubic or sinc, not spline" ] ||
  fail "$CASE: a mode that is none: status $status, $(cat err.txt)"
play_in_terminal --loop --interpolation cubic voices.xm
wait_screen 'BPM  0:[0-9]+ / 0:02  cubic  \(loop\)$' 10 || fail "$CASE: cubic not shown: $(screen)"
for mode in sinc nearest; do
  tm send-keys -t play i
  wait_screen "BPM  0:[0-9]+ / 0:02  $mode  \\(loop\\)\$" 5 || fail "$CASE: i did not go on to $mode: $(screen)"
done
tm send-keys -t play i
wait_screen 'BPM  0:[0-9]+ / 0:02  \(loop\)$' 5 || fail "$CASE: i did not go on to linear: $(screen)"
tm send-keys -t play q
wait_end 10 0

# No sound device: the disk driver's file cannot be made in a folder that
# is not there. The songs play in silence, in real time, to their ends.
CASE="no sound device"
AUDIO_FILE=$work/no-folder/sound.raw play_in_terminal short.xm
wait_screen '^\[1/1\] short.xm "short"  order [01]/2 row [0-9]+  speed 6 at 125 BPM  0:0[0-2] / 0:02  \(no sound device\)$' 5 ||
  fail "$CASE: $(screen)"
started=$SECONDS
wait_end 20 0
[ $((SECONDS - started)) -ge 1 ] || fail "$CASE: the song was over at once, not in real time"
SDL_DISKAUDIOFILE=$work/no-folder/sound.raw "$bin/xmplay" short.xm jump.xm </dev/null >out.txt 2>err.txt
status=$?
[ $status -eq 0 ] || fail "$CASE, plain: exit status $status: $(cat err.txt)"
[ "$(grep -c '^xmplay: no sound device: the songs play in silence until one opens$' err.txt)" = 1 ] ||
  fail "$CASE, plain: $(cat err.txt)"
[ "$(grep -c '^order 1 (pattern 1) at 0:0[12]$' out.txt)" = 2 ] || fail "$CASE, plain: $(cat out.txt)"

CASE="Escape"
play_in_terminal demo.xm
wait_screen '^\[1/1\]' 10 || fail "$CASE: no status line: $(screen)"
tm send-keys -t play Escape
wait_end 10 0

CASE="Ctrl+Z"
JOBS=1 play_in_terminal demo.xm
wait_screen '^\[1/1\]' 10 || fail "$CASE: no status line: $(screen)"
tm send-keys -t play C-z
for _ in $(seq 50); do [ -s stty-stopped.txt ] && break; sleep 0.1; done
grep -q -- ' icanon' stty-stopped.txt && grep -q -- ' echo ' stty-stopped.txt ||
  fail "$CASE: the terminal stayed in key mode while xmplay was stopped"
sleep 1
key_mode || fail "$CASE: key mode did not come back when xmplay went on"
tm send-keys -t play q
wait_end 10 0

CASE="Ctrl+C"
play_in_terminal demo.xm short.xm
wait_screen '^\[1/2\]' 10 || fail "$CASE: no status line: $(screen)"
tm send-keys -t play C-c
wait_end 10 130
# The last status line stays, and the shell's next line starts below it.
[ "$(screen | grep -c '^\[1/2\] demo.xm')" = 1 ] || fail "$CASE: $(screen)"

finish xmplay
