#!/usr/bin/env bash
# The VM lab: boots Debian's own kernel under qemu with this machine's root
# read-only (virtio-9p) under a writable tmpfs overlay, and plays the lab
# scenarios that need a full kernel (802.1Q, PPP, ATM: sim/scenarios/lab/vm)
# inside it, as root, with scripts/lab.sh. Nothing is downloaded but Debian's
# kernel package (once, unpacked into BUILD_DIR/lab-vm, never installed).
#
#   scripts/lab-vm.sh [BUILD_DIR]        (default build)
#
# Side by side: the scenarios are dealt to several VMs, each its own kernel
# (one ADSL line a kernel, so the ATM scenarios go to different VMs where
# there are enough), and within a VM they run at once. Each VM gets its own
# initramfs, results folder and token.
#
# Exit status 0 when every scenario passed, 1 otherwise; 0 with a line
# "skipped: REASON" when the VM lab cannot run here. Each run's story and
# the kernel's link log are kept in BUILD_DIR/lab-runs/vm.
#
# AUTOWAN_JOBS: the cores the VM lab may keep busy (default: every
# processor); it boots one VM of one core for every two or three of them,
# three at most (AUTOWAN_VM_COUNT=N: N VMs). AUTOWAN_VM_ORDER=SEED deals the
# scenarios in an order drawn from SEED, and each VM plays its share one
# after the other in that order (AUTOWAN_VM_COUNT=1: every scenario after
# another in one kernel): a check that none depends on what ran before.
# AUTOWAN_VM_ACCEL=tcg forces software emulation (default: KVM when it
# works, else TCG).
# AUTOWAN_VM_AFTER=FILE boots the VMs at once and plays the scenarios only
# once FILE reads "passed" (the test command's state file of the native
# build, which the scenarios use); anything else there ends the VMs unplayed.
# The VMs wait for it AUTOWAN_VM_AFTER_LIMIT seconds at most (default 1800).
# AUTOWAN_VM_HOST_ROOT=DIR looks for an installed kernel in DIR/boot and
# DIR/lib/modules instead of /boot and /lib/modules (the tests give it a
# fake one).
#
# The script fails closed and trusts no other user, nor the guest:
# - BUILD_DIR/lab-vm and every folder above it must be root's and writable
#   by root alone (a root folder with the sticky bit, such as /tmp, aside);
#   the kernel, its modules and every file the VM is given lie in such
#   folders, and a run's folder is root's alone (0700);
# - each VM's go and cancel are written as a new file outside the share and
#   renamed into it; its status and stories are read only as regular files,
#   and only so much; the results share maps the guest's owners, modes and
#   links into files of qemu's own (security_model=mapped-file), so no
#   setuid file and no link of the guest's reaches this machine, and what is
#   kept is copied as plain 0644 files;
# - a VM's status carries the token of its run, so that a run reads no
#   result it did not ask for.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd -P)
cd "$top"
die() {
  echo "lab-vm: $*" >&2
  exit 1
}
# With AUTOWAN_VM_AFTER the build folder may not be there yet.
[ -z "${AUTOWAN_VM_AFTER:-}" ] || mkdir -p -- "${1:-build}"
build=$(cd "${1:-build}" 2>/dev/null && pwd -P) || die "no build folder ${1:-build}"

skip() {
  echo "skipped: the VM lab cannot run here: $*"
  exit 0
}
[ "$(id -u)" -eq 0 ] || skip "it needs root"
qemu=$(command -v qemu-system-x86_64) || skip "no qemu-system-x86_64 (scripts/setup.sh installs qemu-system-x86)"
[ "$(uname -m)" = x86_64 ] || skip "the VM lab boots an amd64 kernel; this machine is $(uname -m)"
busybox=$(command -v busybox) || skip "no busybox (scripts/setup.sh installs busybox-static)"
if ldd "$busybox" >/dev/null 2>&1; then
  skip "$busybox is not statically linked (scripts/setup.sh installs busybox-static)"
fi
for tool in depmod modprobe dpkg-deb ip dnsmasq pppd pppoe-server br2684ctl atmtcp udhcpc; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/setup.sh)"
done
after=${AUTOWAN_VM_AFTER:-}
if [ -z "$after" ]; then
  [ -x "$build/sim/gwsim" ] || die "no $build/sim/gwsim: build first"
fi

