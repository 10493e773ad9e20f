#!/usr/bin/env bash
# xmrender never loses a file: a regular output is replaced only once the
# new one is complete, a failed or interrupted render leaves it as it was
# and leaves no temporary file; devices, pipes and standard output are
# written in place and never removed; a link is replaced by the new file,
# never written through (the file it leads to keeps its bytes), except a
# link to a device or a pipe, and the system's own (/dev/stdout).
# usage: files_test.sh BIN_DIR
source "$(dirname "$0")/cli-test.bash" "$1"
skip() { echo "skipped: $*" >&2; }

"$bin/write-test-songs" . || { echo "cannot write the test songs" >&2; exit 1; }
"$bin/make-song" demo.xm || { echo "cannot write the demo song" >&2; exit 1; }
"$bin/xmrender" short.xm --raw expected.raw 2>/dev/null || { echo "cannot render short.xm" >&2; exit 1; }
songs="demo.xm endless.xm expected.raw jump.xm rows.xm short.xm ticks.xm voices.xm"

# Runs xmrender with the arguments; sets status and leaves its standard error in err.txt.
render() {
  "$bin/xmrender" "$@" 2>err.txt
  status=$?
}
# The folder holds nothing but the songs and the names given: no temporary file.
only_these() {
  local got want
  got=$(ls -A | grep -vx 'err.txt' | sort | tr '\n' ' ')
  want=$(printf '%s\n' $songs "$@" | sort | tr '\n' ' ')
  [ "$got" = "$want" ] || fail "$CASE: the folder holds '$got', not '$want'"
}
failed_with() { # message part
  [ "$status" -eq 1 ] || fail "$CASE: exit status $status, not 1"
  [ "$(wc -l <err.txt)" -eq 1 ] && grep -q "^xmrender: cannot write .*$1" err.txt ||
    fail "$CASE: standard error: $(cat err.txt)"
}

CASE="a new file"
umask 022
render short.xm --raw new.raw
[ "$status" -eq 0 ] && cmp -s new.raw expected.raw || fail "$CASE: not written ($(cat err.txt))"
[ "$(stat -c %a new.raw)" = 644 ] || fail "$CASE: mode $(stat -c %a new.raw) under umask 022"
only_these new.raw

CASE="a file replaced"
printf 'old bytes' >new.raw
chmod 640 new.raw
render short.xm --raw new.raw
cmp -s new.raw expected.raw || fail "$CASE: not replaced"
[ "$(stat -c %a new.raw)" = 640 ] || fail "$CASE: mode $(stat -c %a new.raw), not 640 as before"
only_these new.raw
rm new.raw

# The file size limit stops the write half way: with SIGXFSZ ignored by the
# caller, and with it at its default (xmrender ignores it itself).
for xfsz in ignored default; do
  CASE="a write over the file size limit, SIGXFSZ $xfsz"
  printf 'old bytes' >keep.raw
  (
    ulimit -f 64
    [ $xfsz = ignored ] && trap '' XFSZ
    exec "$bin/xmrender" demo.xm --raw keep.raw --positions keep.tsv
  ) 2>err.txt
  status=$?
  failed_with "keep.raw: File too large"
  [ "$(cat keep.raw)" = "old bytes" ] || fail "$CASE: keep.raw lost its bytes"
  only_these keep.raw
done

CASE="one output of two fails"
render demo.xm --raw keep.raw --wav /dev/full
failed_with "/dev/full: No space left on device"
[ "$(cat keep.raw)" = "old bytes" ] || fail "$CASE: keep.raw lost its bytes"
[ -c /dev/full ] || fail "$CASE: /dev/full is no longer a device"
only_these keep.raw
rm keep.raw

CASE="a copy of /dev/full"
if mknod full c 1 7 2>/dev/null; then
  render short.xm --raw full
  failed_with "full: No space left on device"
  [ -c full ] && [ "$(stat -c %t,%T full)" = 1,7 ] || fail "$CASE: the device node is gone or changed"
  only_these full
  rm full
else
  skip "$CASE: mknod is not allowed here"
fi

CASE="/dev/null"
render short.xm --raw /dev/null
[ "$status" -eq 0 ] && [ -c /dev/null ] || fail "$CASE: exit status $status, or /dev/null changed"

CASE="a link to a file, the render fails"
printf 'old bytes' >target.raw
ln -s target.raw link.raw
(ulimit -f 8; exec "$bin/xmrender" demo.xm --raw link.raw) 2>err.txt
status=$?
failed_with "link.raw: File too large"
[ -L link.raw ] && [ "$(cat target.raw)" = "old bytes" ] || fail "$CASE: the link or its file changed"
only_these link.raw target.raw

