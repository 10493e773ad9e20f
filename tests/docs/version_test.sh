#!/usr/bin/env bash
# The newest entry of the changelog is the project's version, which the
# library reports (tundraVersion(), through xmrender --version).
# usage: version_test.sh CHANGELOG.md PROJECT_VERSION XMRENDER
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
newest=$(sed -n -E 's/^## ([0-9]+\.[0-9]+\.[0-9]+) - .*/\1/p' "$1" | head -1)
[ -n "$newest" ] || fail "$1 has no entry of the form '## VERSION - DATE'"
[ "$newest" = "$2" ] || fail "the changelog's newest entry is $newest, the project is $2"
# The first line; the second names the mixer kernel.
reported=$("$3" --version | sed -n 1p)
[ "$reported" = "xmrender $2" ] || fail "xmrender --version says '$reported', the project is $2"
echo "the changelog, the project and tundraVersion() all say $2"
