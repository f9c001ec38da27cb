# The throwaway virtual machine that tests/vm/run and bench/smb/run boot:
# Debian's own kernel (downloaded with apt-get download, never installed)
# and its modules, ksmbd's tools and the libraries they need, an initramfs
# of busybox, the host's C library and the programs that the caller adds,
# booted in QEMU without acceleration and without a network.
#
# Sourced by bash after tests/support/checks.sh, with these set:
#   tmp     a fresh directory for the work (the caller removes it)
#   cache   where the downloaded packages are kept for the next run
# and these environment variables honoured:
#   VEK_VM_KERNEL  the kernel package to use instead of the newest
#                  linux-image-6.12.*-amd64 that the archive serves
#
#   vm_packages          downloads (or takes from the cache) and unpacks the
#                        kernel and ksmbd-tools: sets vmlinuz, modules_dir,
#                        tools_dir, ksmbd_tools
#   vm_root MODULE...    makes $root: busybox with a link per applet,
#                        ksmbd's tools, the modules named (each after the
#                        ones it depends on) and an /init that loads them,
#                        runs /guest.sh (the caller puts it there) between
#                        the report's marks, and powers off
#   vm_program PATH [NAME]
#                        copies a program into $root/bin (as NAME) with the
#                        libraries that it links
#   vm_boot SECONDS [QEMU OPTION...]
#                        packs $root and boots it, killed after SECONDS;
#                        leaves the guest's report (from "=== vek vm begin"
#                        to "=== vek vm end status N") in $report
#

# --- packages from the Debian archive ----------------------------------------

# Downloads a package into the cache unless a copy is there; prints the
# path of the .deb. Retries, since a mirror may stumble, the last time after
# reading the archive's lists again (an old version may have left it).
fetch() {
  local package=$1 found attempt
  found=$(find "$cache" -maxdepth 1 -name "${package}_*.deb" | sort -V | tail -n 1)
  if [[ -n $found ]]; then
    echo "$found"
    return 0
  fi
  for attempt in 1 2 3; do
    ((attempt == 3)) && apt-get update -q >>"$tmp/apt.out" 2>&1
    if (cd "$cache" && apt-get download -q "$package" >"$tmp/apt.out" 2>&1); then
      found=$(find "$cache" -maxdepth 1 -name "${package}_*.deb" | sort -V | tail -n 1)
      [[ -n $found ]] && { echo "$found"; return 0; }
    fi
    sleep $((attempt * 3))
  done
  sed 's/^/      /' "$tmp/apt.out" >&2
  return 1
}

# The kernel: the newest 6.12 package of the plain amd64 flavour, the
# unsigned one when both are there (the same kernel and modules).
newest_kernel() {
  apt-cache pkgnames linux-image-6.12 2>/dev/null |
    grep -E '^linux-image-6\.12\.[0-9]+\+deb[0-9]+-amd64(-unsigned)?$' |
    sort -V | tail -n 1
}

vm_packages() {
  local kernel_package kernel_deb ksmbd_deb dependency deb kernel_dir
  local extra_debs=()
  mkdir -p "$cache"
  kernel_package=${VEK_VM_KERNEL:-$(newest_kernel)}
  if [[ -z $kernel_package ]]; then
    # A fresh machine may not have read the archive's lists yet.
    apt-get update -q >"$tmp/apt.out" 2>&1
    kernel_package=$(newest_kernel)
  fi
  [[ -n $kernel_package ]] ||
    abort "the Debian archive lists no linux-image-6.12.*-amd64 package (apt-cache pkgnames; is the archive reachable, or is bookworm-backports or a newer release missing from the sources?)"
  kernel_deb=$(fetch "$kernel_package") ||
    abort "could not download $kernel_package from the Debian archive (apt-get download): is the archive reachable?"

  ksmbd_deb=$(fetch ksmbd-tools) ||
    abort "could not download ksmbd-tools from the Debian archive (apt-get download): is the archive reachable?"
  # The libraries that ksmbd's tools link and this machine lacks.
  for dependency in $(dpkg-deb -f "$ksmbd_deb" Depends | tr ',' '\n' | sed 's/^ *//; s/[ (|].*//'); do
    [[ $dependency == libc6 ]] && continue
    dpkg-query -W -f='${Status}' "$dependency" 2>/dev/null | grep -q "install ok installed" && continue
    deb=$(fetch "$dependency") ||
      abort "could not download $dependency (for ksmbd-tools) from the Debian archive: is the archive reachable?"
    extra_debs+=("$deb")
  done
  echo "kernel: $(basename "$kernel_deb"); SMB server: $(basename "$ksmbd_deb")"

  kernel_dir="$tmp/kernel"
  dpkg-deb -x "$kernel_deb" "$kernel_dir" || abort "dpkg-deb -x $kernel_deb failed"
  vmlinuz=$(find "$kernel_dir/boot" -name 'vmlinuz-*' | head -n 1)
  modules_dir=$(find "$kernel_dir/lib/modules" -mindepth 1 -maxdepth 1 -type d | head -n 1)
  [[ -n $vmlinuz && -n $modules_dir ]] || abort "$kernel_deb holds no kernel and modules"

  tools_dir="$tmp/tools"
  dpkg-deb -x "$ksmbd_deb" "$tools_dir" || abort "dpkg-deb -x $ksmbd_deb failed"
  for deb in "${extra_debs[@]}"; do
    dpkg-deb -x "$deb" "$tools_dir" || abort "dpkg-deb -x $deb failed"
  done
  ksmbd_tools="$tools_dir/usr/libexec/ksmbd.tools"
  [[ -x $ksmbd_tools ]] || abort "ksmbd-tools holds no usr/libexec/ksmbd.tools"
}