CASE="a link to a file"
render short.xm --raw link.raw
[ "$status" -eq 0 ] || fail "$CASE: exit status $status"
[ ! -L link.raw ] && cmp -s link.raw expected.raw || fail "$CASE: the link was not replaced by the render"
[ "$(cat target.raw)" = "old bytes" ] || fail "$CASE: the file it led to was written through it"
only_these link.raw target.raw
rm link.raw target.raw

CASE="a link to nothing"
ln -s missing.raw dangling.raw
render short.xm --raw dangling.raw
[ "$status" -eq 0 ] || fail "$CASE: exit status $status"
[ ! -L dangling.raw ] && cmp -s dangling.raw expected.raw || fail "$CASE: the link was not replaced by the render"
only_these dangling.raw
rm dangling.raw

CASE="a link among the stems"
printf 'old bytes' >victim.wav
ln -s victim.wav stem02.wav
render voices.xm --stems stem
[ "$status" -eq 0 ] || fail "$CASE: exit status $status"
[ ! -L stem02.wav ] && [ -s stem02.wav ] || fail "$CASE: the link was not replaced by the stem"
[ "$(cat victim.wav)" = "old bytes" ] || fail "$CASE: the stem was written through the link"
only_these victim.wav stem01.wav stem02.wav stem03.wav
rm victim.wav stem0?.wav

CASE="a link to /dev/stdout"
ln -s /dev/stdout stdout.raw
"$bin/xmrender" short.xm --raw stdout.raw 2>err.txt | cat >piped.raw
cmp -s piped.raw expected.raw || fail "$CASE, a pipe: the pipe did not get the render ($(cat err.txt))"
[ -L stdout.raw ] && [ "$(readlink stdout.raw)" = /dev/stdout ] || fail "$CASE: the link changed"
"$bin/xmrender" short.xm --raw stdout.raw 2>err.txt >redirected.raw
cmp -s redirected.raw expected.raw || fail "$CASE, a file: the file did not get the render ($(cat err.txt))"
[ -L stdout.raw ] || fail "$CASE: the link changed"
# A reader that leaves early: a failed write, and the link stays.
"$bin/xmrender" demo.xm --raw stdout.raw 2>err.txt | head -c 1000 >/dev/null
status=${PIPESTATUS[0]}
failed_with "stdout.raw: Broken pipe"
[ -L stdout.raw ] || fail "$CASE: a failed write removed the link"
only_these stdout.raw piped.raw redirected.raw
rm stdout.raw piped.raw redirected.raw

CASE="a folder that does not exist"
render short.xm --raw out.raw --wav no/such/folder/out.wav
failed_with "no/such/folder/out.wav: .*No such file or directory"
only_these

CASE="a folder"
mkdir folder
render short.xm --wav folder
failed_with "folder: it is a folder"
[ -d folder ] && [ -z "$(ls -A folder)" ] || fail "$CASE: the folder changed"
only_these folder
rmdir folder

# A full disk: a small file system of its own, mounted where only this test
# sees it.
CASE="a full disk"
mkdir small
if unshare -m true 2>/dev/null; then
  unshare -m bash -c '
    mount -t tmpfs -o size=256k tmpfs small || exit 3
    printf "old bytes" >small/keep.raw
    "$1/xmrender" short.xm --raw small/keep.raw 2>err.txt
    status=$?
    echo "$status $(cat small/keep.raw) $(ls -A small | tr "\n" " ")" >small.txt' _ "$bin"
  if [ -s small.txt ]; then
    read -r status rest <small.txt
    failed_with "small/keep.raw: No space left on device"
    [ "$rest" = "old bytes keep.raw" ] || fail "$CASE: afterwards: $rest"
    rm small.txt
  else
    skip "$CASE: no tmpfs can be mounted here"
  fi
else
  skip "$CASE: no mount namespace can be made here"
fi
rmdir small

# Ended by a signal half way: the process dies of it, the file is as it was.
CASE="SIGTERM while rendering"
printf 'old bytes' >keep.raw
"$bin/xmrender" demo.xm --seconds 7200 --raw keep.raw 2>err.txt &
pid=$!
sleep 1
kill -TERM $pid
wait $pid
status=$?
[ $status -eq 143 ] || fail "$CASE: exit status $status, not 143 (killed by SIGTERM)"
[ "$(cat keep.raw)" = "old bytes" ] || fail "$CASE: keep.raw lost its bytes"
only_these keep.raw
rm keep.raw

finish "xmrender files"
