#!/usr/bin/env bash
# make-show (and the generators) under faults: Ctrl+C, kill and hang-up in
# every phase end the run at once with one line and the status of the
# signal, the folder as it was; a full disk (a file size limit) is one line
# naming the file and exit status 1, in every mode; a killed run leaves no
# file behind; a show whose tundra.xm cannot be replaced keeps its old
# tundra.dat too; links in a show folder are replaced, never written
# through.
# usage: make_show_faults_test.sh BIN_DIR
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../cli/cli-test.bash" "$1"
source "$here/pictures.bash"

quarters 640 400 a.png
quarters 320 200 PNG8:b.png -type Palette
# Noise packs to a picture whose PNG is big: every file below is over 16 KB.
convert -size 640x400 xc:gray +noise Random noise.png
"$bin/make-song" song.xm || { echo "cannot make the song" >&2; exit 1; }
"$bin/make-show" show noise.png b.png a.png b.png a.png b.png --song song.xm || { echo "cannot pack the show" >&2; exit 1; }
cp show/tundra.dat old.dat
five="b.png a.png b.png a.png b.png"
six="noise.png $five"

# Fails unless the folder $1 holds exactly the names after it.
holds() {
  local folder=$1
  shift
  [ "$(cd "$folder" && ls -A | tr '\n' ' ')" = "$(printf '%s ' "$@")" ] ||
    fail "$CASE: $folder holds $(cd "$folder" && ls -A | tr '\n' ' ')"
}
show_as_it_was() {
  cmp -s show/tundra.dat old.dat && cmp -s show/tundra.xm song.xm || fail "$CASE: the show changed"
  holds show tundra.dat tundra.xm
}

# --- signals ---
# A picture that takes a few seconds to decode.
convert -size 6000x6000 xc:gray +noise Random big.png
signal_number() { kill -l "$1"; }
# Starts make-show with the arguments, sends signal $1 after $2 seconds and
# checks how it ended: within 2 s, by the signal, with the line $3.
interrupted() {
  local signal=$1 after=$2 line=$3
  shift 3
  # A job in the background of a script ignores SIGINT unless told otherwise.
  env --default-signal=INT "$bin/make-show" "$@" 2>err.txt &
  local pid=$!
  sleep "$after"
  local sent
  sent=$(date +%s%N)
  kill -"$signal" "$pid"
  wait "$pid" 2>/dev/null
  local status=$? took=$((($(date +%s%N) - sent) / 1000000))
  [ "$status" = $((128 + $(signal_number "$signal"))) ] || fail "$CASE: exit status $status"
  [ "$took" -lt 2000 ] || fail "$CASE: ended $took ms after the signal"
  [ "$(tr '\r' '\n' <err.txt | grep -c .)" = 1 ] && grep -q "^make-show: $line\$" err.txt ||
    fail "$CASE: said '$(cat err.txt)'"
}
for signal in INT TERM HUP; do
  CASE="SIG$signal while a picture is decoded"
  interrupted "$signal" 0.5 "interrupted; show is as it was" show big.png $five --song song.xm
  show_as_it_was
  CASE="SIG$signal while a new folder waits"
  interrupted "$signal" 0.5 "interrupted; new is as it was" new big.png $five --song song.xm
  [ -e new ] && fail "$CASE: the folder was made"
done
# Frames that repeat the one before cost next to nothing, so a lossless
# video of big frames, to be still at work after 1.5 s.
big_video="--video show.mkv show --size 3840x2400"
CASE="SIGINT while a video is made"
interrupted INT 1.5 "interrupted; show.mkv is as it was" $big_video
[ "$(ls -A | grep -c 'show\.mkv')" = 0 ] || fail "$CASE: left $(ls -A | grep 'show\.mkv')"
CASE="SIGKILL while a video is made"
"$bin/make-show" $big_video 2>/dev/null &
pid=$!
sleep 1.5
kill -KILL $pid
wait $pid 2>/dev/null
[ "$(ls -A | grep -c 'show\.mkv')" = 0 ] || fail "$CASE: left $(ls -A | grep 'show\.mkv')"

