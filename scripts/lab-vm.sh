#!/usr/bin/env bash
# The VM lab: boots Debian's own kernel under qemu with this machine's root
# read-only (virtio-9p) under a writable tmpfs overlay, and plays the lab
# scenarios that need a full kernel (802.1Q, PPP, ATM: sim/scenarios/lab/vm)
# inside it, as root, with scripts/lab.sh. Nothing is downloaded but Debian's
# kernel package (once, unpacked into BUILD_DIR/lab-vm, never installed);
# the initramfs is built for every run in a temporary folder of BUILD_DIR
# and removed with it. The results come back through a second 9p share of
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
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
# With AUTOWAN_VM_AFTER the build folder may not be there yet.
[ -z "${AUTOWAN_VM_AFTER:-}" ] || mkdir -p "${1:-build}"
build=$(cd "${1:-build}" 2>/dev/null && pwd) || { echo "lab-vm: no build folder ${1:-build}" >&2; exit 1; }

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
  [ -x "$build/sim/gwsim" ] || { echo "lab-vm: no $build/sim/gwsim: build first" >&2; exit 1; }
fi

# The kernel: an installed linux-image-*-amd64 with its modules, else the
# one linux-image-amd64 names now, fetched with apt-get download and
# unpacked into the build tree.
kernel_dir=$build/lab-vm/kernel
kver=""
for m in /lib/modules/*-amd64; do
  v=${m##*/}
  if [ -r "/boot/vmlinuz-$v" ] && [ -d "$m/kernel/net/atm" ]; then
    kver=$v
    kroot=""
  fi
done
if [ -z "$kver" ]; then
  kver=$(ls "$kernel_dir/lib/modules" 2>/dev/null | head -n 1)
  if [ -z "$kver" ] || [ ! -r "$kernel_dir/boot/vmlinuz-$kver" ]; then
    pkg=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ { print $2; exit }')
    [ -n "$pkg" ] || skip "apt-cache does not name the kernel package of linux-image-amd64"
    echo "lab-vm: fetching $pkg (once, into $kernel_dir)"
    rm -rf "$build/lab-vm/deb" "$kernel_dir"
    mkdir -p "$build/lab-vm/deb"
    (cd "$build/lab-vm/deb" && apt-get download -q "$pkg" >/dev/null) || skip "apt-get download $pkg failed"
    dpkg-deb -x "$build"/lab-vm/deb/"$pkg"_*.deb "$kernel_dir" || { echo "lab-vm: cannot unpack $pkg" >&2; exit 1; }
    rm -rf "$build/lab-vm/deb"
    kver=$(ls "$kernel_dir/lib/modules" | head -n 1)
    depmod -b "$kernel_dir" "$kver" || { echo "lab-vm: depmod failed" >&2; exit 1; }
  fi
  kroot=$kernel_dir
fi
vmlinuz=${kroot:-}/boot/vmlinuz-$kver
modules=${kroot:-}/lib/modules/$kver

work=$(mktemp -d "$build/lab-vm/run.XXXXXX")
qpid=""
cleanup() {
  stop
  rm -rf "$work"
}
trap cleanup EXIT
trap 'echo "lab-vm: interrupted; the VM is ended"; exit 4' INT TERM HUP

