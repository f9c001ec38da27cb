#!/bin/sh
# The checks that tests/vm/run has the virtual machine make (busybox's
# shell; /init runs it after loading the modules).
#
# On each file system the same entries, with the attributes that Windows, a
# FAT driver or an SMB server would keep for them:
#
#   name          size  attributes         what vek must show under -l
#   Plain.txt        5  none               ------
#   Archive.txt   1500  archive            a-----
#   Hidden.txt       1  hidden             ----h-
#   System.dat       3  system             ---s--
#   ReadOnly.txt     1  read-only          -----r
#   HS.bin           1  hidden, system     ---sh-
#   All.bin          5  all four           a--shr
#   Dated.txt        1  archive            a-----  written 2001-02-03 04:05:06,
#                                                  created 1995-06-15 10:20:30
#   PlainDir            -                  -d----
#   HidDir              hidden             -d--h-  holds Inner.txt (archive)
#   SysDir              system             -d-s--  holds Note.txt (none)
#
# and, where the file system has them, Normal.txt (the attribute word 0x80,
# "normal": none, ------) and a symbolic link made here, link -> Plain.txt
# (------, 5 bytes, from its target). Checked on each: the default listing
# (no hidden or system entries), -A, -a, the letters and sizes of -lA, the
# write time of -l and the creation time of -lc, the -R walk, which goes
# into the hidden and the system directory, and the JSON lines of -jRA,
# each path one that stat finds, with the letters that -lRA shows.
#
# Where each comes from:
#   vfat     the host's mtools (the creation stamp written into the entry)
#   msdos    the same image, read-only: no creation stamps (the driver
#            reports none)
#   exfat    made here; attributes through FAT_IOCTL_SET_ATTRIBUTES; created
#            now (nothing sets an exFAT creation stamp)
#   ntfs3    made by the host's ntfs-3g (system.ntfs_attrib_be,
#            system.ntfs_crtime_be); HS.bin's attributes and Normal.txt set
#            here through ntfs3
#   SMB      ksmbd shares /srv/share on this machine's loopback; the client
#            mount /mnt/smb sets everything (user.cifs.dosattrib,
#            user.cifs.creationtime); checked on the client mount and on the
#            server's own directory, where ksmbd keeps user.DOSATTRIB
#
# Prints "ok    WHAT" or "FAIL  WHAT" per check, then a summary line; exits
# 1 when a check failed.

export PATH=/bin:/sbin
export TZ=UTC
unset VEKFLAGS COLUMNS

# The counted checks (tests/support/checks.sh, which tests/vm/run puts
# beside this script).
. /checks.sh
note() { echo "      $1"; }

# Runs vek in a directory: standard output in /tmp/out, standard error in
# /tmp/err, the status in $vek_status.
run_vek() {
  dir=$1
  shift
  (cd "$dir" && vek "$@") >/tmp/out 2>/tmp/err
  vek_status=$?
}

# The expected output, one argument a line, each line ended by a line feed.
expect_lines() {
  : >/tmp/expected
  for line in "$@"; do printf '%s\n' "$line" >>/tmp/expected; done
}
expect_file() {  # the same, from the lines of a file
  : >/tmp/expected
  while IFS= read -r line; do printf '%s\n' "$line" >>/tmp/expected; done <"$1"
}

check_output() {
  if [ "$vek_status" -ne 0 ] || [ -s /tmp/err ]; then
    fail "$1: exit status $vek_status, standard error: $(cat /tmp/err)"
  elif cmp -s /tmp/expected /tmp/out; then
    pass "$1"
  else
    fail "$1"
    diff /tmp/expected /tmp/out | sed 's/^/      /'
  fi
}

# vek lowers A to Z only.
# shellcheck disable=SC2018,SC2019
lower() { tr 'A-Z' 'a-z'; }

