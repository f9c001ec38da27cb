#!/usr/bin/env bash
# Tries the README's two commands on a fresh minimal Debian system, with
# only the packages that the README names for each of them installed.
#
# Usage (as root, with debootstrap and the network to a Debian archive):
#   tests/docs/minimal_root.sh [DIR]
#
# DIR (default /var/tmp/vek-minimal-root) must not exist yet or be empty;
# it is left in place afterwards for a look around (remove it by hand): the
# logs of each step and the package lists are in DIR/root.
# The root is made with `debootstrap --variant=minbase` (VEK_SUITE, default
# bookworm; VEK_MIRROR, default http://deb.debian.org/debian); the project
# goes in as `git archive HEAD` of this checkout, so commit first.
#
# The package names are read from the README's "Requirements" section: the
# first `apt-get install` line is for the build command, the second for the
# test command. Each set is installed without recommended packages, so that
# the names alone have to be enough. In order:
#   1. the build command, `cmake --workflow --preset build && ./build/release/vek -l /usr/share`,
#      with the first set only;
#   2. the test command, `cmake --workflow --preset test`, still with the
#      first set only: it must fail, for want of tests;
#   3. the test command again, with the second set installed too.
# At the end the packages that each step added to the base system are listed.
set -euo pipefail

project=$(cd "$(dirname "$0")/../.." && pwd)
root=${1:-/var/tmp/vek-minimal-root}
suite=${VEK_SUITE:-bookworm}
mirror=${VEK_MIRROR:-http://deb.debian.org/debian}

if ((EUID != 0)); then
  echo "minimal_root.sh: run as root (debootstrap and chroot)" >&2
  exit 2
fi
if [[ -e $root && -n $(ls -A "$root") ]]; then
  echo "minimal_root.sh: $root is not empty; give a new directory" >&2
  exit 2
fi

# The two `apt-get install` lines of the README's Requirements section.
mapfile -t install_lines < <(
  sed -n '/^## Requirements/,/^## /p' "$project/README.md" |
    sed -n 's/^ *\(sudo \)\{0,1\}apt-get install \(.*\)$/\2/p')
if ((${#install_lines[@]} != 2)); then
  echo "minimal_root.sh: expected two 'apt-get install' lines in the README's Requirements, found ${#install_lines[@]}" >&2
  exit 2
fi
read -r -a build_packages <<<"${install_lines[0]}"
read -r -a test_packages <<<"${install_lines[1]}"
echo "build command: ${build_packages[*]}"
echo "test command: ${test_packages[*]} (besides the above)"

echo "== debootstrap --variant=minbase $suite $root"
mkdir -p "$root"
log=$(mktemp)
debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$log" 2>&1 || {
  tail -n 20 "$log"
  exit 1
}
mv "$log" "$root/root/debootstrap.log"

mounted=()
cleanup() {
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount "${mounted[i]}" || true; done
}
trap cleanup EXIT
mount -t proc proc "$root/proc" && mounted+=("$root/proc")
mount --bind /dev "$root/dev" && mounted+=("$root/dev")
mount --bind /dev/pts "$root/dev/pts" && mounted+=("$root/dev/pts")
cp /etc/resolv.conf "$root/etc/resolv.conf"

mkdir "$root/root/vek"
git -C "$project" archive --format=tar HEAD | tar -x -C "$root/root/vek"

in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin \
    DEBIAN_FRONTEND=noninteractive LANG=C.UTF-8 bash -c "$1"
}
installed() {
  in_root "dpkg-query -W -f='\${Package}\n' | sort"
}

installed >"$root/root/packages.base"
in_root "apt-get update -q >/dev/null"

echo "== with: ${build_packages[*]}"
in_root "apt-get install -y -q --no-install-recommends ${build_packages[*]} >/dev/null"
installed >"$root/root/packages.build"
echo "-- cmake --workflow --preset build && ./build/release/vek -l /usr/share"
in_root "cd /root/vek && cmake --workflow --preset build >/root/build.log 2>&1 && ./build/release/vek -l /usr/share | head -n 8" || {
  tail -n 30 "$root/root/build.log"
  echo "FAIL: the build command"
  exit 1
}
echo "-- cmake --workflow --preset test, without the test packages: must fail"
if in_root "cd /root/vek && cmake --workflow --preset test >/root/test-without.log 2>&1"; then
  tail -n 30 "$root/root/test-without.log"
  echo "FAIL: the test command passed without the test packages"
  exit 1
fi
grep -E 'GoogleTest not found|No tests were found' "$root/root/test-without.log"

echo "== with also: ${test_packages[*]}"
in_root "apt-get install -y -q --no-install-recommends ${test_packages[*]} >/dev/null"
installed >"$root/root/packages.test"
echo "-- cmake --workflow --preset test"
in_root "cd /root/vek && cmake --workflow --preset test >/root/test.log 2>&1" || {
  grep -E 'Failed|\*\*\*|Error' "$root/root/test.log" | tail -n 30
  echo "FAIL: the test command"
  exit 1
}
tail -n 3 "$root/root/test.log"

echo "== what each step added to the minimal root"
echo "-- for the build command ($(comm -13 "$root/root/packages.base" "$root/root/packages.build" | wc -l) packages):"
comm -13 "$root/root/packages.base" "$root/root/packages.build" | paste -sd' '
echo "-- for the test command ($(comm -13 "$root/root/packages.build" "$root/root/packages.test" | wc -l) packages):"
comm -13 "$root/root/packages.build" "$root/root/packages.test" | paste -sd' '
echo "minimal root: both README commands work with only the named packages"
