#!/usr/bin/env bash
# vek on an NTFS volume mounted with ntfs-3g.
#
# A fresh NTFS image (mkntfs -F -Q) is mounted with ntfs-3g under a
# temporary directory. Files and directories are made on it and given the
# attributes and the creation stamps that Windows would leave
# (system.ntfs_attrib_be, system.ntfs_crtime_be); a symbolic link, a link
# whose target is missing and a fifo are made the Linux way (ntfs-3g marks
# them with the system bit). Then vek must show what was set: hidden and
# system entries left out by default, shown by -A and -a, the letters of
# -l, the creation stamp of -lc, a hidden and a system directory walked by
# -R, and the things made on Linux listed by a plain vek. The volume is
# unmounted at the end, whatever happened.
#
# Usage: tests/interop/ntfs3g_attributes.sh [VEK]
#   VEK is the vek binary to test (also taken from the VEK environment
#   variable); the default is build/release/vek in the source tree.
# Runs as root (the FUSE mount). Needs mkntfs and ntfs-3g (Debian package
# ntfs-3g), /dev/fuse (fuse3), and setfattr (attr).
# Prints one line per check and ends with "N passed, M failed"; the exit
# status is 0 only when every check passed.
set -uo pipefail
export PATH="$PATH:/usr/sbin:/sbin"
umask 022

source_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
vek="${1:-${VEK:-$source_root/build/release/vek}}"
# shellcheck source=checks.bash
source "$source_root/tests/interop/checks.bash"

tmp=""
volume=""

unmount_volume() {
  [[ -n $volume ]] || return 0
  local i
  for ((i = 0; i < 50; i++)); do
    mountpoint -q "$volume" || break
    umount "$volume" 2>/dev/null && break
    sleep 0.1
  done
  mountpoint -q "$volume" && umount -l "$volume" 2>/dev/null
  volume=""
}

finish() {
  local status=$?
  trap '' PIPE INT TERM HUP  # the clean-up runs to its end
  unmount_volume
  [[ -n $tmp ]] && rm -rf "$tmp"
  ((status != 0 && failed == 0)) && failed=1
  echo "ntfs3g_attributes: $passed passed, $failed failed"
  ((failed == 0)) || exit 1
  exit 0
}
trap finish EXIT
trap 'exit 1' INT TERM HUP PIPE

[[ -x $vek ]] || abort "the vek binary $vek is not there (build it, or give its path)"
vek="$(cd "$(dirname "$vek")" && pwd)/$(basename "$vek")"
for tool in mkntfs ntfs-3g setfattr getfattr mountpoint python3; do
  command -v "$tool" >/dev/null || abort "$tool is missing (Debian packages ntfs-3g, fuse3, attr, python3)"
done
(($(id -u) == 0)) || abort "must run as root (the FUSE mount)"
[[ -c /dev/fuse ]] || abort "/dev/fuse is missing"

tmp="$(mktemp -d "${TMPDIR:-/tmp}/vek-ntfs.XXXXXXXX")"
truncate -s 16M "$tmp/ntfs.img"
mkntfs -F -Q -q "$tmp/ntfs.img" >"$tmp/mkntfs.out" 2>&1 || { cat "$tmp/mkntfs.out"; abort "mkntfs failed"; }
mkdir "$tmp/volume"
ntfs-3g "$tmp/ntfs.img" "$tmp/volume" >"$tmp/ntfs-3g.out" 2>&1 ||
  { cat "$tmp/ntfs-3g.out"; abort "ntfs-3g could not mount the image"; }
volume="$tmp/volume"
pass "ntfs-3g mounts a new NTFS image"

# --- the volume's contents --------------------------------------------------

# name, size, the attribute word given to it, the letters that vek must
# show. A word of 0x80 is "normal": none. No file with the system bit alone
# is 0 or 1 byte long: ntfs-3g takes such a file for the fifo or the socket
# of Interix (its way of keeping them).
files=(
  "Plain.txt 5 0x00 ------"
  "Archive.txt 1500 0x20 a-----"
  "Hidden.txt 1 0x02 ----h-"
  "System.dat 3 0x04 ---s--"
  "ReadOnly.txt 1 0x01 -----r"
  "HS.bin 1 0x06 ---sh-"
  "All.bin 5 0x27 a--shr"
  "Normal.txt 1 0x80 ------"
  "Dated.txt 1 0x20 a-----"
  ".dotfile 1 0x20 a---h-"
)
directories=(
  "PlainDir 0x10 -d----"
  "HidDir 0x12 -d--h-"
  "SysDir 0x14 -d-s--"
)
be32() { printf '0x%08x' $(($1)); }
made=1
for entry in "${files[@]}"; do
  read -r name size word _ <<<"$entry"
  head -c "$size" /dev/zero | tr '\0' x >"$volume/$name" &&
    setfattr -n system.ntfs_attrib_be -v "$(be32 "$word")" "$volume/$name" || made=0