# The entries of every file system: name, size, letters.
common_files="Plain.txt 5 ------
Archive.txt 1500 a-----
Hidden.txt 1 ----h-
System.dat 3 ---s--
ReadOnly.txt 1 -----r
HS.bin 1 ---sh-
All.bin 5 a--shr
Dated.txt 1 a-----"
common_directories="PlainDir 0 -d----
HidDir 0 -d--h-
SysDir 0 -d-s--"
normal_file="Normal.txt 1 ------"
link_entry="link 5 ------"

# The checks on one directory. $1: a label; $2: the directory; $3: the
# entries (name size letters, a line each); $4: the -lc line of dated.txt
# ($5: another that would do as well).
check_listing() {
  label=$1
  dir=$2
  entries=$3
  created=$4
  created_too=${5:-$4}

  echo "$entries" | while read -r name size letters; do
    case $letters in *[hs]*) ;; *) echo "$name" ;; esac
  done | lower | sort >/tmp/names
  run_vek "$dir"
  expect_file /tmp/names
  check_output "$label: vek leaves out the hidden and system entries"

  echo "$entries" | while read -r name _; do echo "$name"; done | lower | sort >/tmp/names
  run_vek "$dir" -A
  expect_file /tmp/names
  check_output "$label: vek -A shows them"

  { echo .; echo ..; cat /tmp/names; } | sort >/tmp/names-a
  run_vek "$dir" -a
  expect_file /tmp/names-a
  check_output "$label: vek -a shows them, and . and .."

  # The letters and the size of each line of -lA; the stamps as a shape.
  run_vek "$dir" -lA
  cp /tmp/out /tmp/long
  echo "$entries" | while read -r name size letters; do
    shown=$(echo "$name" | lower)
    line=$(awk -v tail="  $shown" 'substr($0, length($0) - length(tail) + 1) == tail' /tmp/long)
    want=$(printf '%s%10d' "$letters" "$size")
    case $line in
      "$want  "[\ 1-3][0-9]-[A-Z][a-z][a-z]-[0-9][0-9]*"  "[0-2][0-9]:[0-5][0-9]"  $shown") ;;
      *)
        echo "      $shown: \"$line\", expected \"$want ...\""
        ;;
    esac
  done >/tmp/letters-report
  if [ "$vek_status" -eq 0 ] && [ ! -s /tmp/err ] && [ ! -s /tmp/letters-report ] &&
    [ "$(grep -c '' /tmp/long)" -eq $(($(echo "$entries" | grep -c '') + 1)) ]; then
    pass "$label: vek -lA shows each entry's letters and size"
  else
    fail "$label: vek -lA shows each entry's letters and size (status $vek_status)"
    cat /tmp/letters-report /tmp/err
    sed 's/^/      | /' /tmp/long
  fi

  run_vek "$dir" -l dated.TXT
  expect_lines "a-----         1   3-Feb-2001  04:05  dated.txt"
  check_output "$label: vek -l shows the write time"
  run_vek "$dir" -lc DATED.txt
  expect_lines "$created_too"
  cmp -s /tmp/expected /tmp/out || expect_lines "$created"
  check_output "$label: vek -lc shows the creation time"

  # -R: each directory's entries, as "path| names"; the hidden and the
  # system directory are walked into though they are not listed.
  run_vek "$dir" -R
  awk </tmp/out '
    /^$/ { getline header; sub(/:$/, "", header); if (section != "") print section; section = header "|"; next }
    { section = section " " $0 }
    END { if (section != "") print section }' | sort >/tmp/sections
  {
    printf '.|'
    while read -r name; do printf ' %s' "$name"; done </tmp/visible
    echo
    echo "./hiddir| inner.txt"
    echo "./plaindir|"
    echo "./sysdir| note.txt"
  } | sort >/tmp/expected-sections
  if [ "$vek_status" -eq 0 ] && [ ! -s /tmp/err ] && cmp -s /tmp/expected-sections /tmp/sections; then
    pass "$label: vek -R walks into the hidden and the system directory"
  else
    fail "$label: vek -R walks into the hidden and the system directory (status $vek_status)"
    diff /tmp/expected-sections /tmp/sections | sed 's/^/      /'
  fi

  check_json "$label" "$dir"
}

