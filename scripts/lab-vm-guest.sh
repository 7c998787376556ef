#!/bin/bash
# The guest half of scripts/lab-vm.sh: runs as the VM's first process on
# the overlay root, gives it what a system has (devpts, /run, the kernel's
# modules), plays the VM lab with scripts/lab.sh and leaves its output and
# exit status in the shared results folder; then the VM powers off,
# whatever happened.
#
#   lab-vm-guest.sh TOP BUILD_DIR RESULTS MODULES KERNEL_VERSION SCENARIOS TOKEN
#
# TOP: the checkout, as this machine names it. The initramfs starts this
# script from /mnt/awlab-host, a read-only view of this machine's root that
# nothing of the guest covers.
# SCENARIOS: the names of this VM's scenarios, in their order, separated by
# blanks. TOKEN names the host's run: the lab starts on a file go in
# RESULTS that says it, and the status file says it before the exit status.
# Each run's story and link log are kept in RESULTS/runs.
top=$1 build=$2 results=$3 modules=$4 kver=$5 names=$6 token=$7
finish() {
  trap - EXIT
  echo "$token ${1:-1}" >"$results/status"
  sync
  echo o >/proc/sysrq-trigger
  sleep 10
}
trap 'finish 1' EXIT
set -u
mkdir -p /dev/pts /dev/shm
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts /dev/pts
ln -sf pts/ptmx /dev/ptmx
# /dev/fd and the standard streams, as a system's /dev has them (devtmpfs
# has none): bash's process substitution, <(...), reads /dev/fd/N, and
# without it scripts/lab.sh's checks would read nothing.
ln -sfn /proc/self/fd /dev/fd
ln -sf /proc/self/fd/0 /dev/stdin
ln -sf /proc/self/fd/1 /dev/stdout
ln -sf /proc/self/fd/2 /dev/stderr
# /tmp stays the overlay's (this machine's, read-only, under the writable
# layer): a tmpfs there would hide a checkout or build tree under /tmp, and
# the results folder mounted in it.
mount -t tmpfs -o mode=0755 tmpfs /run
mount -t tmpfs -o mode=1777 tmpfs /dev/shm
# A checkout or build folder under /dev or /run (a clone in /dev/shm, say)
# is covered now by the guest's own folders: it comes back as a read-only
# bind of the host's copy. The lab writes only to /tmp and the results.
for d in "$top" "$build"; do
  [ ! -e "$d" ] || continue
  if ! { mkdir -p -- "$d" && mount -o bind,ro -- "/mnt/awlab-host$d" "$d"; }; then
    echo "vm: cannot show $d as this machine has it" >"$results/story.log"
    exit 1
  fi
done
# /var/run and /var/lock lead to /run on Debian; pppd and br2684ctl write there.
mkdir -p /run/lock /lib/modules
if [ "$modules" != "/lib/modules/$kver" ]; then
  ln -sfn "$modules" "/lib/modules/$kver"
