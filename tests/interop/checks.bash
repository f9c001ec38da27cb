# The checks that the interoperability tests share (sourced by bash): the
# counted checks of tests/support/checks.sh, and vek run with its output and
# error in files under $tmp, which the test makes.
#
# A test sets `vek` (the binary) and `tmp` (its temporary directory) before
# it runs vek.

# shellcheck source=../support/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"

# Runs vek in a directory, without the user's flags or width, in UTC:
# standard output in $tmp/out, standard error in $tmp/err, the exit status
# in $vek_status.
run_vek_in() {
  local dir=$1
  shift
  (cd "$dir" && env -u VEKFLAGS -u COLUMNS TZ=UTC "$vek" "$@") >"$tmp/out" 2>"$tmp/err"
  vek_status=$?
}

# The expected output, one argument a line, each line ended by a line feed.
expect_lines() {
  if (($#)); then printf '%s\n' "$@"; fi >"$tmp/expected"
}

# Compares $tmp/out with $tmp/expected byte for byte; a clean run is part
# of the check.
check_output() {
  local what=$1
  if ((vek_status != 0)) || [[ -s $tmp/err ]]; then
    fail "$what: exit status $vek_status, standard error: $(cat -v "$tmp/err")"
  elif cmp -s "$tmp/expected" "$tmp/out"; then
    pass "$what"
  else
    fail "$what"
    diff <(cat -A "$tmp/expected") <(cat -A "$tmp/out") | sed 's/^/      /'
  fi
}

# vek lowers A to Z only, whatever the locale.
# shellcheck disable=SC2018,SC2019
lower() { LC_ALL=C tr 'A-Z' 'a-z'; }
# Names in byte order, lower-cased: the order of a listing.
sorted() { printf '%s\n' "$@" | lower | LC_ALL=C sort; }
