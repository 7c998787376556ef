#!/usr/bin/env bash
# Installs what the build, the tests and the simulator need (Debian, as root).
set -euo pipefail

packages=(cmake make ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          libyaml-dev valgrind binutils g++-arm-linux-gnueabihf
          g++-mips-linux-gnu googletest qemu-user musl-tools
          dnsmasq-base udhcpc pppoe iproute2
          qemu-system-x86 busybox-static kmod ppp br2684ctl atm-tools
          libyaml-dev:armhf)
# libyaml-dev:armhf: the simulator of the 32-bit ARM build links Debian's
# armhf YAML library (multiarch, beside the build machine's own).
# qemu-system-x86 ... atm-tools: the VM lab (scripts/lab-vm.sh) boots Debian's
# kernel with a busybox initramfs (busybox-static replaces busybox, which
# udhcpc accepts), loads its modules with kmod and runs pppd, br2684ctl and
# atmtcp inside. The kernel itself is not installed: lab-vm.sh fetches the
# package that linux-image-amd64 names once with apt-get download and unpacks
# it into the build tree.

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  dpkg --print-foreign-architectures | grep -qx armhf || dpkg --add-architecture armhf
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