done
for entry in "${directories[@]}"; do
  read -r name word _ <<<"$entry"
  mkdir "$volume/$name" && setfattr -n system.ntfs_attrib_be -v "$(be32 "$word")" "$volume/$name" ||
    made=0
done
# Inside the hidden and the system directory; a hidden directory inside the
# system one.
printf 'x' >"$volume/HidDir/Inner.txt" || made=0
printf 'x' >"$volume/SysDir/Note.txt" || made=0
mkdir "$volume/SysDir/Deeper" && setfattr -n system.ntfs_attrib_be -v 0x00000012 "$volume/SysDir/Deeper" ||
  made=0
printf 'x' >"$volume/SysDir/Deeper/Leaf.txt" || made=0
# A hidden file below a plain directory, for operands that name a path.
printf 'x' >"$volume/PlainDir/Secret.txt" &&
  setfattr -n system.ntfs_attrib_be -v 0x00000022 "$volume/PlainDir/Secret.txt" || made=0
# Dated.txt: created 15 June 1995 10:20:30 UTC (100 ns units since 1601,
# big-endian), written 3 February 2001 04:05:06 UTC.
crtime=$((($(date -u -d '1995-06-15 10:20:30' +%s) + 11644473600) * 10000000))
setfattr -n system.ntfs_crtime_be -v "$(printf '0x%016x' "$crtime")" "$volume/Dated.txt" || made=0
TZ=UTC touch -d '2001-02-03 04:05:06' "$volume/Dated.txt" || made=0
# Made the Linux way: ntfs-3g gives each the system bit.
ln -s Plain.txt "$volume/link" || made=0
ln -s missing "$volume/dangling" || made=0
mkfifo "$volume/fifo" || made=0
if ((made)); then
  pass "the entries made, their attributes and the creation stamp set"
else
  abort "could not make the entries on the volume"
fi

# What ntfs-3g keeps, for the record: the things made on Linux carry the
# system bit.
for name in link dangling fifo; do
  value=$(getfattr -h --absolute-names -n system.ntfs_attrib_be -e hex "$volume/$name" 2>/dev/null |
    sed -n 's/^system\.ntfs_attrib_be=//p')
  echo "      $name: system.ntfs_attrib_be ${value:-none} (the entry itself)"
done

# --- vek on the volume --------------------------------------------------------

run_vek() { run_vek_in "$volume" "$@"; }

