#!/usr/bin/env bash
# make-show --check on show folders: the demo song with the test cards (its
# timeline checked block by block against xmrender's positions), short
# archives, a missing archive or one that is no regular file, songs that do
# not load or never reach the end point, and bad arguments.
# usage: check_test.sh BIN_DIR
source "$(dirname "$0")/../cli/cli-test.bash" "$1"

mkdir demo
"$bin/make-song" demo/tundra.xm && "$bin/make-pictures" --fixture demo/tundra.dat ||
  { echo "cannot make the demo show" >&2; exit 1; }
"$bin/write-test-songs" . || { echo "cannot write the test songs" >&2; exit 1; }

# Runs the check on folder $1 (never waiting: a FIFO must not hold it up);
# sets $status, with the output in out.txt and err.txt.
check() {
  timeout 20 "$bin/make-show" --check "$1" >out.txt 2>err.txt
  status=$?
}
expect_line() { # a fixed line of out.txt
  grep -qxF -- "$1" out.txt || fail "$2: no line '$1' in: $(cat out.txt)"
}

# The complete demo show runs and ends when order 7 row 63 is heard.
check demo
[ $status -eq 0 ] || fail "demo show: exit $status, $(cat err.txt)"
[ ! -s err.txt ] || fail "demo show: standard error: $(cat err.txt)"
expect_line "tundra.dat: 390468 bytes, six complete pictures" "demo show"
expect_line '  picture 1 "test card 0": complete' "demo show"
grep -q '^tundra.xm: "tundra", 10 channels, 8 order positions, 1:05.960 long' out.txt ||
  fail "demo song line: $(cat out.txt)"

# Each line of the timeline names the position xmrender logs for the block
# heard at its time, a block that starts that row, and the show ends at the first block of order 7 row 63.
"$bin/xmrender" demo/tundra.xm --positions positions.tsv 2>/dev/null || fail "xmrender demo"
perl -e '
  my ($tsv, $out) = @ARGV;
  open my $p, "<", $tsv or die; my @pos = map { chomp; [split /\t/] } <$p>;
  open my $o, "<", $out or die; my ($lines, $bad, $end) = (0, 0, undef);
  my $ms = sub { my ($m, $s, $f) = @_; ($m * 60 + $s) * 1000 + $f };
  while (<$o>) {
    if (/^\s+(\d+):(\d\d)\.(\d{3})  order (\d+) row (\d+) /) {
      my $block = int($ms->($1, $2, $3) * 44100 / 1000 / 884 + 0.5);
      my ($b, $order, $row) = @{$pos[$block]};
      if ($order != $4 || $row != $5) { print "line $_ is block $block: order $order row $row\n"; $bad++ }
      # A picture comes up with the first block of its row.
      my ($pb, $porder, $prow) = @{$pos[$block > 0 ? $block - 1 : 0]};
      if ($block > 0 && $porder == $4 && $prow == $5) { print "line $_: block $pb is already there\n"; $bad++ }
      $lines++;
    }
    $end = $ms->($1, $2, $3) if /^The show ends at (\d+):(\d\d)\.(\d{3}), when order 7 row 63 is heard\.$/;
  }
  print "only $lines timeline lines\n" and $bad++ if $lines < 100;
  my ($first) = grep { $_->[1] == 7 && $_->[2] == 63 } @pos;
  my $want = int($first->[0] * 884 * 1000 / 44100 + 0.5);
  print "no end line\n" and $bad++ unless defined $end;
  print "ends at $end ms, xmrender first logs 7/63 at $want ms\n" and $bad++ if defined $end && $end != $want;
  exit($bad > 0);
' positions.tsv out.txt >perl.txt || fail "demo timeline against xmrender: $(cat perl.txt)"
grep -q '  order 6 row 60    blank screen (' out.txt || fail "no blank screen at order 6 row 60"

