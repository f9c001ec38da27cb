#!/usr/bin/env bash
# vek against a real SMB file server.
#
# A Samba server, started here on the loopback address and a free high port,
# with its configuration, password database, state, locks, caches and logs
# under a temporary directory, shares another temporary directory with
# "store dos attributes = yes": the attributes and the creation time that its
# clients set go into each entry's user.DOSATTRIB extended attribute.
# smbclient creates files and directories on the share and sets their
# attributes (setmode) and stamps (utimes); then vek runs on the shared
# directory itself, as a local path, and must show what the client set:
# hidden and system entries left out by default, shown by -A and -a, the
# letters a, s, h and r of -l, the stored creation time of -c, and hidden
# and system directories walked by -R. The server is stopped at the end,
# whatever happened.
#
# Usage: tests/interop/smb_attributes.sh [VEK]
#   VEK is the vek binary to test (also taken from the VEK environment
#   variable); the default is build/release/vek in the source tree.
# Runs as root (smbd switches to the user of each connection). Needs smbd
# and smbpasswd (Debian package samba), smbclient, and getfattr (attr).
# Prints one line per check and ends with "N passed, M failed"; the exit
# status is 0 only when every check passed.
set -uo pipefail
export PATH="$PATH:/usr/sbin:/sbin"
umask 077

source_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
vek="${1:-${VEK:-$source_root/build/release/vek}}"
# shellcheck source=checks.bash
source "$source_root/tests/interop/checks.bash"

tmp=""
server_session=""

