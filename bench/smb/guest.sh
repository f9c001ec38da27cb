#!/bin/sh
# The SMB benchmark's run inside the virtual machine (bench/smb/run boots
# it; busybox's shell). ksmbd shares /srv/share on the guest's loopback and
# the kernel's SMB client mounts it on /mnt/smb; netem on lo sets the round
# trip time. Each command runs on a fresh mount (the client keeps what it
# read for actimeo, 1 s by default), and smbtool measure prints its wall
# time and the round trips that it cost (kprobe hits on the client's
# compound_send_recv, through which every request but the asynchronous
# reads and writes goes) and its fstatfs calls (cifs_statfs).
#
# /bench.conf sets ROUNDS, RTTS (milliseconds, round trip), OLD (1 when
# /bin/vek-old is there). Prints, between the report's marks:
#   M <rtt>/<label> ms=<wall> rc=<status> compound_send_recv=<n> ...
#   ok / FAIL lines for the checks of the output
#   T <what>=<value> lines with facts of the run

export PATH=/bin:/sbin
export TZ=UTC LC_ALL=C
unset VEKFLAGS COLUMNS
. /bench.conf
. /checks.sh

ip link set lo up
echo "root:x:0:0:root:/root:/bin/sh" >/etc/passwd
echo "root:x:0:" >/etc/group
mkdir -p /srv/share /mnt/smb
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
ksmbd.adduser -a vek -p vekvek >/tmp/ksmbd.out 2>&1
ksmbd.mountd >>/tmp/ksmbd.out 2>&1

smb_mount() {
  i=0
  while [ $i -lt 40 ]; do
    mount -t cifs //127.0.0.1/share /mnt/smb -o username=vek,password=vekvek,ip=127.0.0.1 \
      2>/tmp/mount.err && return 0
    sleep 0.5
    i=$((i + 1))
  done
  cat /tmp/mount.err /tmp/ksmbd.out
  return 1
}
smb_mount || abort "the client mounts the share"

mount -t tracefs nodev /sys/kernel/tracing 2>/dev/null
T=/sys/kernel/tracing
for f in compound_send_recv cifs_statfs; do
  echo "p:kp/$f $f" >>$T/kprobe_events || abort "a kprobe on $f"
done
echo 1 >$T/events/kp/enable
echo 0 >$T/tracing_on

# The tree: 101 directories of 50 files (the top, 10 below it, 9 below
# each of those), every tenth file with DOS attributes set through the
# client; and one directory of 5,000 files. Made on the server's side, the
# attributes through the client.
mkdir /srv/share/tree && smbtool mktree /srv/share/tree 10 9 50 || abort "the tree"
mkdir /srv/share/big && smbtool mkfiles /srv/share/big 5000 100 || abort "the directory of 5,000 files"
smbtool setdos /mnt/smb/tree 10 | sed 's/^/T /'
umount /mnt/smb

# What each lister shows when nothing changes, on a fresh mount each.
listing() {  # FILE CMD...
  out=$1
  shift
  smb_mount || abort "the client mounts the share again"
  (cd /mnt/smb && "$@") >"$out" 2>"$out.err"
  umount /mnt/smb
}
listing /tmp/new-lR vek -lR tree
listing /tmp/new-R vek -R tree
listing /tmp/new-l vek -l big
if [ -s /tmp/new-lR.err ] || [ -s /tmp/new-R.err ] || [ -s /tmp/new-l.err ]; then
  fail "vek writes no message on the share"
  cat /tmp/new-lR.err /tmp/new-R.err /tmp/new-l.err | head -n 5 | sed 's/^/      /'
else
  pass "vek writes no message on the share"
fi
headers=$(grep -c ':$' /tmp/new-R)
if [ "$headers" = 101 ]; then pass "vek -R lists the 101 directories"; else fail "vek -R lists the 101 directories (it listed $headers)"; fi
if [ "$OLD" = 1 ]; then
  listing /tmp/old-lR vek-old -lR tree
  listing /tmp/old-R vek-old -R tree
  listing /tmp/old-l vek-old -l big
  for what in lR R l; do
    if cmp -s /tmp/new-$what /tmp/old-$what; then
      pass "vek -$what writes what the other vek writes, byte for byte"
    else
      fail "vek -$what writes what the other vek writes, byte for byte"
      diff /tmp/old-$what /tmp/new-$what | head -n 8 | sed 's/^/      /'
    fi
  done
fi

# The commands, each a label and what runs in /mnt/smb.
commands="vek-lR:vek,-lR,tree vek-R:vek,-R,tree ls-lR:gnu-ls,-lR,tree ls-R:gnu-ls,-R,tree"
commands="$commands walker-R:smbtool,walk,-R,tree walker-sxc16:smbtool,walk,-R,-s,-x,-c,-j,16,tree"
commands="$commands vek-l:vek,-l,big ls-l:gnu-ls,-l,big walker-l:smbtool,walk,big"
if [ "$OLD" = 1 ]; then
  commands="$commands old-lR:vek-old,-lR,tree old-R:vek-old,-R,tree old-l:vek-old,-l,big"
fi

measure() {  # RTT LABEL ARGS (commas between the words)
  smb_mount || abort "the client mounts the share again"
  # shellcheck disable=SC2046
  (cd /mnt/smb && smbtool measure "$1/$2" $(echo "$3" | tr ',' ' ') 2>/dev/null)
  umount /mnt/smb
}

for rtt in $RTTS; do
  iproute-tc qdisc del dev lo root 2>/dev/null
  if [ "$rtt" != 0 ]; then
    delay=$(awk "BEGIN { printf \"%dus\", $rtt * 500 }")
    iproute-tc qdisc replace dev lo root netem delay "$delay" || abort "netem on lo ($delay each way)"
  fi
  round=1
  while [ $round -le "$ROUNDS" ]; do
    # Each round starts at another command, so that none always comes
    # first after the delay changes.
    set -- $commands
    skip=$(((round - 1) % $#))
    i=0
    for c in "$@" "$@"; do
      i=$((i + 1))
      [ $i -le $skip ] && continue
      [ $i -gt $((skip + $#)) ] && break
      measure "$rtt" "${c%%:*}" "${c#*:}"
    done
    round=$((round + 1))
  done
done
iproute-tc qdisc del dev lo root 2>/dev/null
echo "guest: $passed passed, $failed failed"
[ "$failed" = 0 ]