# The things made on Linux: visible whatever ntfs-3g marked them with.
linux_made=(link dangling fifo)
visible=("${linux_made[@]}")  # neither hidden nor system
all=("${linux_made[@]}")      # every entry whose name does not begin with a dot
for entry in "${files[@]}" "${directories[@]}"; do
  read -r name _ <<<"$entry"
  letters=${entry##* }
  [[ $name == .* ]] && continue
  all+=("$name")
  [[ $letters == *[hs]* ]] || visible+=("$name")
done

mapfile -t expected < <(sorted "${visible[@]}")
run_vek
expect_lines "${expected[@]}"
check_output "vek: hidden and system entries and dot names left out, the link, the dangling link and the fifo shown"

(cd "$tmp" && env -u VEKFLAGS -u COLUMNS "$vek" volume) >"$tmp/out" 2>"$tmp/err"
vek_status=$?
check_output "vek VOLUME, from outside: the same"

mapfile -t expected < <(sorted .dotfile "${all[@]}")
run_vek -A
expect_lines "${expected[@]}"
check_output "vek -A: every entry but . and .., hidden, system and dot names shown"

mapfile -t expected < <(sorted . .. .dotfile "${all[@]}")
run_vek -a
expect_lines "${expected[@]}"
check_output "vek -a: everything, dot names too"

# The letters and the size of every entry under -la; the stamps as a shape.
run_vek -la
cp "$tmp/out" "$tmp/long"
months='(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)'
line_shape="^[a-][d-][v-][s-][h-][r-] {0,9}[0-9]+  [ 1-3][0-9]-$months-[0-9]{4}  [0-2][0-9]:[0-5][0-9]  [^ ]+\$"
# The link shows its target (Plain.txt); the fifo keeps its archive bit
# and loses the system bit that ntfs-3g gave it.
for entry in "${files[@]}" "${directories[@]/ / 0 }" "link 5 - ------" "fifo 0 - a-----"; do
  read -r name size _ letters <<<"$entry"
  shown=$(lower <<<"$name")
  line=$(awk -v tail="  $shown" 'substr($0, length($0) - length(tail) + 1) == tail' "$tmp/long")
  if [[ $(wc -l <<<"$line") -ne 1 || -z $line ]]; then
    fail "vek -la: one line for $shown"
    continue
  fi
  field=$(printf '%s%10d' "$letters" "$size")
  if [[ ${line:0:16} == "$field" ]] && grep -qE "$line_shape" <<<"$line"; then
    pass "vek -la: $shown shows \"${line:0:16}\""
  else
    fail "vek -la: $shown shows \"$line\", expected it to begin with \"$field\""
  fi
done

run_vek -l dated.TXT
expect_lines "a-----         1   3-Feb-2001  04:05  dated.txt"
check_output "vek -l: the write time"
run_vek -lc DATED.txt
expect_lines "a-----         1  15-Jun-1995  10:20  dated.txt"
check_output "vek -lc: the creation time that was set"

# Operands that name a path on the volume from outside it: the entry and
# the directory are found through directories opened for lookups only.
run_outside() { run_vek_in "$tmp" "$@"; }
run_outside -lA volume/PlainDir/Secret.txt
line=$(cat "$tmp/out")
if ((vek_status == 0)) && [[ ${line:0:16} == "a---h-         1" && $line == *"  volume/plaindir/secret.txt" ]]; then
  pass "vek -lA VOLUME/PlainDir/Secret.txt: the hidden file, by its path"
else
  fail "vek -lA VOLUME/PlainDir/Secret.txt: \"$line\" (status $vek_status)"
fi
run_outside volume/PlainDir/Secret.txt
expect_lines
check_output "vek VOLUME/PlainDir/Secret.txt: a hidden operand is left out"
run_outside volume/PlainDir
expect_lines
check_output "vek VOLUME/PlainDir: its hidden file is left out"
# Two arguments: the listing has its header.
run_outside -A volume/PlainDir
expect_lines "" "volume/PlainDir:" secret.txt
check_output "vek -A VOLUME/PlainDir: its hidden file is shown"

# -R walks into hidden and system directories, also when it does not list
# them. The sections are compared as a set.
run_vek -R
awk <"$tmp/out" '
  /^$/ { getline header; sub(/:$/, "", header); if (section != "") print section; section = header "|"; next }
  { section = section " " $0 }
  END { if (section != "") print section }' | LC_ALL=C sort >"$tmp/sections"
mapfile -t top < <(sorted "${visible[@]}")
{
  echo ".| ${top[*]}"
  echo "./hiddir| inner.txt"
  echo "./plaindir|"
  echo "./sysdir| note.txt"
  echo "./sysdir/deeper| leaf.txt"
} | LC_ALL=C sort >"$tmp/expected-sections"
if ((vek_status == 0)) && [[ ! -s $tmp/err ]] && cmp -s "$tmp/expected-sections" "$tmp/sections"; then
  pass "vek -R: every directory listed, hidden and system ones walked into"
else
  fail "vek -R: the sections (header| entries) differ (status $vek_status)"
  diff "$tmp/expected-sections" "$tmp/sections" | sed 's/^/      /'
fi

# -j, for scripts: the whole volume as JSON lines, read back by python3's
# json (every path one that stat finds, every entry's attributes those of
# -la); the paths of the hidden and system entries, as a script selects
# them (the link, the dangling link and the fifo not among them, whatever
# ntfs-3g marked them with); and Dated.txt's stamps, exactly, named in
# another case, with the link's type and target.
check_json_lines "$volume" "the volume"
run_vek -jRA
selected=$(python3 -c 'import json, sys
for line in sys.stdin:
    entry = json.loads(line)
    if entry["hidden"] or entry["system"]:
        print(entry["path"])' <"$tmp/out" | LC_ALL=C sort)
expected=$(printf '%s\n' ./.dotfile ./All.bin ./HS.bin ./HidDir ./Hidden.txt ./PlainDir/Secret.txt \
  ./SysDir ./SysDir/Deeper ./System.dat | LC_ALL=C sort)
if ((vek_status == 0)) && [[ $selected == "$expected" ]]; then
  pass "vek -jRA: the hidden and system entries' paths, as written"
else
  fail "vek -jRA: the hidden and system entries' paths (status $vek_status)"
  diff <(echo "$expected") <(echo "$selected") | sed 's/^/      /'
fi
run_vek -j dated.TXT LINK
if ((vek_status == 0)) &&
  grep -qF '{"path":"Dated.txt","name":"Dated.txt","group":null,"type":"file",' "$tmp/out" &&
  grep -qF '"modified":"2001-02-03T04:05:06.000000000+00:00",' "$tmp/out" &&
  grep -qF '"created":"1995-06-15T10:20:30.000000000+00:00",' "$tmp/out" &&
  grep -qF '{"path":"link","name":"link","group":null,"type":"symlink","target":"Plain.txt","size":5,' "$tmp/out"; then
  pass "vek -j dated.TXT LINK: the paths as written, the stamps exactly, the link and its target"
else
  fail "vek -j dated.TXT LINK: $(cat "$tmp/out")"
fi
