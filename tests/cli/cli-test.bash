# Shared by the command-line tests of xmrender and xmplay: sourced, never
# run. After `source cli-test.bash BIN_DIR`:
#   $bin            the build's bin folder
#   $work           a scratch folder, the current one, removed at exit
#   fail MESSAGE    reports a failed check and counts it
#   finish NAME     the closing line and the exit status: 0 when none failed
set -u
bin=$(cd "$1" && pwd) || exit 1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
finish() {
  [ $failures -eq 0 ] && echo "$1: all checks passed"
  exit $((failures > 0))
}
