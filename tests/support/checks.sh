# The counted checks of the test scripts (POSIX sh, so that busybox's shell
# in the virtual machine runs them as bash does here): each check prints
# "ok    WHAT" or "FAIL  WHAT", and `passed` and `failed` count them.

passed=0
failed=0

pass() {
  echo "ok    $1"
  passed=$((passed + 1))
}
fail() {
  echo "FAIL  $1"
  failed=$((failed + 1))
}
# A condition that keeps the rest from running at all.
abort() {
  fail "$1"
  exit 1
}