# The live processes of the server's session (smbd and every helper it
# started), by their ids.
server_pids() {
  local f line fields pid
  for f in /proc/[0-9]*/stat; do
    { read -r line <"$f"; } 2>/dev/null || continue
    read -r -a fields <<<"${line##*) }"  # state ppid pgrp session ...
    pid=${f#/proc/}
    pid=${pid%/stat}
    [[ ${fields[3]} == "$server_session" && ${fields[0]} != Z ]] && echo "$pid"
  done
}

stop_server() {
  [[ -n $server_session ]] || return 0
  local signal pids i
  for signal in TERM KILL; do
    pids=$(server_pids)
    [[ -n $pids ]] || break
    # shellcheck disable=SC2086
    kill -s "$signal" $pids 2>/dev/null
    for ((i = 0; i < 50; i++)); do
      [[ -n $(server_pids) ]] || break
      sleep 0.1
    done
  done
  wait "$server_session" 2>/dev/null
  server_session=""
}

finish() {
  local status=$?
  trap '' PIPE INT TERM HUP  # the clean-up runs to its end
  stop_server
  if ((failed > 0)) && [[ -n $tmp && -d $tmp/log ]]; then
    echo "--- the end of the server's logs"
    find "$tmp/log" -type f -exec tail -n 30 {} + 2>/dev/null
  fi
  [[ -n $tmp ]] && rm -rf "$tmp"
  ((status != 0 && failed == 0)) && failed=1
  echo "smb_attributes: $passed passed, $failed failed"
  ((failed == 0)) || exit 1
  exit 0
}
trap finish EXIT
trap 'exit 1' INT TERM HUP PIPE

[[ -x $vek ]] || abort "the vek binary $vek is not there (build it, or give its path)"
vek="$(cd "$(dirname "$vek")" && pwd)/$(basename "$vek")"
for tool in smbd smbpasswd smbclient getfattr timeout python3; do
  command -v "$tool" >/dev/null || abort "$tool is missing (Debian packages samba, smbclient, attr, python3)"
done
(($(id -u) == 0)) || abort "must run as root: smbd switches to the user of each connection"

tmp="$(mktemp -d "${TMPDIR:-/tmp}/vek-smb.XXXXXXXX")"
share="$tmp/share"
mkdir -p "$share" "$tmp"/{private,state,lock,cache,pid,log,ncalrpc,client,src}
chmod 755 "$tmp" "$share"

# --- the server -------------------------------------------------------------

port_in_use() { timeout 1 bash -c "exec 3<>/dev/tcp/127.0.0.1/$1" 2>/dev/null; }

write_server_config() {
  cat >"$tmp/smb.conf" <<EOF
[global]
  server role = standalone server
  security = user
  passdb backend = tdbsam
  interfaces = 127.0.0.1
  bind interfaces only = yes
  smb ports = $1
  disable netbios = yes
  private dir = $tmp/private
  state directory = $tmp/state
  lock directory = $tmp/lock
  cache directory = $tmp/cache
  pid directory = $tmp/pid
  ncalrpc dir = $tmp/ncalrpc
  log file = $tmp/log/log.%m
  log level = 1
  load printers = no
  printing = bsd
  printcap name = /dev/null
  disable spoolss = yes
[share]
  path = $share
  read only = no
  store dos attributes = yes
  vfs objects =
EOF
}

# The client keeps its own caches here too, never in the system's.
cat >"$tmp/client.conf" <<EOF
[global]
  cache directory = $tmp/client
  lock directory = $tmp/client
  state directory = $tmp/client
  private dir = $tmp/client
EOF

start_server() {
  local attempt i
  for ((attempt = 0; attempt < 8; attempt++)); do
    port=$((40000 + RANDOM % 20000))
    port_in_use "$port" && continue
    write_server_config "$port"
    setsid smbd -F --no-process-group -s "$tmp/smb.conf" --debug-stdout -d 1 \
      </dev/null >"$tmp/log/smbd.out" 2>&1 &
    server_session=$!  # setsid made it the leader of a session of its own
    for ((i = 0; i < 300; i++)); do  # 30 seconds at most
      [[ -n $(server_pids) ]] || break  # it stopped: the port was taken, or worse
      port_in_use "$port" && return 0
      sleep 0.1
    done
    stop_server
  done
  return 1
}

password="$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')"
write_server_config 445  # the port matters only to smbd
printf '%s\n%s\n' "$password" "$password" | smbpasswd -c "$tmp/smb.conf" -s -a root \
  >"$tmp/log/smbpasswd.out" 2>&1 ||
  abort "smbpasswd could not add the share's user"
printf 'username = root\npassword = %s\n' "$password" >"$tmp/auth"

start_server || abort "smbd did not start on 127.0.0.1 (see its log below)"
echo "smbd listens on 127.0.0.1:$port, sharing $share"

# Runs smbclient commands (separated by ";") on the share; fails when the
# client fails or reports an error status.
smb() {
  local output status
  output=$(cd "$tmp/src" && TZ=UTC smbclient "//127.0.0.1/share" -p "$port" -A "$tmp/auth" \
    -s "$tmp/client.conf" -c "$1" 2>&1)
  status=$?
  if ((status != 0)) || grep -q 'NT_STATUS_' <<<"$output"; then
    echo "$output"
    return 1
  fi
}

# --- the share's contents, set by the client --------------------------------

# Local sources for the uploads: sizes of 1, 5 and 1500 bytes.
printf 'x' >"$tmp/src/one"
printf 'hello' >"$tmp/src/five"
head -c 1500 /dev/zero >"$tmp/src/big"

# name, source, setmode argument ("" for none), the attribute letters that
# vek must show. New files get the archive attribute from the server.
files=(
  "Plain.TXT five -a ------"
  "Archive.txt big +a a-----"
  "Hidden.txt one +h-a ----h-"
  "System.dat one +s-a ---s--"
  "ReadOnly.txt one +r-a -----r"
  "HS.bin one +hs-a ---sh-"
  "All.bin five +rsha a--shr"
  "AR.txt one +ar a----r"
  "Dated.txt one - a-----"
  "Perm.txt one - a----r"
)
directories=(
  "PlainDir - -d----"
  "HidDir +h -d--h-"
  "SysDir +s -d-s--"
  "RoDir +r -d---r"
  "HSDir +hs -d-sh-"
)

commands=""
for entry in "${files[@]}"; do
  read -r name source mode _ <<<"$entry"
  commands+="put $source $name;"
  [[ $mode != - ]] && commands+="setmode $name $mode;"
done
for entry in "${directories[@]}"; do
  read -r name mode _ <<<"$entry"
  commands+="mkdir $name;"
  [[ $mode != - ]] && commands+="setmode $name $mode;"
done
# Inside the hidden and the system directory; a hidden directory inside the
# system one; a file whose name begins with a dot.
commands+='put one HidDir\Inner.txt;put one SysDir\Note.txt;mkdir SysDir\Deeper;'
commands+='setmode SysDir\Deeper +h;put one SysDir\Deeper\Leaf.txt;put one .dotfile;'
# Dated.txt: created 15 June 1995 10:20:30, written 3 February 2001 04:05:06.
commands+='utimes Dated.txt 1995:06:15-10:20:30 -1 2001:02:03-04:05:06 -1'
if smb "$commands"; then
  pass "smbclient created the entries and set their attributes and stamps"
else
  abort "smbclient could not create the entries"
fi
# Read-only from the permissions alone: the owner may not write.
chmod a-w "$share/Perm.txt"

# What the server stored, for the record.
stored_ok=1
for path in "$share"/* "$share"/.dotfile "$share"/HidDir/Inner.txt "$share"/SysDir/Deeper; do
  value=$(getfattr --absolute-names -n user.DOSATTRIB -e hex "$path" 2>/dev/null |
    sed -n 's/^user\.DOSATTRIB=0x//p')
  if [[ -z $value ]]; then
    stored_ok=0
    echo "      ${path#"$share"/}: no user.DOSATTRIB"
  else
    echo "      ${path#"$share"/}: user.DOSATTRIB $value"
  fi
done
if ((stored_ok)); then
  pass "the server stored user.DOSATTRIB on every entry"
else
  fail "the server stored user.DOSATTRIB on every entry"
fi

# --- vek on the shared directory --------------------------------------------

run_vek() { run_vek_in "$share" "$@"; }

visible=()   # neither hidden nor system
all=()       # every entry whose name does not begin with a dot
for entry in "${files[@]}" "${directories[@]}"; do
  read -r name _ <<<"$entry"
  letters=${entry##* }
  all+=("$name")
  [[ $letters == *[hs]* ]] || visible+=("$name")
done

mapfile -t expected < <(sorted "${visible[@]}")
run_vek
expect_lines "${expected[@]}"
check_output "vek: hidden and system entries and dot names left out"

mapfile -t expected < <(sorted .dotfile "${all[@]}")
run_vek -A
expect_lines "${expected[@]}"
check_output "vek -A: every entry but . and .., hidden, system and dot names shown"

mapfile -t expected < <(sorted . .. .dotfile "${all[@]}")
run_vek -a
expect_lines "${expected[@]}"
check_output "vek -a: everything, dot names too"

# The long format: the attribute letters and the size field of every entry,
# and the "total" line of 1024-byte blocks, each file's size rounded up (a
# directory's size is 0).
run_vek -lA
cp "$tmp/out" "$tmp/long"
total=0
for name in .dotfile "${all[@]}"; do
  [[ -d $share/$name ]] && continue
  size=$(stat -c %s "$share/$name")
  total=$((total + (size + 1023) / 1024))
done
first=$(head -n 1 "$tmp/long")
if [[ $first == "total $total" ]]; then
  pass "vek -lA: the total line is \"total $total\""
else
  fail "vek -lA: the total line is \"$first\", not \"total $total\""
fi
if ((vek_status == 0)) && [[ ! -s $tmp/err ]] && [[ -s $tmp/out ]] && ! grep -q $'\r' "$tmp/out"; then
  pass "vek -lA: a clean run, every line ends in a bare line feed"
else
  fail "vek -lA: a clean run, every line ends in a bare line feed (status $vek_status)"
fi
months='(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)'
line_shape="^[a-][d-][v-][s-][h-][r-] {0,9}[0-9]+  [ 1-3][0-9]-$months-[0-9]{4}  [0-2][0-9]:[0-5][0-9]  [^ ]+\$"
for entry in "${files[@]}" "${directories[@]}"; do
  read -r name _ <<<"$entry"
  letters=${entry##* }
  shown=$(lower <<<"$name")
  line=$(awk -v tail="  $shown" 'substr($0, length($0) - length(tail) + 1) == tail' "$tmp/long")
  if [[ $(wc -l <<<"$line") -ne 1 || -z $line ]]; then
    fail "vek -lA: one line for $shown"
    continue
  fi
  if [[ $letters == -d* ]]; then size=0; else size=$(stat -c %s "$share/$name"); fi
  field=$(printf '%s%10d' "$letters" "$size")
  if [[ ${line:0:16} == "$field" ]] && grep -qE "$line_shape" <<<"$line"; then
    pass "vek -lA: $shown shows \"${line:0:16}\""
  else
    fail "vek -lA: $shown shows \"$line\", expected it to begin with \"$field\""
  fi
done

# -a shows the dot file: hidden by its name, archive as stored.
run_vek -la
line=$(awk 'substr($0, length($0) - 9) == "  .dotfile"' "$tmp/out")
if [[ ${line:0:6} == a---h- ]]; then
  pass "vek -la: .dotfile shows a---h-"
else
  fail "vek -la: .dotfile shows \"$line\", expected a---h-"
fi

# Stamps that the client set, whole lines: the last-write time, and the
# stored creation time (the file system's own birth time is today). The
# operand is named in another case than the file.
run_vek -l dated.TXT
expect_lines "a-----         1   3-Feb-2001  04:05  dated.txt"
check_output "vek -l: the write time that the client set"
run_vek -lc DATED.txt
expect_lines "a-----         1  15-Jun-1995  10:20  dated.txt"
check_output "vek -lc: the creation time that the client set"

# A hidden directory named as an operand, with -d: one entry of the file
# group, and only with -A, like any hidden file.
run_vek -ld hiddir
expect_lines
check_output "vek -ld hiddir: a hidden operand is left out"
run_vek -ldA HIDDIR
line=$(cat "$tmp/out")
if [[ ${line:0:16} == "-d--h-         0" && $line == *"  hiddir" ]] && grep -qE "$line_shape" <<<"$line"; then
  pass "vek -ldA HIDDIR: the hidden directory as one entry"
else
  fail "vek -ldA HIDDIR: \"$line\""
fi

# -R walks into hidden and system directories, also when it does not list
# them. The subdirectories come in the order of the directory read, so the
# sections are compared as a set, and the walk's pre-order on its own.
run_vek -R
awk <"$tmp/out" '
  /^$/ { getline header; sub(/:$/, "", header); if (section != "") print section; section = header "|"; next }
  { section = section " " $0 }
  END { if (section != "") print section }' >"$tmp/sections"
mapfile -t top < <(sorted "${visible[@]}")
{
  echo ".| ${top[*]}"
  echo "./hiddir| inner.txt"
  echo "./hsdir|"
  echo "./plaindir|"
  echo "./rodir|"
  echo "./sysdir| note.txt"
  echo "./sysdir/deeper| leaf.txt"
} | LC_ALL=C sort >"$tmp/expected-sections"
if ((vek_status == 0)) && [[ ! -s $tmp/err ]] &&
  LC_ALL=C sort "$tmp/sections" | cmp -s "$tmp/expected-sections" -; then
  pass "vek -R: every directory listed, hidden and system ones walked into"
else
  fail "vek -R: the sections (header| entries) differ (status $vek_status)"
  diff "$tmp/expected-sections" <(LC_ALL=C sort "$tmp/sections") | sed 's/^/      /'
fi
order=$(cut -d'|' -f1 "$tmp/sections" | tr '\n' ' ')
if [[ $order == ". "* ]] && [[ $order == *"./sysdir ./sysdir/deeper "* ]]; then
  pass "vek -R: each directory before its subdirectories"
else
  fail "vek -R: the order of the headers is \"$order\""
fi

# -j, for scripts: the whole share as JSON lines, read back by python3's
# json (every path one that stat finds, every entry's attributes those of
# -la); the paths of the hidden and system entries, as a script selects
# them, spelled as the client wrote them; and Dated.txt's stamps, exactly,
# named in another case.
check_json_lines "$share" "the share"
hidden_or_system() {
  python3 -c 'import json, sys
for line in sys.stdin:
    entry = json.loads(line)
    if entry["hidden"] or entry["system"]:
        print(entry["path"])' <"$tmp/out" | LC_ALL=C sort
}
run_vek -jRA
mapfile -t expected < <(
  for entry in "${files[@]}" "${directories[@]}"; do
    read -r name _ <<<"$entry"
    [[ ${entry##* } == *[hs]* ]] && echo "./$name"
  done
  echo ./.dotfile
  echo ./SysDir/Deeper
)
mapfile -t expected < <(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)
if ((vek_status == 0)) && [[ $(hidden_or_system) == "$(printf '%s\n' "${expected[@]}")" ]]; then
  pass "vek -jRA: the hidden and system entries' paths, as written"
else
  fail "vek -jRA: the hidden and system entries' paths (status $vek_status)"
  diff <(printf '%s\n' "${expected[@]}") <(hidden_or_system) | sed 's/^/      /'
fi
run_vek -j dated.TXT
want='{"path":"Dated.txt","name":"Dated.txt","group":null,"type":"file","target":null,"size":1,"blocks":1,"readonly":false,"hidden":false,"system":false,"archive":true,"attributes":"a-----","modified":"2001-02-03T04:05:06.000000000+00:00","accessed":"'
if ((vek_status == 0)) && [[ $(cat "$tmp/out") == "$want"* ]] &&
  grep -qF '"created":"1995-06-15T10:20:30.000000000+00:00","path_bytes":null,"target_bytes":null}' "$tmp/out"; then
  pass "vek -j dated.TXT: its path as written, the write and the stored creation time exactly"
else
  fail "vek -j dated.TXT: $(cat "$tmp/out")"
fi
