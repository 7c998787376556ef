#!/usr/bin/env bash
# The VM lab: boots Debian's own kernel under qemu with this machine's root
# read-only (virtio-9p) under a writable tmpfs overlay, and plays the lab
# scenarios that need a full kernel (802.1Q, PPP, ATM: sim/scenarios/lab/vm)
# inside it, as root, with scripts/lab.sh. Nothing is downloaded but Debian's
# kernel package (once, unpacked into BUILD_DIR/lab-vm, never installed);
# the initramfs is built for every run in a temporary folder of
# BUILD_DIR/lab-vm and removed with it. The results come back through a second 9p share of
# that folder. The VM ends with the run, also on SIGTERM, SIGINT or a failure.
#
#   scripts/lab-vm.sh [BUILD_DIR]        (default build)
#
# Exit status 0 when every scenario passed, 1 otherwise; 0 with a line
# "skipped: REASON" when the VM lab cannot run here.
# AUTOWAN_VM_ACCEL=tcg forces software emulation (default: KVM when it
# works, else TCG); AUTOWAN_JOBS: the cores the VM gets (default 2).
# AUTOWAN_VM_AFTER=FILE boots the VM at once and plays the scenarios only
# once FILE reads "passed" (the test command's state file of the native
# build, which the scenarios use); anything else there ends the VM unplayed.
# The VM waits for it AUTOWAN_VM_AFTER_LIMIT seconds at most (default 1800).
# AUTOWAN_VM_HOST_ROOT=DIR looks for an installed kernel in DIR/boot and
# DIR/lib/modules instead of /boot and /lib/modules (the tests give it a
# fake one).
#
# The script fails closed: every folder it writes is made and checked
# first, it writes only in BUILD_DIR/lab-vm and the system temp folder
# (apt's download), each run has a fresh results folder, and the guest's
# go and status carry a token of the run, so that a run reads no result
# it did not ask for.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
die() {
  echo "lab-vm: $*" >&2
  exit 1
}
# With AUTOWAN_VM_AFTER the build folder may not be there yet.
[ -z "${AUTOWAN_VM_AFTER:-}" ] || mkdir -p -- "${1:-build}"
build=$(cd "${1:-build}" 2>/dev/null && pwd) || die "no build folder ${1:-build}"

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

# What the run leaves to its cleanup: the VMs, the run's folder, apt's
# download folder.
qpid="" ppid="" work="" dl=""
# end PID: ends that qemu.
end() {
  if kill -0 "$1" 2>/dev/null; then
    kill "$1" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$1" 2>/dev/null || true
  fi
  wait "$1" 2>/dev/null || true
}
# stop: ends the VM of qpid, and a probe that still runs.
# shellcheck disable=SC2317  # called from the EXIT trap, which shellcheck does not follow
stop() {
  [ -z "$qpid" ] || end "$qpid"
  [ -z "$ppid" ] || end "$ppid"
  qpid="" ppid=""
}
# shellcheck disable=SC2317  # the EXIT trap
cleanup() {
  stop
  [ -z "$work" ] || rm -rf -- "$work"
  [ -z "$dl" ] || rm -rf -- "$dl"
}
trap cleanup EXIT
trap 'echo "lab-vm: interrupted; the VM is ended"; exit 4' INT TERM HUP

# Everything of the VM lab lives in BUILD_DIR/lab-vm.
lab=$build/lab-vm
mkdir -p -- "$lab"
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

# The run's folder, and in it a results folder of its own: fresh, so that
# nothing a run before left is read.
work=$(mktemp -d "$lab/run.XXXXXX")
case $work in "$lab"/run.*) ;; *) die "mktemp made '$work', not a folder of $lab" ;; esac
[ -d "$work" ] || die "no run folder $work"
mkdir -- "$work/results"
# The run's token: the guest starts on a go that carries it and writes it
# into its status.
token=$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')
[ "${#token}" -eq 16 ] || die "no token from /dev/urandom"

