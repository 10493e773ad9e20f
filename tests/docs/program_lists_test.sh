#!/usr/bin/env bash
# Where the documents list the programs, they list every shipped one, and
# the options they name are the programs' own:
# - README.md's Installing section names each program in `backquotes`;
# - the Windows package's README.txt has a section on each (the show's is
#   "Running the show"; the others' headings end in ": NAME", and mention
#   NAME.exe), and every option a section names is in that program's
#   --help.
# usage: program_lists_test.sh SOURCE_DIR BIN_DIR PROGRAM...
set -euo pipefail
src=$1 bin=$2
shift 2
fail() { echo "FAIL: $*" >&2; failed=1; }
failed=0

installing=$(sed -n '/^## Installing$/,/^## [^#]/p' "$src/README.md")
for program in "$@"; do
  grep -qF "\`$program\`" <<<"$installing" || fail "README.md's Installing section does not name $program"
done

readme=$src/cmake/windows-readme.txt.in
grep -qx 'Running the show' "$readme" || fail "README.txt has no section on running the show"
for program in "$@"; do
  [ "$program" = tundra ] && continue
  # The section: from its heading (a line ending in ": NAME" over a line of
  # dashes) to the next heading.
  section=$(awk -v name="$program" '
    { lines[NR] = $0 }
    END {
      for (i = 1; i < NR; i++) {
        heading = lines[i + 1] ~ /^-+$/
        if (heading && inside) break
        if (heading && lines[i] ~ (": " name "$")) inside = 1
        if (inside) print lines[i]
      }
    }' "$readme")
  [ -n "$section" ] || { fail "README.txt has no section on $program"; continue; }
  grep -qF "$program.exe" <<<"$section" || fail "README.txt's section on $program does not name $program.exe"
  help=$("$bin/$program" --help)
  for option in $(grep -oE '(^|[[:space:]"(])--[a-z][a-z0-9-]*' <<<"$section" | sed -E 's/^[[:space:]"(]//' | sort -u); do
    grep -qE -- "(^|[[:space:][|(])$option([^a-z0-9-]|$)" <<<"$help" ||
      fail "README.txt names $option for $program, which its --help does not list"
  done
done
[ $failed = 0 ] && echo "program lists: README.md and README.txt name all of $*, with the options they have"
exit $failed
