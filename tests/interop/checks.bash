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

# The JSON lines of a whole directory, read back by python3's json
# (tests/support/check_json_lines): under -jRA, every line an object with
# every member, each path one that lstat finds, naming the entry whose
# type, target, size and stamps it gives, with the hidden, system,
# read-only and archive of -lRA; one line for each entry that -lRA lists
# (not "." and "..": the directory above, where the outputs go, changes).
check_json_lines() {
  local dir=$1 what=$2 json_status entries report
  run_vek_in "$dir" -jRA
  json_status=$vek_status
  cp "$tmp/out" "$tmp/json"
  cp "$tmp/err" "$tmp/json-err"
  run_vek_in "$dir" -lRA
  cp "$tmp/out" "$tmp/long-all"
  # Entry lines: neither empty, nor a header (after an empty line), nor a
  # "total" line.
  entries=$(awk 'NR > 1 && previous == "" && /:$/ { previous = $0; next }
    { previous = $0 } $0 == "" || /^total [0-9]+$/ { next } { n++ } END { print n + 0 }' \
    "$tmp/long-all")
  report=$(cd "$dir" && python3 "$(dirname "${BASH_SOURCE[0]}")/../support/check_json_lines" \
    "$tmp/json" "$tmp/long-all" 2>&1)
  if ((json_status == 0 && vek_status == 0)) && [[ ! -s $tmp/json-err ]] &&
    [[ $report == "checked $entries" ]]; then
    pass "$what: vek -jRA, $entries lines, each path found and as -lRA shows it"
  else
    fail "$what: vek -jRA (status $json_status, -lRA: $entries entries)"
    sed 's/^/      /' <<<"$report"
    sed 's/^/      /' "$tmp/json-err"
  fi
}