# The JSON lines of -jRA: each line one object, ending in a bare line feed;
# every path one that stat finds, the directory of its group joined with its
# name; every entry's four booleans its letters' bits, and its letters those
# that -lRA shows for the same directory and name; a line for each entry
# that -lRA lists. (The names here are plain, without a quote, a backslash
# or a control character, so awk reads the members as they stand.)
check_json() {
  label=$1
  dir=$2
  run_vek "$dir" -lRA
  long_status=$vek_status
  awk 'NR > 1 && previous == "" && /:$/ {
      directory = tolower(substr($0, 1, length($0) - 1)); previous = $0; next }
    { previous = $0 }
    $0 == "" || /^total [0-9]+$/ { next }
    { print directory "|" substr($0, 39) " " substr($0, 1, 6) }' /tmp/out | sort >/tmp/long-letters
  run_vek "$dir" -jRA
  awk '
    function text(key) {
      if (!match($0, "\"" key "\":\"[^\"]*\"")) return "null"
      return substr($0, RSTART + length(key) + 4, RLENGTH - length(key) - 5)
    }
    function flag(key) { return match($0, "\"" key "\":true") ? 1 : 0 }
    {
      path = text("path"); group = text("group"); name = text("name"); letters = text("attributes")
      bits = (substr(letters, 1, 1) == "a") (substr(letters, 4, 1) == "s") \
        (substr(letters, 5, 1) == "h") (substr(letters, 6, 1) == "r")
      flags = flag("archive") flag("system") flag("hidden") flag("readonly")
      if (bits != flags) print "the booleans are not the letters: " $0
      if (path != group "/" name) print "the path is not the group and the name: " $0
      print tolower(group) "|" tolower(name) " " letters >"/tmp/json-letters.unsorted"
      print path >"/tmp/json-paths"
    }' /tmp/out >/tmp/json-report
  sort /tmp/json-letters.unsorted >/tmp/json-letters
  while IFS= read -r path; do
    (cd "$dir" && stat "$path" >/dev/null 2>&1) || echo "stat does not find $path"
  done </tmp/json-paths >>/tmp/json-report
  tr -d '\r' </tmp/out | cmp -s - /tmp/out || echo "a CR in the lines" >>/tmp/json-report
  if [ "$vek_status" -eq 0 ] && [ "$long_status" -eq 0 ] && [ ! -s /tmp/err ] &&
    [ ! -s /tmp/json-report ] && [ -s /tmp/json-letters ] && cmp -s /tmp/long-letters /tmp/json-letters; then
    pass "$label: vek -jRA, $(grep -c '' /tmp/json-letters) lines, each path found and as -lRA shows it"
  else
    fail "$label: vek -jRA (status $vek_status)"
    sed 's/^/      /' /tmp/json-report /tmp/err
    diff /tmp/long-letters /tmp/json-letters | sed 's/^/      /'
  fi
  rm -f /tmp/json-letters.unsorted
}

# The names that the default listing shows, for the -R check.
visible_names() {
  echo "$1" | while read -r name size letters; do
    case $letters in *[hs]*) ;; *) echo "$name" ;; esac
  done | lower | sort >/tmp/visible
}

# The -lc line of dated.txt when it was created at $1 (seconds since 1970).
created_line() {
  day=$(date -u -d "@$1" +%d | sed 's/^0/ /')
  rest=$(date -u -d "@$1" +%b)
  year=$(date -u -d "@$1" +%Y)
  hour=$(date -u -d "@$1" +%H:%M)
  printf 'a-----         1  %s-%s-%s  %s  dated.txt' "$day" "$rest" "$year" "$hour"
}
fixed_created="a-----         1  15-Jun-1995  10:20  dated.txt"