# root_only PATH: PATH is no link, and it and every folder above it belong
# to root and only root can write them (a root folder with the sticky bit
# aside); else says why and fails.
root_only() {
  local p=$1 owner mode
  [ ! -L "$p" ] || { echo "$p is a symbolic link"; return 1; }
  while :; do
    if ! owner=$(stat -c %u -- "$p") || ! mode=$(stat -c %a -- "$p"); then echo "cannot read $p"; return 1; fi
    [ "$owner" -eq 0 ] || { echo "$p belongs to uid $owner, not root"; return 1; }
    if [ $((8#$mode & 8#022)) -ne 0 ] && { [ -f "$p" ] || [ $((8#$mode & 8#1000)) -eq 0 ]; }; then
      echo "$p can be written by others than root (mode $mode)"
      return 1
    fi
    [ "$p" != / ] || return 0
    p=$(dirname -- "$p")
  done
}

# What the run leaves to its cleanup: the VMs, the run's folder, apt's
# download folder.
qpids=() ppid="" work="" dl=""
# end PID: ends that qemu.
end() {
  if kill -0 "$1" 2>/dev/null; then
    kill "$1" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$1" 2>/dev/null || true
  fi
  wait "$1" 2>/dev/null || true
}
# stop: ends every VM, and a probe that still runs.
# shellcheck disable=SC2317  # called from the EXIT trap, which shellcheck does not follow
stop() {
  local p
  for p in "${qpids[@]}"; do [ -z "$p" ] || end "$p"; done
  [ -z "$ppid" ] || end "$ppid"
  qpids=() ppid=""
}
# shellcheck disable=SC2317  # the EXIT trap
cleanup() {
  stop
  [ -z "$work" ] || rm -rf -- "$work"
  [ -z "$dl" ] || rm -rf -- "$dl"
}
trap cleanup EXIT
trap 'echo "lab-vm: interrupted; the VMs are ended"; exit 4' INT TERM HUP

# Everything of the VM lab lives in BUILD_DIR/lab-vm.
lab=$build/lab-vm
mkdir -p -- "$lab"
why=$(root_only "$lab") || die "the VM lab runs only in a folder of root's own: $why"
{ [ -d "$lab" ] && [ -w "$lab" ]; } || die "cannot write in $lab"

# first_version DIR: the name of the first folder in DIR (a kernel version).
first_version() {
  local d
  for d in "$1"/*; do
    [ -d "$d" ] || continue
    echo "${d##*/}"
    return 0
  done
}
# The kernel: an installed linux-image-*-amd64 with its modules, else the
# one linux-image-amd64 names now, fetched with apt-get download and
# unpacked into the build tree.
host_root=${AUTOWAN_VM_HOST_ROOT:-}
kernel_dir=$lab/kernel
kver="" kroot=""
for m in "$host_root"/lib/modules/*-amd64; do
  [ -d "$m" ] || continue
  v=${m##*/}
  if [ -r "$host_root/boot/vmlinuz-$v" ] && [ -d "$m/kernel/net/atm" ]; then
    kver=$v
    kroot=$host_root
  fi
done
if [ -z "$kver" ]; then
  kver=$(first_version "$kernel_dir/lib/modules")
  if [ -z "$kver" ] || [ ! -r "$kernel_dir/boot/vmlinuz-$kver" ]; then
    pkg=$(apt-cache depends linux-image-amd64 2>/dev/null |
          awk '/Depends: linux-image-[0-9]/ { print $2; exit }') || true
    [ -n "$pkg" ] || skip "apt-cache does not name the kernel package of linux-image-amd64"
    echo "lab-vm: fetching $pkg (once, into $kernel_dir)"
    # apt downloads as its user _apt (its sandbox), into a folder of the
    # system's temp folder that _apt owns; where _apt cannot write there,
    # the download runs as root, which apt is told, so that it does not
    # warn.
    dl=$(mktemp -d)
    apt_opts=()
    if ! { id -u _apt >/dev/null 2>&1 && chown _apt "$dl" &&
           setpriv --reuid="$(id -u _apt)" --regid="$(id -g _apt)" --clear-groups test -w "$dl"; }; then
      apt_opts=(-o APT::Sandbox::User=root)
    fi
    (cd "$dl" && apt-get download -q "${apt_opts[@]}" "$pkg" >/dev/null) || skip "apt-get download $pkg failed"
    debs=("$dl/$pkg"_*.deb)
    [ -f "${debs[0]}" ] || die "apt-get download left no $pkg package"
    # Unpacked and indexed beside, then moved in: a run cut short leaves
    # no half-unpacked kernel that the next one would take.
    rm -rf -- "$kernel_dir" "$kernel_dir.new"
    dpkg-deb -x "${debs[0]}" "$kernel_dir.new" || die "cannot unpack $pkg"
    kver=$(first_version "$kernel_dir.new/lib/modules")
    { [ -n "$kver" ] && [ -r "$kernel_dir.new/boot/vmlinuz-$kver" ]; } || die "$pkg has no kernel and modules"
    depmod -b "$kernel_dir.new" "$kver" || die "depmod failed"
    mv -- "$kernel_dir.new" "$kernel_dir"
    rm -rf -- "$dl"
    dl=""
  fi
  kroot=$kernel_dir
fi
vmlinuz=$kroot/boot/vmlinuz-$kver
modules=$kroot/lib/modules/$kver
for f in "$vmlinuz" "$modules"; do
  why=$(root_only "$f") || die "the kernel is taken only from root's own folders: $why"
done
[ -f "$vmlinuz" ] || die "$vmlinuz is not a file"

# The scenarios, dealt to the VMs. vms: one for every two or three cores the
# lab may use, three at most; the ATM scenarios (one ADSL
# line a kernel) go round first, then the others, the longest first, each
# to the VM with the least to do.
cores=${AUTOWAN_JOBS:-$(nproc)}
{ [[ $cores =~ ^[0-9]+$ ]] && [ "$cores" -ge 1 ]; } || die "AUTOWAN_JOBS must be a number of cores"
vms=${AUTOWAN_VM_COUNT:-$(( cores >= 8 ? 3 : cores >= 4 ? 2 : 1 ))}
[[ $vms =~ ^[1-9]$ ]] || die "AUTOWAN_VM_COUNT must be 1 to 9"
# One core each: under TCG a guest of two vCPUs on a loaded machine costs
# about twice the CPU time (most likely a vCPU spinning on a lock that the
# other holds while the host has preempted it). Measured, the VM lab in one
# VM on two cores loaded by two CPU hogs: two vCPUs took 162 s and 106
# CPU-seconds, one vCPU 117 s and 58; alone, 70 s and 61.5 against 72 s and
# 55.5.
cpus=1
mapfile -t rows < <(bash scripts/lab.sh --list vm)
[ ${#rows[@]} -gt 0 ] || die "scripts/lab.sh --list vm names no scenario"
order=${AUTOWAN_VM_ORDER:-}
serial=""
if [ -n "$order" ]; then
  [[ $order =~ ^[0-9]+$ ]] || die "AUTOWAN_VM_ORDER must be a number (the seed of the order)"
  mapfile -t rows < <(printf '%s\n' "${rows[@]}" | awk -v seed="$order" 'BEGIN { srand(seed) } { print rand() "\t" $0 }' |
                      sort -k1,1g | cut -f2-)
  serial=1
  echo "lab-vm: the scenarios in the order of seed $order, one after another in each VM: $(printf '%s ' "${rows[@]%% *}")"
fi
declare -a share=() load=() atms=()
for ((k = 0; k < vms; k++)); do share[k]="" load[k]=0 atms[k]=0; done
# least KIND: the VM with the least to do; for atm, the fewest ATM scenarios
# first.
least() {
  local k best=0
  for ((k = 1; k < vms; k++)); do
    if [ "$1" = atm ] && [ "${atms[k]}" -ne "${atms[best]}" ]; then
      [ "${atms[k]}" -lt "${atms[best]}" ] && best=$k
    elif [ "${load[k]}" -lt "${load[best]}" ]; then
      best=$k
    fi
  done
  echo "$best"
}
# deal KIND: the scenarios of that kind to the VMs; serial runs keep the
# order and go round the VMs in turn.
deal() {
  local row name kind secs k turn=0
  for row in "${rows[@]}"; do
    read -r name kind secs <<<"$row"
    [ "$kind" = "$1" ] || [ -n "$serial" ] || continue
    if [ -n "$serial" ]; then
      k=$((turn % vms)) turn=$((turn + 1))
    else
      k=$(least "$kind")
    fi
    share[k]+=" $name"
    load[k]=$((load[k] + secs))
    [ "$kind" != atm ] || atms[k]=$((atms[k] + 1))
  done
}
if [ -n "$serial" ]; then deal any; else deal atm; deal eth; fi

# The run's folder: root's alone, and in it a folder for each VM with a
# results folder of its own, fresh, so that nothing a run before left is
# read.
umask 077
work=$(mktemp -d "$lab/run.XXXXXX")
case $work in "$lab"/run.*) ;; *) die "mktemp made '$work', not a folder of $lab" ;; esac
{ [ -d "$work" ] && [ ! -L "$work" ]; } || die "no run folder $work"

# q WORD: WORD quoted for the init's shell.
q() {
  local s=${1//\'/\'\\\'\'}
  printf "'%s'" "$s"
}
# The initramfs parts that every VM shares: busybox and the modules that
# reach the root (virtio PCI, 9p, overlay, in their order).
base=$work/initrd-base
mkdir -- "$base" "$base"/{bin,dev,proc,sys,lower,upper,root,mod}
cp -- "$busybox" "$base/bin/busybox"
ln -s busybox "$base/bin/sh"
: >"$base/mod/order"
for m in virtio_pci 9pnet_virtio 9p overlay; do
  deps=$(modprobe -d "${kroot:-/}" -S "$kver" --show-depends "$m") || die "modprobe does not find $m of $kver"
  while read -r verb path _; do
    [ "$verb" = insmod ] || continue
    name=${path##*/}
    ! grep -qx -- "$name" "$base/mod/order" || continue
    cp -- "$path" "$base/mod/$name"
    echo "$name" >>"$base/mod/order"
  done <<<"$deps"
done
# make_vm K: VM K's folder, token and initramfs, whose init mounts the root
# and hands over to the guest half of this lab with VM K's scenarios.
declare -a tokens=()
make_vm() {
  local k=$1 dir=$work/vm$1 token initrd
  mkdir -- "$dir" "$dir/results"
  token=$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')
  [ "${#token}" -eq 16 ] || die "no token from /dev/urandom"
  tokens[k]=$token
  initrd=$dir/initrd
  cp -a -- "$base" "$initrd"
  cat >"$initrd/init" <<EOF
#!/bin/sh
/bin/busybox --install -s /bin
echo "initramfs: up"
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
# awprobe: a boot that only shows that this accelerator starts a guest.
grep -qw awprobe /proc/cmdline && poweroff -f
for m in \$(cat /mod/order); do insmod "/mod/\$m" || echo "initramfs: insmod \$m failed"; done
mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=262144,cache=loose hostroot /lower || { echo "initramfs: no root"; poweroff -f; }
mount -t tmpfs -o mode=0755 tmpfs /upper
mkdir -p /upper/data /upper/work
mount -t overlay overlay -o lowerdir=/lower,upperdir=/upper/data,workdir=/upper/work /root || { echo "initramfs: no overlay"; poweroff -f; }
mkdir -p /root/mnt/awlab-results
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 results /root/mnt/awlab-results || { echo "initramfs: no results folder"; poweroff -f; }
mount --move /proc /root/proc
mount --move /sys /root/sys
mount --move /dev /root/dev
# This machine's root as it is, for a checkout or build folder that the
# guest's own /dev, /run or /dev/shm will cover (scripts/lab-vm-guest.sh).
mkdir -p /root/mnt/awlab-host
mount -o bind /lower /root/mnt/awlab-host || { echo "initramfs: no view of the host's root"; poweroff -f; }
exec switch_root /root /usr/bin/env AUTOWAN_LAB_SERIAL=$serial /bin/bash $(q "/mnt/awlab-host$top/scripts/lab-vm-guest.sh") $(q "$top") $(q "$build") /mnt/awlab-results $(q "$modules") $(q "$kver") $(q "${share[k]# }") $(q "$token")
EOF
  chmod 755 "$initrd/init"
  (cd "$initrd" && find . | "$busybox" cpio -o -H newc 2>/dev/null | gzip -1 >"$dir/initrd.gz")
  rm -rf -- "$initrd"
}
for ((k = 0; k < vms; k++)); do
  [ -n "${share[k]}" ] || continue
  make_vm "$k"
done
rm -rf -- "$base"

# boot K ACCEL [probe]: starts VM K in the background (qpids[K]); with
# probe, a VM that only reaches its initramfs and powers off (ppid,
# probe.log).
# highres=off: the emulated modems' host controller (dummy_hcd) re-arms a
# 125 us high-resolution timer while any transfer is queued, and usbatm
# always keeps its receive transfers queued; under TCG those thousands of
# interrupts a second cost a third of a core for as long as the ADSL line
# is up. Without high resolution they expire at the kernel's tick (250 Hz),
# which is fast enough for the line's cells.
# nice -5: the guests' clocks run in real time, so the scenarios' timers
# (6 to 24 s of detection) expire whether or not the host gave the guest any
# time; CPU-bound neighbours (the test command's own builds, anyone's) must
# not starve them. On 15 cores beside 45 CPU hogs the three one-core VMs
# failed a scenario at nice 0 and passed in 49 s (as on an idle machine) at
# nice -5. Without the right to raise a priority, nice warns in the VM's
# qemu log and runs qemu as it is.
boot() {
  local dir=$work/vm$1 log append="console=ttyS0 panic=-1 quiet loglevel=3 highres=off rdinit=/init"
  log=$dir/console.log
  [ -z "${3:-}" ] || { log=$work/probe.log; append="$append awprobe"; }
  : >"$log"
  # qemu's option lists take a comma as ",,".
  nice -n -5 "$qemu" -accel "$2" -m 1024 -smp "$cpus" -cpu "$([ "$2" = kvm ] && echo host || echo max)" \
    -nographic -no-reboot -nic none -serial "file:$log" -monitor none \
    -kernel "$vmlinuz" -initrd "$dir/initrd.gz" -append "$append" \
    -fsdev "local,id=root,path=/,security_model=passthrough,readonly=on,multidevs=remap" \
    -device virtio-9p-pci,fsdev=root,mount_tag=hostroot \
    -fsdev "local,id=results,path=${dir//,/,,}/results,security_model=mapped-file" \
    -device virtio-9p-pci,fsdev=results,mount_tag=results \
    >"$dir/qemu${3:+-probe}.log" 2>&1 </dev/null &
  if [ -n "${3:-}" ]; then ppid=$!; else qpids[$1]=$!; fi
}
boot_all() { # ACCEL
  local k
  for ((k = 0; k < vms; k++)); do
    [ -z "${share[k]}" ] || boot "$k" "$1"
  done
}
# go K WORD: WORD (go or cancel) for VM K, carrying its token: written whole
# in the run's own folder and renamed into the share, so that nothing the
# guest put there is followed.
go() {
  local tmp
  tmp=$(mktemp "$work/vm$1/.$2.XXXXXX")
  echo "${tokens[$1]}" >"$tmp"
  mv -fT -- "$tmp" "$work/vm$1/results/$2" || die "cannot give VM $1 its $2"
}
go_all() { # WORD
  local k
  for ((k = 0; k < vms; k++)); do
    [ -z "${share[k]}" ] || go "$k" "$1"
  done
}
# KVM when it works: where /dev/kvm opens but a guest stalls (nested
# virtualisation), its initramfs does not speak. A probe VM tries KVM for
# 10 s while the lab's VMs boot under TCG; when the probe gets through, the
# lab's VMs boot again under KVM.
accel=${AUTOWAN_VM_ACCEL:-}
start=$(date +%s.%N)
if [ -z "$accel" ] && [ -c /dev/kvm ] && [ -r /dev/kvm ] && [ -w /dev/kvm ]; then
  boot_all tcg
  boot 0 kvm probe
  for _ in $(seq 100); do
    ! grep -q "initramfs: up" "$work/probe.log" 2>/dev/null || break
    kill -0 "$ppid" 2>/dev/null || break
    sleep 0.1
  done
  if grep -q "initramfs: up" "$work/probe.log" 2>/dev/null; then
    end "$ppid"
    stop
    accel=kvm
    boot_all kvm
  else
    echo "lab-vm: /dev/kvm is here, but a KVM guest did not reach its initramfs in 10 s: software emulation (TCG)"
    end "$ppid"
    ppid=""
    accel=tcg
  fi
elif [ -z "$accel" ] || [ "$accel" = tcg ]; then
  accel=tcg
  boot_all tcg
else
  boot_all "$accel"
fi
echo "lab-vm: booting Debian's kernel $kver under qemu ($accel), $vms VM(s) of $cpus core, this machine's root read-only under a tmpfs overlay"
for ((k = 0; k < vms; k++)); do
  [ -z "${share[k]}" ] || echo "lab-vm: VM $k plays:${share[k]}"
done
# Each guest sets up its devices, then waits for "go" in its results folder
# (or "cancel"), with its token: at once, or when the build it needs has
# passed.
if [ -z "$after" ]; then
  go_all go
fi
# running: whether a VM still runs.
running() {
  local p
  for p in "${qpids[@]}"; do
    [ -z "$p" ] || ! kill -0 "$p" 2>/dev/null || return 0
  done
  return 1
}
# The guest labs bound their own runs; this bounds a VM that hangs, from
# the go, and the wait for the build before it.
limit=${AUTOWAN_VM_LIMIT:-900}
after_limit=${AUTOWAN_VM_AFTER_LIMIT:-1800}
went=""
booted=$SECONDS
while running; do
  if [ -z "$went" ] && [ -n "$after" ]; then
    said=$(head -c 64 -- "$after" 2>/dev/null || true)
    case $said in
      passed*) went=$SECONDS; go_all go
               echo "lab-vm: the native build has passed: the scenarios start" ;;
      "") if [ $((SECONDS - booted)) -gt "$after_limit" ]; then
            echo "lab-vm: FAILED: $after still does not say passed after $after_limit s"
            exit 1
          fi ;;
      *) echo "lab-vm: not played: $after says '${said%%$'\n'*}'"
         go_all cancel
         exit 1 ;;
    esac
  elif [ -z "$went" ]; then
    went=$SECONDS
  fi
  [ -z "$went" ] || [ $((SECONDS - went)) -lt "$limit" ] || break
  sleep 0.1