# q WORD: WORD quoted for the init's shell.
q() {
  local s=${1//\'/\'\\\'\'}
  printf "'%s'" "$s"
}
# The initramfs: busybox, the modules that reach the root (virtio PCI, 9p,
# overlay, in their order) and an init that mounts it and hands over to the
# guest half of this lab.
initrd=$work/initrd
mkdir -- "$initrd" "$initrd"/{bin,dev,proc,sys,lower,upper,root,mod}
cp -- "$busybox" "$initrd/bin/busybox"
ln -s busybox "$initrd/bin/sh"
: >"$initrd/mod/order"
for m in virtio_pci 9pnet_virtio 9p overlay; do
  deps=$(modprobe -d "${kroot:-/}" -S "$kver" --show-depends "$m") || die "modprobe does not find $m of $kver"
  while read -r verb path _; do
    [ "$verb" = insmod ] || continue
    name=${path##*/}
    ! grep -qx -- "$name" "$initrd/mod/order" || continue
    cp -- "$path" "$initrd/mod/$name"
    echo "$name" >>"$initrd/mod/order"
  done <<<"$deps"
done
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
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 results $(q "/root$work/results") || { echo "initramfs: no results folder"; poweroff -f; }
mount --move /proc /root/proc
mount --move /sys /root/sys
mount --move /dev /root/dev
exec switch_root /root /bin/bash $(q "$top/scripts/lab-vm-guest.sh") $(q "$build") $(q "$work/results") $(q "$modules") $(q "$kver") $(q "$token")
EOF
chmod 755 "$initrd/init"
(cd "$initrd" && find . | "$busybox" cpio -o -H newc 2>/dev/null | gzip -1 >"$work/initrd.gz")
rm -rf -- "$initrd"

cpus=${AUTOWAN_JOBS:-2}
# qemu's option lists take a comma as ",,".
results_opt=${work//,/,,}/results
# boot ACCEL [probe]: starts the VM in the background (qpid); with probe,
# a VM that only reaches its initramfs and powers off (ppid, probe.log).
boot() {
  local log=$work/console.log append="console=ttyS0 panic=-1 quiet loglevel=3 rdinit=/init"
  [ -z "${2:-}" ] || { log=$work/probe.log; append="$append awprobe"; }
  : >"$log"
  "$qemu" -accel "$1" -m 1024 -smp "$cpus" -cpu "$([ "$1" = kvm ] && echo host || echo max)" \
    -nographic -no-reboot -nic none -serial "file:$log" -monitor none \
    -kernel "$vmlinuz" -initrd "$work/initrd.gz" -append "$append" \
    -fsdev "local,id=root,path=/,security_model=passthrough,readonly=on,multidevs=remap" \
    -device virtio-9p-pci,fsdev=root,mount_tag=hostroot \
    -fsdev "local,id=results,path=$results_opt,security_model=passthrough" \
    -device virtio-9p-pci,fsdev=results,mount_tag=results \
    >"$work/qemu${2:+-probe}.log" 2>&1 </dev/null &
  if [ -n "${2:-}" ]; then ppid=$!; else qpid=$!; fi
}
# go FILE: FILE in the results folder, carrying the run's token, written
# whole before the guest can see it.
go() {
  echo "$token" >"$work/results/.$1"
  mv -- "$work/results/.$1" "$work/results/$1"
}
# KVM when it works: where /dev/kvm opens but a guest stalls (nested
# virtualisation), its initramfs does not speak. A probe VM tries KVM for
# 10 s while the lab's VM boots under TCG; when the probe gets through, the
# lab's VM boots again under KVM.
accel=${AUTOWAN_VM_ACCEL:-}
start=$(date +%s.%N)
if [ -z "$accel" ] && [ -c /dev/kvm ] && [ -r /dev/kvm ] && [ -w /dev/kvm ]; then
  boot tcg
  boot kvm probe
  for _ in $(seq 100); do
    ! grep -q "initramfs: up" "$work/probe.log" 2>/dev/null || break
    kill -0 "$ppid" 2>/dev/null || break
    sleep 0.1
  done
  if grep -q "initramfs: up" "$work/probe.log" 2>/dev/null; then
    end "$ppid"
    end "$qpid"
    ppid="" qpid=""
    accel=kvm
    boot kvm
  else
    echo "lab-vm: /dev/kvm is here, but a KVM guest did not reach its initramfs in 10 s: software emulation (TCG)"
    end "$ppid"
    ppid=""
    accel=tcg
  fi
elif [ -z "$accel" ] || [ "$accel" = tcg ]; then
  accel=tcg
  boot tcg
else
  boot "$accel"
fi
echo "lab-vm: booting Debian's kernel $kver under qemu ($accel, $cpus cores), this machine's root read-only under a tmpfs overlay"
# The guest sets up its devices, then waits for "go" in the results folder
# (or "cancel"), with this run's token: at once, or when the build it needs
# has passed.
if [ -z "$after" ]; then
  go go
fi
# The guest lab bounds its own runs; this bounds a VM that hangs, from the
# go, and the wait for the build before it.
limit=${AUTOWAN_VM_LIMIT:-900}
after_limit=${AUTOWAN_VM_AFTER_LIMIT:-1800}
went=""
booted=$SECONDS
while kill -0 "$qpid" 2>/dev/null; do
  if [ -z "$went" ] && [ -n "$after" ]; then
    said=$(cat "$after" 2>/dev/null || true)
    case $said in
      passed) went=$SECONDS; go go
              echo "lab-vm: the native build has passed: the scenarios start" ;;
      "") if [ $((SECONDS - booted)) -gt "$after_limit" ]; then
            echo "lab-vm: FAILED: $after still does not say passed after $after_limit s"
            exit 1
          fi ;;
      *) echo "lab-vm: not played: $after says '$said'"
         go cancel
         exit 1 ;;
    esac
  elif [ -z "$went" ]; then
    went=$SECONDS
  fi
  [ -z "$went" ] || [ $((SECONDS - went)) -lt "$limit" ] || break
  sleep 0.1
done
if kill -0 "$qpid" 2>/dev/null; then
  echo "lab-vm: FAILED: the VM still runs $limit s after its go; it is ended"
  cat "$work/results/story.log" 2>/dev/null || true
  tr -d '\r' <"$work/console.log" || true
  exit 1
fi
qrc=0
wait "$qpid" || qrc=$?
qpid=""
took=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
cat "$work/results/story.log" 2>/dev/null || true
# without_result WHY: the VM's console and qemu's output, and the verdict.
without_result() {
  tr -d '\r' <"$work/console.log" || true
  cat "$work/qemu.log" || true
  echo "lab-vm: FAILED: the VM ended (qemu exit status $qrc) without a result: $*"
  exit 1
}
[ -r "$work/results/status" ] || without_result "no status"
said="" status=""
read -r said status <"$work/results/status" || true
[ "$said" = "$token" ] || without_result "its status does not carry this run's token"
[[ $status =~ ^[0-9]+$ ]] || without_result "its status says '$status'"
# The qemu processes of this run, by the run's initramfs in their command
# line.
pattern=$(printf '%s' "$work/initrd.gz" | sed 's/[][\.*^$+?(){}|]/\\&/g')
if pgrep -f -- "$pattern" >/dev/null; then
  echo "lab-vm: FAILED: a qemu of this run is left"
  status=1
fi
echo "lab-vm: the VM ran $took s in all ($accel); guest lab exit status $status"
exit "$status"