# Makes the entries under $1 through the file system's own calls; $2 is
# the command that sets an attribute word: "$2 PATH WORD".
make_entries() {
  base=$1
  set_word=$2
  printf 'hello' >"$base/Plain.txt"
  head -c 1500 /dev/zero >"$base/Archive.txt"
  for name in Hidden.txt ReadOnly.txt HS.bin Dated.txt; do printf 'x' >"$base/$name"; done
  printf 'xyz' >"$base/System.dat"
  printf 'hello' >"$base/All.bin"
  mkdir "$base/PlainDir" "$base/HidDir" "$base/SysDir"
  printf 'x' >"$base/HidDir/Inner.txt"
  printf 'x' >"$base/SysDir/Note.txt"
  touch -d '2001-02-03 04:05:06' "$base/Dated.txt"
  ok=1
  for pair in Plain.txt:0x00 Archive.txt:0x20 Hidden.txt:0x02 System.dat:0x04 ReadOnly.txt:0x01 \
    HS.bin:0x06 All.bin:0x27 Dated.txt:0x20 PlainDir:0x10 HidDir:0x12 SysDir:0x14 \
    HidDir/Inner.txt:0x20 SysDir/Note.txt:0x00; do
    $set_word "$base/${pair%%:*}" "${pair#*:}" || ok=0
  done
  [ $ok = 1 ]
}

fat_word() { attrtool fatset "$1" "$2"; }
# user.cifs.dosattrib: 32 bits in the host's order. A word of 0 asks an SMB
# server to change nothing, so "none" goes out as 0x80 ("normal"), as
# Windows sends it.
cifs_word() {
  word=$(($2))
  [ $word = 0 ] && word=128
  attrtool set "$1" user.cifs.dosattrib "$(printf '%02x000000' $word)"
}
# system.ntfs_attrib_be: 32 bits, big-endian.
ntfs_word() { attrtool set "$1" system.ntfs_attrib_be "$(printf '%08x' $(($2)))"; }

mkdir -p /mnt/vfat /mnt/msdos /mnt/exfat /mnt/ntfs /mnt/smb /srv/share

# --- vfat and msdos -----------------------------------------------------------

if mount -t vfat -o loop /images/vfat.img /mnt/vfat; then
  pass "vfat: the image made by mtools mounts"
  [ "$(stat -f -c %t /mnt/vfat)" = 4d44 ] || note "vfat: f_type $(stat -f -c %t /mnt/vfat)"
  entries="$common_files
$common_directories"
  visible_names "$entries"
  check_listing vfat /mnt/vfat "$entries" "$fixed_created"
  umount /mnt/vfat
else
  fail "vfat: the image made by mtools mounts"
fi

if mount -t msdos -o loop,ro /images/vfat.img /mnt/msdos; then
  pass "msdos: the same image mounts"
  entries="$common_files
$common_directories"
  visible_names "$entries"
  check_listing msdos /mnt/msdos "$entries" "a-----         1  -----------  --:--  dated.txt"
  umount /mnt/msdos
else
  fail "msdos: the same image mounts"
fi

# --- exfat --------------------------------------------------------------------

if mount -t exfat -o loop /images/exfat.img /mnt/exfat; then
  pass "exfat: the image made by mkfs.exfat mounts"
  before=$(date +%s)
  if make_entries /mnt/exfat fat_word; then
    pass "exfat: the entries made, their attributes set with FAT_IOCTL_SET_ATTRIBUTES"
  else
    fail "exfat: the entries made, their attributes set with FAT_IOCTL_SET_ATTRIBUTES"
  fi
  after=$(date +%s)
  entries="$common_files
$common_directories"
  visible_names "$entries"
  # The minute may have turned while the entries were made.
  check_listing exfat /mnt/exfat "$entries" "$(created_line "$before")" "$(created_line "$after")"
  umount /mnt/exfat
else
  fail "exfat: the image made by mkfs.exfat mounts"
fi

# --- ntfs3 --------------------------------------------------------------------

