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

# The summary comes first, its numbers those of the details below it:
# the show's length is where it ends, the song's is xmrender's, what is
# never heard is the difference, and the white screen at the end starts
# with the timeline's last blank screen.
ms() { awk -F'[:.]' '{ print ($1 * 60 + $2) * 1000 + $3 }' <<<"$1"; }
clock() { printf '%d:%02d.%03d' $(($1 / 60000)) $(($1 / 1000 % 60)) $(($1 % 1000)); }
time_of() { grep -o '[0-9]*:[0-9][0-9]\.[0-9]\{3\}' <<<"$1" | head -1; }
end=$(time_of "$(grep '^The show ends at ' out.txt)")
seconds=$("$bin/xmrender" demo/tundra.xm --info | sed -n 's/^length: .*(\([0-9.]*\) s, .*/\1/p')
song=$(clock "$(awk -v s="$seconds" 'BEGIN { printf "%d", s * 1000 + 0.5 }')")
blank=$(time_of "$(grep ' blank screen (' out.txt | tail -1)")
[ -n "$end" ] && [ -n "$song" ] && [ -n "$blank" ] || fail "demo show: no end, song length or blank screen"
plays="the show plays $end of the song's $song, then ends at order 7 row 63"
expected=(
  "Show folder demo: $plays"
  "  show length:  $end, to order 7 row 63"
  "  song length:  $song, then it plays on from order 0 row 0"
  "  never heard:  the song's last $(clock $(($(ms "$song") - $(ms "$end")))), after the show's end"
  "  white screen: $(clock $(($(ms "$end") - $(ms "$blank")))) at the end, from order 7 row 3 (the schedule's seventh picture, drawn plain white)"
)
for i in 0 1 2 3 4; do
  line=$(sed -n "$((i + 1))p" out.txt)
  [ "$line" = "${expected[i]}" ] || fail "demo summary, line $((i + 1)): '$line', not '${expected[i]}'"
done

# --extract takes a show folder as it takes its tundra.dat.
"$bin/make-show" --extract demo demo-x && "$bin/make-show" --extract demo/tundra.dat demo-y &&
  diff -r demo-x demo-y >/dev/null || fail "--extract of the show folder: not the pictures of its tundra.dat"
pictures=(demo-x/picture{1,2,3,4,5,6}.png)
listed="six pictures ($(printf '%s, ' "${pictures[@]}" | sed 's/, $//'))"

# Packing says the same in one line, on standard output.
CASE="packing"
"$bin/make-show" packed "${pictures[@]}" --song demo/tundra.xm >pack.txt 2>err.txt || fail "$CASE: $(cat err.txt)"
[ "$(cat pack.txt)" = "packed: $listed and the song demo/tundra.xm; $plays" ] && [ ! -s err.txt ] ||
  fail "$CASE: said '$(cat pack.txt)' and '$(cat err.txt)'"
CASE="packing without --song, the song already there"
"$bin/make-show" packed "${pictures[@]}" --title again >pack.txt 2>err.txt || fail "$CASE: $(cat err.txt)"
[ "$(cat pack.txt)" = "packed: $listed and the tundra.xm already there, kept; $plays" ] ||
  fail "$CASE: said '$(cat pack.txt)'"
cmp -s packed/tundra.xm demo/tundra.xm && [ "$(head -c 5 packed/tundra.dat)" = again ] ||
  fail "$CASE: the song or the pictures are not the ones asked for"
CASE="packing without --song into a folder with no song"
mkdir empty
for folder in songless empty; do
  "$bin/make-show" $folder "${pictures[@]}" >pack.txt 2>err.txt
  status=$?
  [ $status = 2 ] && [ ! -s pack.txt ] &&
    [ "$(cat err.txt)" = "make-show: no --song given, and $folder holds no tundra.xm: a show needs a song (see --help)" ] ||
    fail "$CASE $folder: exit $status, said '$(cat err.txt)'"
done
[ -e songless ] || [ -n "$(ls -A empty)" ] && fail "$CASE: a folder was made or filled"
CASE="packing a song that never ends the show"
"$bin/make-show" packed "${pictures[@]}" --song short.xm >pack.txt 2>err.txt || fail "$CASE: $(cat err.txt)"
[ "$(cat pack.txt)" = "packed: $listed and the song short.xm; the show plays until Escape: order position 7 is never played: the song has only 2 positions, 0 to 1" ] ||
  fail "$CASE: said '$(cat pack.txt)'"

# Titles as UTF-8: kept, cut between two characters, printed as they are
# (controls excepted), and a file's name without its extension for one
# that has none.
CASE="titles"
long=$(printf 'a%.0s' $(seq 52))$'\xc3\xa9'
convert demo-x/picture4.png -strip "fjörd ☃.png"
"$bin/make-show" titled "${pictures[@]:0:3}" "fjörd ☃.png" "${pictures[@]:4}" --song demo/tundra.xm \
  --title "$long" --title $'tab\there' --title 'Ærø — “quoted”' >/dev/null || fail "$CASE: not packed"
check titled
for line in "  picture 1 \"$(printf 'a%.0s' $(seq 52))\": complete" '  picture 2 "tab?here": complete' \
  '  picture 3 "Ærø — “quoted”": complete' '  picture 4 "fjörd ☃": complete'; do
  expect_line "$line" "$CASE"
done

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

# A song that never gets to order position 7: the show runs until Escape,
# which has an exit status of its own, and the summary says so first.
rm -rf endless && mkdir endless && cp demo/tundra.dat endless/ && cp short.xm endless/tundra.xm
check endless
[ $status -eq 3 ] || fail "short song: exit $status"
reason="order position 7 is never played: the song has only 2 positions, 0 to 1"
[ "$(head -1 out.txt)" = "Show folder endless: the show plays until Escape: $reason" ] ||
  fail "short song: the summary begins '$(head -1 out.txt)'"
expect_line "  show length:  until Escape" "short song"
expect_line "  white screen: none at the end: the show does not end by itself" "short song"
grep -q "^  song length:  0:02.880, then it plays on from order 0 row 0$" out.txt ||
  fail "short song: $(sed -n 3p out.txt)"
grep -qF "Warning: the show will play until Escape: $reason. " out.txt || fail "short song: $(tail -1 out.txt)"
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