# The initramfs: busybox, the modules that reach the root (virtio PCI, 9p,
# overlay, in their order) and an init that mounts it and hands over to the
# guest half of this lab.
initrd=$work/initrd
mkdir -p "$initrd"/{bin,dev,proc,sys,lower,upper,root,mod}
cp "$busybox" "$initrd/bin/busybox"
ln -s busybox "$initrd/bin/sh"
: >"$initrd/mod/order"
for m in virtio_pci 9pnet_virtio 9p overlay; do
  modprobe -d "${kroot:-/}" -S "$kver" --show-depends "$m" | while read -r verb path _; do
    [ "$verb" = insmod ] || continue
    name=${path##*/}
    grep -qx "$name" "$initrd/mod/order" && continue
    cp "$path" "$initrd/mod/$name"
    echo "$name" >>"$initrd/mod/order"
  done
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
for m in \$(cat /mod/order); do insmod /mod/\$m || echo "initramfs: insmod \$m failed"; done
mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=262144,cache=loose hostroot /lower || { echo "initramfs: no root"; poweroff -f; }
mount -t tmpfs -o mode=0755 tmpfs /upper
mkdir -p /upper/data /upper/work
mount -t overlay overlay -o lowerdir=/lower,upperdir=/upper/data,workdir=/upper/work /root || { echo "initramfs: no overlay"; poweroff -f; }
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 results /root$work/results || { echo "initramfs: no results folder"; poweroff -f; }
mount --move /proc /root/proc
mount --move /sys /root/sys
mount --move /dev /root/dev
exec switch_root /root /bin/bash $top/scripts/lab-vm-guest.sh "$build" "$work/results" "$modules" "$kver"
EOF
chmod 755 "$initrd/init"
mkdir -p "$work/results"
(cd "$initrd" && find . | "$busybox" cpio -o -H newc 2>/dev/null | gzip -1 >"$work/initrd.gz")
rm -rf "$initrd"

cpus=${AUTOWAN_JOBS:-2}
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
    -fsdev "local,id=results,path=$work/results,security_model=passthrough" \
    -device virtio-9p-pci,fsdev=results,mount_tag=results \
    >"$work/qemu${2:+-probe}.log" 2>&1 </dev/null &
  if [ -n "${2:-}" ]; then ppid=$!; else qpid=$!; fi
}
# end PID: ends that qemu.
end() {
  if kill -0 "$1" 2>/dev/null; then
    kill "$1" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$1" 2>/dev/null
  fi
  wait "$1" 2>/dev/null
}
# stop: ends the VM of qpid, and a probe that still runs.
stop() {
  [ -z "$qpid" ] || end "$qpid"
  [ -z "$ppid" ] || end "$ppid"
  qpid="" ppid=""
}
ppid=""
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
    grep -q "initramfs: up" "$work/probe.log" 2>/dev/null && break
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
# (or "cancel"): at once, or when the build it needs has passed.
if [ -z "$after" ]; then
  : >"$work/results/go"
fi
# The guest lab bounds its own runs; this bounds a VM that hangs, from the
# go, and the wait for the build before it.
limit=${AUTOWAN_VM_LIMIT:-300}
after_limit=${AUTOWAN_VM_AFTER_LIMIT:-1800}
went=""
booted=$SECONDS
while kill -0 "$qpid" 2>/dev/null; do
  if [ -z "$went" ] && [ -n "$after" ]; then
    case "$(cat "$after" 2>/dev/null)" in
      passed) went=$SECONDS; : >"$work/results/go"
              echo "lab-vm: the native build has passed: the scenarios start" ;;
      "") if [ $((SECONDS - booted)) -gt "$after_limit" ]; then
            echo "lab-vm: FAILED: $after still does not say passed after $after_limit s"
            exit 1
          fi ;;
      *) echo "lab-vm: not played: $after says '$(cat "$after")'"
         : >"$work/results/cancel"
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
  cat "$work/results/story.log" 2>/dev/null
  tr -d '\r' <"$work/console.log"
  exit 1
fi
wait "$qpid"
qrc=$?
qpid=""
took=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
cat "$work/results/story.log" 2>/dev/null
if [ ! -r "$work/results/status" ]; then
  tr -d '\r' <"$work/console.log"
  cat "$work/qemu.log"
  echo "lab-vm: FAILED: the VM ended (qemu exit status $qrc) without a result"
  exit 1
fi
status=$(cat "$work/results/status")
if pgrep -f "$work/initrd.gz" >/dev/null; then
  echo "lab-vm: FAILED: a qemu of this run is left"
  status=1
fi
echo "lab-vm: the VM ran $took s in all ($accel); guest lab exit status $status"
exit "$status"