if mount -t ntfs3 -o loop /images/ntfs.img /mnt/ntfs; then
  pass "ntfs3: the image made by ntfs-3g mounts"
  ok=1
  ntfs_word /mnt/ntfs/HS.bin 0x06 || ok=0
  printf 'x' >/mnt/ntfs/Normal.txt && ntfs_word /mnt/ntfs/Normal.txt 0x80 || ok=0
  ln -s Plain.txt /mnt/ntfs/link || ok=0
  if [ $ok = 1 ]; then
    pass "ntfs3: attributes set through ntfs3, a symbolic link made"
  else
    fail "ntfs3: attributes set through ntfs3, a symbolic link made"
  fi
  entries="$common_files
$normal_file
$link_entry
$common_directories"
  visible_names "$entries"
  check_listing ntfs3 /mnt/ntfs "$entries" "$fixed_created"
  umount /mnt/ntfs
else
  fail "ntfs3: the image made by ntfs-3g mounts"
fi

# --- SMB: ksmbd on the loopback, the kernel's client --------------------------

smb_up=0
ip link set lo up
echo "root:x:0:0:root:/root:/bin/sh" >/etc/passwd
echo "root:x:0:" >/etc/group
chmod 777 /srv/share
cat >/etc/ksmbd/ksmbd.conf <<EOF
[global]
	bind interfaces only = yes
	interfaces = lo
[share]
	path = /srv/share
	writeable = yes
	force user = root
EOF
smb_mount() {
  # ksmbd.mountd takes a moment to answer.
  i=0
  while [ $i -lt 20 ]; do
    mount -t cifs //127.0.0.1/share /mnt/smb \
      -o username=vek,password=vekvek,vers=3.0,ip=127.0.0.1,mfsymlinks 2>/tmp/mount.err && return 0
    sleep 0.5
    i=$((i + 1))
  done
  return 1
}
if ksmbd.adduser -a vek -p vekvek >/tmp/ksmbd.out 2>&1 && ksmbd.mountd >>/tmp/ksmbd.out 2>&1; then
  smb_mount && smb_up=1
fi

# The hits of a kprobe (set up below) so far.
hits() {
  awk -v probe="$1" '$1 == probe || $1 == "kp/" probe { print $2 }' /sys/kernel/tracing/kprobe_profile
}
# Runs a command in DIR on a fresh mount of the share (the client keeps
# what it read for a second) and sets $trips to the round trips that it
# cost (requests sent and answered: every one but the asynchronous reads
# and writes goes through compound_send_recv) and $statfs to its fstatfs
# calls; its standard output goes to /tmp/out.
counted() {
  dir=$1
  shift
  umount /mnt/smb && smb_mount || return 1
  trips=$(hits compound_send_recv)
  statfs=$(hits cifs_statfs)
  (cd "$dir" && "$@") >/tmp/out 2>/tmp/err
  trips=$(($(hits compound_send_recv) - trips))
  statfs=$(($(hits cifs_statfs) - statfs))
}
if [ $smb_up = 1 ]; then
  pass "SMB: the client mounts the share that ksmbd serves"
  ok=1
  make_entries /mnt/smb cifs_word || ok=0
  printf 'x' >/mnt/smb/Normal.txt && cifs_word /mnt/smb/Normal.txt 0x80 || ok=0
  # 1995-06-15 10:20:30 UTC in 100 ns units since 1601, in the host's order.
  nt=$((($(date -u -d '1995-06-15 10:20:30' +%s) + 11644473600) * 10000000))
  le=$(printf '%016x' "$nt" | sed 's/\(..\)\(..\)\(..\)\(..\)\(..\)\(..\)\(..\)\(..\)/\8\7\6\5\4\3\2\1/')
  attrtool set /mnt/smb/Dated.txt user.cifs.creationtime "$le" || ok=0
  ln -s Plain.txt /mnt/smb/link || ok=0
  if [ $ok = 1 ]; then
    pass "SMB: the entries made on the client, their attributes and creation time set"
  else
    fail "SMB: the entries made on the client, their attributes and creation time set"
  fi
  note "SMB: the client's user.cifs.dosattrib of the link: $(attrtool get /mnt/smb/link user.cifs.dosattrib 2>&1)"
  note "SMB: ksmbd's user.DOSATTRIB of Hidden.txt: $(attrtool get /srv/share/Hidden.txt user.DOSATTRIB 2>&1)"
  note "SMB: ksmbd's user.DOSATTRIB of Dated.txt: $(attrtool get /srv/share/Dated.txt user.DOSATTRIB 2>&1)"
  note "SMB: ksmbd's user.DOSATTRIB of Normal.txt: $(attrtool get /srv/share/Normal.txt user.DOSATTRIB 2>&1)"
  entries="$common_files