fi
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root
hostname awlab-vm
# atm_line: the ADSL line of the lab, ATM interfaces 0 (gateway) and 1
# (ISP). Debian's kernel refuses atmtcp's answers (docs/lab.md), so two USB
# gadgets on dummy_hcd stand for two ADSL modems that xusbatm drives, and
# lab-vm-atmline.py hands the cells of one to the other.
atm_line() {
  local g n cfg=/sys/kernel/config/usb_gadget
  modprobe dummy_hcd num=2 is_high_speed=0 && modprobe libcomposite && modprobe usb_f_fs || return 1
  mountpoint -q /sys/kernel/config || mount -t configfs configfs /sys/kernel/config || return 1
  for n in 1 2; do
    g=$cfg/awlab$n
    mkdir "$g" "$g/functions/ffs.atm$n" "$g/configs/c.1" || return 1
    echo 0x1d6b >"$g/idVendor"
    echo "0x010$n" >"$g/idProduct"
    ln -s "$g/functions/ffs.atm$n" "$g/configs/c.1/"
    mkdir -p "/dev/ffs-atm$n"
    mount -t functionfs "atm$n" "/dev/ffs-atm$n" || return 1
  done
  /usr/bin/python3 "$top/scripts/lab-vm-atmline.py" /dev/ffs-atm1 /dev/ffs-atm2 /run/atmline.ready \
    >/run/atmline.log 2>&1 &
  for _ in $(seq 100); do [ -e /run/atmline.ready ] && break; sleep 0.05; done
  [ -e /run/atmline.ready ] || { echo "vm: the ADSL line's relay did not start: $(tail -n 1 /run/atmline.log)"; return 1; }
  for n in 1 2; do
    echo "dummy_udc.$((n - 1))" >"$cfg/awlab$n/UDC" || return 1
    # both modems enumerated before xusbatm binds them
    for _ in $(seq 100); do grep -qsx "010$n" /sys/bus/usb/devices/$n-1/idProduct && break; sleep 0.05; done
  done
  modprobe xusbatm vendor=0x1d6b,0x1d6b product=0x0101,0x0102 rx_endpoint=0x81,0x81 tx_endpoint=0x02,0x02 || return 1
  for _ in $(seq 100); do
    [ "$(grep -c xusbatm /proc/net/atm/devices 2>/dev/null)" = 2 ] && break
    sleep 0.05
  done
  [ "$(awk '$2 == "xusbatm" { printf "%s", $1 }' /proc/net/atm/devices)" = 01 ] || {
    echo "vm: the ADSL line's modems are not ATM interfaces 0 and 1: $(cat /proc/net/atm/devices)"
    return 1
  }
  echo "vm: the ADSL line: ATM interfaces 0 and 1, two xusbatm modems on dummy_hcd whose cells lab-vm-atmline.py relays"
}
ip link set lo up
{
  echo "vm: Debian kernel $(uname -r), $(nproc) cores; root: this machine's, read-only under a tmpfs overlay"
  for m in 8021q pppoe ppp_async veth macvlan atmtcp br2684; do
    modprobe "$m" || echo "vm: modprobe $m failed"
  done
  if atm_line; then
    export AUTOWAN_LAB_ATM=1 AUTOWAN_LAB_ATM_LINE="two xusbatm modems on dummy_hcd, cells relayed by scripts/lab-vm-atmline.py"
  else
    echo "vm: no ADSL line: the ATM scenarios do not play"
  fi
  echo "vm: modules loaded: $(lsmod | awk 'NR > 1 { print $1 }' | sort | tr '\n' ' ')"
  # The host says go once the build that the scenarios use is there
  # (scripts/lab-vm.sh), or cancel.
  echo "vm: up $(cut -d' ' -f1 /proc/uptime) s, ready"
  # Each process costs much under software emulation: the wait naps with
  # read's own timeout on a FIFO that nobody writes, not with sleep.
  mkfifo /run/nap && exec {nap}<>/run/nap
  # said FILE: FILE of the results folder carries this run's token.
  said() { local word=""; read -r word 2>/dev/null <"$results/$1"; [ "$word" = "$token" ]; }
  until said go || said cancel; do read -r -t 0.1 -u "$nap" _ || true; done
  said go || { echo "vm: cancelled by the host"; exit 1; }
  echo "vm: up $(cut -d' ' -f1 /proc/uptime) s when the lab starts"
  read -ra picked <<<"$names"
  # Every scenario of this VM at once: they mostly wait.
  cd "$top" &&
    AUTOWAN_JOBS=${#picked[@]} AUTOWAN_LAB_KEEP=$results/runs bash scripts/lab.sh "$build" vm "${picked[@]}"
  echo "$?" >"$results/lab-status"
  echo "vm: up $(cut -d' ' -f1 /proc/uptime) s when the lab ends"
} >"$results/story.log" 2>&1
finish "$(cat "$results/lab-status" 2>/dev/null || echo 1)"
