# Shared by the tests that use a program in a real terminal: sourced, never
# run. On top of cli-test.bash ($bin, $work, fail, finish), a tmux server of
# its own, gone at exit, with one session "play" at a time:
#   tm ARGS...              tmux on that server
#   screen                  what the session's pane shows
#   wait_screen REGEX SECS  waits for an extended regex on the screen
source "$(dirname "${BASH_SOURCE[0]}")/cli-test.bash" "$1"
command -v tmux >/dev/null || { echo "FAIL: needs tmux (tools/setup-machine installs it)" >&2; exit 1; }
socket="tundra-test-$$"
tm() { tmux -L "$socket" -f /dev/null "$@"; }
trap 'tm kill-server 2>/dev/null; rm -rf "$work"' EXIT
screen() { tm capture-pane -p -t play; }
wait_screen() {
  local i
  for ((i = 0; i < $2 * 10; i++)); do
    screen | grep -qE -- "$1" && return 0
    sleep 0.1
  done
  return 1
}