$normal_file
$link_entry
$common_directories"
  visible_names "$entries"
  check_listing "SMB client" /mnt/smb "$entries" "$fixed_created"

  # The server's own directory: the same attributes, from user.DOSATTRIB.
  # The link goes first: the client keeps it as a file of its own form,
  # which the server knows as a plain file.
  rm /mnt/smb/link
  entries="$common_files
$normal_file
$common_directories"
  visible_names "$entries"
  check_listing "SMB server (user.DOSATTRIB)" /srv/share "$entries" "$fixed_created"

  # The walk on the share, each directory read once: as many round trips
  # as a lister that reads each directory once (busybox's ls -R), and one
  # fstatfs in all; its listing is that of the server's own directory.
  for d in Alpha beta Gamma; do
    for e in x Y; do
      mkdir -p "/srv/share/walk/$d/$e" && printf 'x' >"/srv/share/walk/$d/$e/f.txt"
    done
    printf 'yz' >"/srv/share/walk/$d/G.dat"
  done
  touch -d '2001-02-03 04:05:06' /srv/share/walk/*/* /srv/share/walk/*/*/*
  mount -t tracefs nodev /sys/kernel/tracing 2>/dev/null
  if echo "p:kp/compound_send_recv compound_send_recv" >>/sys/kernel/tracing/kprobe_events &&
    echo "p:kp/cifs_statfs cifs_statfs" >>/sys/kernel/tracing/kprobe_events &&
    echo 1 >/sys/kernel/tracing/events/kp/enable; then
    echo 0 >/sys/kernel/tracing/tracing_on
    counted /mnt/smb ls -R walk
    plain=$trips
    for flags in -R -lR; do
      counted /mnt/smb vek "$flags" walk
      if [ "$trips" -le $((plain + 1)) ] && [ "$statfs" = 1 ]; then
        pass "SMB: vek $flags reads each directory once ($trips round trips, ls -R $plain; one fstatfs)"
      else
        fail "SMB: vek $flags reads each directory once ($trips round trips, ls -R $plain; $statfs fstatfs)"
      fi
    done
  else
    note "SMB: no kprobes here: the walk's round trips are not counted"
    counted /mnt/smb vek -lR walk
  fi
  # Each directory that the walk lists, listed on its own (a flag argument
  # and a directory: with its header).
  cp /tmp/out /tmp/walked
  : >/tmp/expected
  for dir in $(sed -n 's/:$//p' /tmp/walked); do
    (cd /mnt/smb && vek -l "$dir") >>/tmp/expected 2>&1
  done
  if [ "$(grep -c ':$' /tmp/walked)" = 10 ] && [ ! -s /tmp/err ] && cmp -s /tmp/expected /tmp/walked; then
    pass "SMB: vek -lR lists each of the 10 directories as vek -l lists it"
  else
    fail "SMB: vek -lR lists each of the 10 directories as vek -l lists it"
    diff /tmp/expected /tmp/walked | head -n 10 | sed 's/^/      /'
    sed 's/^/      /' /tmp/err
  fi
  umount /mnt/smb
else
  fail "SMB: the client mounts the share that ksmbd serves"
  sed 's/^/      /' /tmp/ksmbd.out /tmp/mount.err
fi

echo "guest: $passed passed, $failed failed"
[ $failed -eq 0 ]
