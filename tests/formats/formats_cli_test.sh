#!/usr/bin/env bash
# MOD files and files that end early in every program, as a person meets
# them: xmrender (--info names the format and says what a file lacks, a
# render says it in one line), xmplay (without a terminal, on SDL's disk
# audio driver), make-show --song (a MOD written as the show's XM, which
# renders bit for bit as the MOD; --check on a show whose song ends early),
# and a file of no known format.
# usage: formats_cli_test.sh BIN_DIR
source "$(dirname "$0")/../cli/cli-test.bash" "$1"

"$bin/write-test-songs" . && "$bin/write-format-songs" . || { echo "cannot write the test songs" >&2; exit 1; }
cut_mod='the file ends 1,234 bytes early: instrument 2 is cut short'
cut_xm='the file ends at least 116 bytes early: instrument 12 and after are empty'

# --- xmrender ---
"$bin/xmrender" four.mod --info >info.txt || fail "xmrender --info four.mod failed"
grep -qx 'format: MOD M.K.' info.txt || fail "--info four.mod: $(head -5 info.txt)"
grep -qx 'frequencies: Amiga periods' info.txt || fail "--info four.mod: $(cat info.txt)"
grep -q '^incomplete' info.txt && fail "--info four.mod says it is incomplete"
"$bin/xmrender" short.xm --info | grep -qx 'format: XM 1.04' || fail "--info short.xm names no format"
"$bin/xmrender" cut.mod --info | grep -qx "incomplete: $cut_mod" ||
  fail "--info cut.mod: $("$bin/xmrender" cut.mod --info | head -5)"
"$bin/xmrender" cut.xm --info | grep -qx "incomplete: $cut_xm" ||
  fail "--info cut.xm: $("$bin/xmrender" cut.xm --info | head -5)"
# The format is the content's, not the name's.
cp four.mod four.xm
cmp -s <("$bin/xmrender" four.mod --info) <("$bin/xmrender" four.xm --info) ||
  fail "four.mod named four.xm is read as something else"

"$bin/xmrender" cut.mod --raw cut.raw 2>err.txt || fail "xmrender cut.mod failed: $(cat err.txt)"
[ "$(wc -l <err.txt)" = 2 ] && grep -qx "xmrender: cut.mod: $cut_mod" err.txt ||
  fail "xmrender cut.mod says: $(cat err.txt)"
"$bin/xmrender" four.mod --raw four.raw 2>err.txt || fail "xmrender four.mod failed: $(cat err.txt)"
[ "$(wc -l <err.txt)" = 1 ] || fail "xmrender four.mod says more than its summary: $(cat err.txt)"

printf 'just some text, not a song' >text.mod
"$bin/xmrender" text.mod --info >/dev/null 2>err.txt
status=$?
[ $status = 1 ] && grep -qx 'xmrender: cannot load text.mod: not an XM or MOD file' err.txt ||
  fail "a text file: status $status, $(cat err.txt)"

# --- xmplay, without a terminal ---
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=played.raw "$bin/xmplay" cut.mod four.mod </dev/null >out.txt 2>err.txt
status=$?
[ $status = 0 ] || fail "xmplay: exit status $status: $(cat err.txt)"
[ "$(grep -c '^xmplay' err.txt)" = 1 ] && grep -qx "xmplay: cut.mod: $cut_mod" err.txt ||
  fail "xmplay says: $(cat err.txt)"
grep -qx 'xmplay: 2/2 four.mod: "four channels", 2 order positions, 0:02' out.txt || fail "xmplay: $(cat out.txt)"

# --- make-show ---
"$bin/make-pictures" demo.dat && "$bin/make-show" --extract demo.dat pictures || fail "cannot make pictures"
pictures=(pictures/picture{1,2,3,4,5,6}.png)
for song in four.mod cut.mod; do
  rm -rf show
  "$bin/make-show" show "${pictures[@]}" --song "$song" 2>err.txt || fail "make-show --song $song failed: $(cat err.txt)"
  if [ "$song" = cut.mod ]; then
    [ "$(cat err.txt)" = "make-show: cut.mod: $cut_mod" ] || fail "make-show --song cut.mod says: $(cat err.txt)"
  else
    [ -s err.txt ] && fail "make-show --song four.mod says: $(cat err.txt)"
  fi
  "$bin/xmrender" show/tundra.xm --info | grep -qx 'format: XM 1.04' || fail "$song: the show's song is no XM"
  "$bin/xmrender" "$song" --raw mod.raw 2>/dev/null && "$bin/xmrender" show/tundra.xm --raw xm.raw 2>/dev/null &&
    cmp -s mod.raw xm.raw || fail "$song: the show's tundra.xm does not render as the MOD does"
  # 0: the show ends by itself; 3: only Escape ends it (a short song).
  "$bin/make-show" --check show >check.txt
  status=$?
  [ $status = 0 ] || [ $status = 3 ] || fail "make-show --check of $song's show: exit $status, $(cat check.txt)"
  grep -q 'ends .* bytes early' check.txt && fail "--check of $song's show says its XM is cut short"
done
# An XM that ends early is copied as it is, and --check says so.
rm -rf show
"$bin/make-show" show "${pictures[@]}" --song cut.xm 2>err.txt
[ "$(cat err.txt)" = "make-show: cut.xm: $cut_xm" ] || fail "make-show --song cut.xm says: $(cat err.txt)"
cmp -s cut.xm show/tundra.xm || fail "make-show --song cut.xm changed the file"
"$bin/make-show" --check show >check.txt
grep -qx "tundra.xm: $cut_xm; the show plays what it holds" check.txt || fail "--check: $(head -12 check.txt)"
"$bin/make-show" show "${pictures[@]}" --song text.mod 2>err.txt
status=$?
[ $status = 1 ] && grep -qx 'make-show: cannot load text.mod: not an XM or MOD file' err.txt ||
  fail "make-show --song text.mod: status $status, $(cat err.txt)"

finish formats_cli