done
took=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')

# regular FILE: FILE is a regular file, no link (the guest made it).
regular() { [ -f "$1" ] && [ ! -L "$1" ]; }
# shown FILE: at most 4 MiB of it, when it is a regular file.
shown() { if regular "$1"; then head -c 4194304 -- "$1"; fi; }
# The kept stories and link logs: plain files of root's, 0644, copied
# from what the guests left, regular files only, 4 MiB each at most.
kept=$build/lab-runs/vm
mkdir -p -- "$kept"
why=$(root_only "$kept") || die "cannot keep the runs' files: $why"
rm -f -- "$kept"/*.log "$kept"/*.links "$kept"/*.html

status=0
for ((k = 0; k < vms; k++)); do
  [ -n "${share[k]}" ] || continue
  dir=$work/vm$k qpid=${qpids[k]}
  if kill -0 "$qpid" 2>/dev/null; then
    echo "lab-vm: FAILED: VM $k still runs $limit s after its go; it is ended"
    shown "$dir/results/story.log"
    tr -d '\r' <"$dir/console.log" || true
    end "$qpid"
    status=1
    continue
  fi
  qrc=0
  wait "$qpid" || qrc=$?
  qpids[k]=""
  echo "lab-vm: VM $k ($(echo "${share[k]}" | wc -w) scenarios:${share[k]}):"
  shown "$dir/results/story.log"
  for f in "$dir"/results/runs/*; do
    regular "$f" || continue
    case ${f##*/} in *.log|*.links|*.html) shown "$f" >"$kept/${f##*/}" && chmod 0644 "$kept/${f##*/}" ;; esac
  done
  said="" vstatus="" why=""
  if regular "$dir/results/status"; then
    read -r said vstatus < <(head -c 64 -- "$dir/results/status") || true
  fi
  if ! regular "$dir/results/status"; then
    why="no status"
  elif [ "$said" != "${tokens[k]}" ]; then
    why="its status does not carry this run's token"
  elif ! [[ $vstatus =~ ^[0-9]+$ ]]; then
    why="its status says '$vstatus'"
  fi
  if [ -n "$why" ]; then
    tr -d '\r' <"$dir/console.log" || true
    cat "$dir/qemu.log" || true
    echo "lab-vm: FAILED: VM $k ended (qemu exit status $qrc) without a result: $why"
    status=1
    continue
  fi
  # The qemu processes of this VM, by its initramfs in their command line.
  pattern=$(printf '%s' "$dir/initrd.gz" | sed 's/[][\.*^$+?(){}|]/\\&/g')
  if pgrep -f -- "$pattern" >/dev/null; then
    echo "lab-vm: FAILED: a qemu of VM $k is left"
    vstatus=1
  fi
  [ "$vstatus" -eq 0 ] || status=1
  echo "lab-vm: VM $k: guest lab exit status $vstatus"
done
echo "lab-vm: each run's story, picture and kernel link log are kept in $kept (NAME.log, NAME.html, NAME.links)"
echo "lab-vm: summary: Debian kernel $kver under $accel, $vms VM(s) of $cpus core, ${took} s${order:+, order of seed $order}"
exit "$status"