# --- a full disk: a file size limit of 16 KB ---
"$bin/make-show" --extract show/tundra.dat pictures
"$bin/make-show" --preview preview.png show
cp -r pictures pictures.old
cp preview.png preview.old
while IFS='|' read -r culprit command; do
  CASE="a file size limit: $command"
  (ulimit -f 16; exec $command) 2>err.txt
  status=$?
  [ "$status" = 1 ] || fail "$CASE: exit status $status"
  [ "$(wc -l <err.txt)" = 1 ] && grep -q "^[a-z-]*: cannot write $culprit: File too large$" err.txt ||
    fail "$CASE: said '$(cat err.txt)'"
  show_as_it_was
  diff -r pictures pictures.old >/dev/null && cmp -s preview.png preview.old || fail "$CASE: an old file changed"
  [ -e new ] && fail "$CASE: left the folder new"
  [ "$(ls -A | grep -c '^\.')" = 0 ] || fail "$CASE: left $(ls -A | grep '^\.')"
done <<EOF
show/tundra.dat|$bin/make-show show $six --song song.xm
new/tundra.dat|$bin/make-show new $six --song song.xm
pictures/picture1.png|$bin/make-show --extract old.dat pictures
preview.png|$bin/make-show --preview preview.png show
show.mkv|$bin/make-show --video show.mkv show
show/tundra.dat|$bin/make-pictures show/tundra.dat
show/tundra.xm|$bin/make-song show/tundra.xm
EOF

# --- a tundra.xm that cannot be replaced ---
CASE="an immutable tundra.xm"
if chattr +i show/tundra.xm 2>/dev/null; then
  "$bin/make-show" show b.png a.png b.png a.png b.png a.png --song song.xm 2>err.txt
  status=$?
  chattr -i show/tundra.xm
  [ "$status" = 1 ] && grep -q "^make-show: cannot write show/tundra.xm: Operation not permitted$" err.txt ||
    fail "$CASE: exit status $status, said '$(cat err.txt)'"
  show_as_it_was
else
  echo "skipped: $CASE (chattr +i needs root and a file system that has it)"
fi

# --- links in a show folder ---
CASE="links in the show folder"
printf 'mine\n' >victim.dat
printf 'mine too\n' >victim.xm
ln -sf ../victim.dat show/tundra.dat
ln -sf ../victim.xm show/tundra.xm
"$bin/make-show" show $six --song song.xm 2>err.txt || fail "$CASE: $(cat err.txt)"
[ ! -L show/tundra.dat ] && cmp -s show/tundra.dat old.dat && [ ! -L show/tundra.xm ] && cmp -s show/tundra.xm song.xm ||
  fail "$CASE: the links were not replaced by the show"
[ "$(cat victim.dat victim.xm)" = "$(printf 'mine\nmine too')" ] || fail "$CASE: written through a link"
CASE="a link to nothing in the show folder"
ln -sf ../nothing.dat show/tundra.dat
"$bin/make-show" show $six 2>err.txt || fail "$CASE: $(cat err.txt)"
[ ! -L show/tundra.dat ] && [ ! -e nothing.dat ] || fail "$CASE: written through the link"
CASE="links among the extracted pictures and the preview"
ln -sf ../victim.dat pictures/picture1.png
ln -sf victim.xm preview.png
"$bin/make-show" --extract show/tundra.dat pictures && "$bin/make-show" --preview preview.png show ||
  fail "$CASE: failed"
[ ! -L pictures/picture1.png ] && [ ! -L preview.png ] || fail "$CASE: the links were not replaced"
[ "$(cat victim.dat victim.xm)" = "$(printf 'mine\nmine too')" ] || fail "$CASE: written through a link"

finish make_show_faults