# Short archives: what is missing counts as zero, and the show runs.
while read -r size short picture what; do
  rm -rf cut && mkdir cut && cp demo/tundra.xm cut/ && head -c "$size" demo/tundra.dat >cut/tundra.dat
  check cut
  [ $status -eq 0 ] || fail "archive of $size bytes: exit $status"
  grep -q "^tundra.dat: $size bytes, $short short of six complete pictures" out.txt ||
    fail "archive of $size bytes: $(head -2 out.txt)"
  grep -qF "  picture $picture $what" out.txt ||
    fail "archive of $size bytes, picture $picture: $(grep "^  picture $picture" out.txt)"
  grep -q '^The show ends at ' out.txt || fail "archive of $size bytes: the show does not end"
done <<'CASES'
200000 190468 4 "test card 3": cut inside the pixels (4766 of 65078 bytes): the top 189 of 200 rows (partly) take palette entry 0
200000 190468 5 (no title): missing: no palette, so all black
325990 64478 6 "test card 5": cut inside the palette (600 of 65078 bytes): entries 137 to 255 are black, entry 136 has only part
0 390468 1 (no title): missing: no palette, so all black
CASES

# No archive the show can read: only the "tundra.dat not found!" box.
for kind in missing fifo folder; do
  rm -rf bad && mkdir bad && cp demo/tundra.xm bad/
  case $kind in
    fifo) mkfifo bad/tundra.dat ;;
    folder) mkdir bad/tundra.dat ;;
  esac
  check bad
  [ $status -eq 1 ] || fail "archive $kind: exit $status"
  expect_line 'The show will only say "tundra.dat not found!" in a box captioned "ERROR".' "archive $kind"
  grep -q '^Timeline' out.txt && fail "archive $kind: a timeline for a show that does not run"
done

# A song the show cannot load: the "Error loading song" box, with the reason.
while read -r kind reason; do
  rm -rf bad && mkdir bad && cp demo/tundra.dat bad/
  case $kind in
    cut) head -c 50 demo/tundra.xm >bad/tundra.xm ;; # a file that ends later plays what it holds
    fifo) mkfifo bad/tundra.xm ;;
  esac
  check bad
  [ $status -eq 1 ] || fail "song $kind: exit $status"
  expect_line "tundra.xm: cannot be loaded: $reason" "song $kind"
  expect_line "The show will only say \"Error loading song\" in a box captioned \"ERROR\" (the player: $reason)." \
    "song $kind"
done <<'CASES'
cut the file ends inside the module header
fifo not a regular file
missing no such file or directory
CASES

# A song that never gets to order position 7: the show runs until Escape.
rm -rf endless && mkdir endless && cp demo/tundra.dat endless/ && cp short.xm endless/tundra.xm
check endless
[ $status -eq 0 ] || fail "short song: exit $status"
grep -q '^Warning: the show will play until Escape: the song has only 2 order positions, ' out.txt ||
  fail "short song: $(tail -1 out.txt)"
grep -q 'the song has passed its end; it plays on from order 0 row 0$' out.txt ||
  fail "short song: the later passes are not shown"

# A report that cannot be written is a failure, said on standard error.
if [ -w /dev/full ]; then
  "$bin/make-show" --check demo >/dev/full 2>err.txt
  status=$?
  [ $status -eq 1 ] || fail "report to /dev/full: exit $status"
  grep -qx 'make-show: --check demo: cannot write the report: .*' err.txt || fail "report to /dev/full: $(cat err.txt)"
fi

# Bad arguments: one line on standard error, exit 2.
for args in "" "--check" "--check demo extra" "--check demo/tundra.xm" "--check no-such-folder"; do
  # shellcheck disable=SC2086
  "$bin/make-show" $args >out.txt 2>err.txt
  status=$?
  [ $status -eq 2 ] || fail "make-show $args: exit $status"
  [ "$(wc -l <err.txt)" -eq 1 ] || fail "make-show $args: $(cat err.txt)"
  [ ! -s out.txt ] || fail "make-show $args wrote: $(cat out.txt)"
done

finish make_show_check