# --- the initramfs ----------------------------------------------------------

# Copies a dynamically linked program's libraries, as ldd resolves them
# (with the unpacked packages first), into the initramfs.
copy_libraries() {
  local program=$1 line library
  while read -r line; do
    [[ $line == *"not found"* ]] && { echo "${line%% *}"; return 1; }
    library=$(sed -nE 's/.*=> (\/[^ ]+) .*/\1/p; s/^(\/[^ ]+) \(.*/\1/p' <<<"$line")
    [[ -n $library ]] || continue
    if [[ $library == */ld-linux-x86-64.so.2 ]]; then
      cp -L "$library" "$root/lib64/ld-linux-x86-64.so.2"
    else
      cp -L "$library" "$root/lib/x86_64-linux-gnu/"
    fi
  done < <(LD_LIBRARY_PATH="$tools_dir/lib/x86_64-linux-gnu:$tools_dir/usr/lib/x86_64-linux-gnu" ldd "$program" 2>/dev/null)
}

vm_program() {
  local program=$1 name=${2:-$(basename "$1")} missing
  # Not through a busybox applet's link of the same name.
  rm -f "$root/bin/$name"
  cp "$program" "$root/bin/$name" || abort "cannot copy $program into the initramfs"
  # A static program links nothing (ldd says so on its standard error).
  missing=$(copy_libraries "$program") || abort "$program links $missing, which ldd does not find"
}

vm_root() {
  local name file dependency
  root="$tmp/root"
  mkdir -p "$root"/{bin,sbin,etc/ksmbd,proc,sys,dev,tmp,run,var/run,mnt,images,lib/x86_64-linux-gnu,lib64,modules}

  # busybox, with a link per applet (but busybox itself).
  local busybox
  busybox=$(command -v busybox)
  cp "$busybox" "$root/bin/busybox"
  for applet in $("$busybox" --list); do
    [[ $applet == busybox ]] && continue
    ln -sf busybox "$root/bin/$applet"
  done

  cp "$ksmbd_tools" "$root/bin/ksmbd.tools"
  for name in ksmbd.mountd ksmbd.adduser ksmbd.addshare ksmbd.control; do
    ln -sf ksmbd.tools "$root/bin/$name"
  done
  local missing
  missing=$(copy_libraries "$ksmbd_tools") ||
    abort "ksmbd.tools links $missing, which neither this machine nor the downloaded packages hold"

  # The modules, each after the ones it depends on, unpacked for busybox's
  # insmod.
  declare -gA module_file=()
  while read -r file; do
    name=$(basename "$file" .ko.xz)
    module_file[${name//-/_}]=$file
  done < <(find "$modules_dir/kernel" -name '*.ko.xz')
  declare -gA module_done=()
  module_order=()
  for name in "$@"; do
    # Not through $(...): the order is kept in this shell.
    add_module "$name" >"$tmp/module.out" || abort "the kernel package has no module $(cat "$tmp/module.out")"
  done
  printf '%s\n' "${module_order[@]}" >"$root/modules/order"

  cat >"$root/init" <<'EOF'
#!/bin/sh
export PATH=/bin:/sbin LD_LIBRARY_PATH=/lib/x86_64-linux-gnu
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /tmp
for m in $(cat /modules/order); do insmod /modules/$m.ko || echo "insmod $m failed"; done
echo
echo "=== vek vm begin"
sh /guest.sh
echo "=== vek vm end status $?"
poweroff -f
EOF
  chmod 755 "$root/init"
}

add_module() {
  local name=$1 dependency file
  [[ -n ${module_done[$name]:-} ]] && return 0
  file=${module_file[$name]:-}
  [[ -n $file ]] || { echo "$name"; return 1; }
  module_done[$name]=1
  xz -dc "$file" >"$root/modules/$name.ko" || { echo "$name"; return 1; }
  for dependency in $(strings "$root/modules/$name.ko" | sed -n 's/^depends=//p' | tr ',' ' '); do
    add_module "${dependency//-/_}" || return 1
  done
  module_order+=("$name")
}

# --- the run ------------------------------------------------------------------

vm_boot() {
  local seconds=$1 started qemu_status
  shift
  (cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) >"$tmp/initrd" || abort "cpio failed"
  echo "booting $(basename "$vmlinuz") (QEMU, TCG)"
  started=$SECONDS
  timeout "$seconds" qemu-system-x86_64 -accel tcg -m 768 -nographic -no-reboot -net none "$@" \
    -kernel "$vmlinuz" -initrd "$tmp/initrd" \
    -append "console=ttyS0 panic=-1 loglevel=3 edd=off" </dev/null >"$tmp/console" 2>&1
  qemu_status=$?
  tr -d '\r' <"$tmp/console" >"$tmp/console.txt"
  echo "the guest ran $((SECONDS - started)) s (QEMU status $qemu_status)"
  report=$(sed -n '/^=== vek vm begin$/,/^=== vek vm end/p' "$tmp/console.txt")
  if [[ -z $report ]] || ! grep -q '^=== vek vm end' <<<"$report"; then
    echo "--- the end of the console output"
    tail -n 40 "$tmp/console.txt"
    abort "the guest did not finish"
  fi
}
