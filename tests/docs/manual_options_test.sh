#!/usr/bin/env bash
# Every option PROGRAM --help lists is set in bold (*--option*) in the
# manual page's source, so the two cannot drift apart.
# usage: manual_options_test.sh PROGRAM PAGE.scd
set -euo pipefail
program=$1 page=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

help=$("$program" --help) || fail "$program --help failed"
# An option starts a word: a dash after a space, a bracket or a line start.
options=$(printf '%s\n' "$help" | grep -oE '(^|[[:space:][|(])--?[a-zA-Z][a-zA-Z0-9-]*' |
    sed -E 's/^[[:space:][|(]//' | sort -u)
[ -n "$options" ] || fail "$program --help lists no options"
missing=()
for option in $options; do
    grep -qF -- "*$option*" "$page" || missing+=("$option")
done
[ ${#missing[@]} = 0 ] || fail "$(basename "$page") does not describe ${missing[*]} (from $program --help)"
echo "$(basename "$page") describes all of: $(echo $options)"
