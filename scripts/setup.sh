#!/usr/bin/env bash
# Installs what the build, the tests and the simulator need (Debian, as root):
#
#   scripts/setup.sh [SECTION...]     (default: every section of scripts/test.sh)
#
# It checks, and installs, only what the named sections need: the native
# packages (the build and its tests, which every section builds on) and
# each section's own. Without root it names what is missing and fails;
# with all of it there it does nothing, as any user.
set -euo pipefail

# section | its packages beyond the native ones
declare -A extra=(
  [native]=""
  [install]=""
  [package]=""
  [asan]=""
  [valgrind]="valgrind"
  [arm]="g++-arm-linux-gnueabihf googletest qemu-user libyaml-dev:armhf"
  [mips]="g++-mips-linux-gnu googletest qemu-user"
  [footprint]="g++-arm-linux-gnueabihf g++-mips-linux-gnu googletest libyaml-dev:armhf musl-tools"  # with the ARM and MIPS builds
  [toolchains]="g++-mips-linux-gnu g++-arm-linux-gnueabihf qemu-user g++-11 clang-14 clang-13"  # the oldest compilers: docs/building.md
  [lab]="dnsmasq-base udhcpc pppoe iproute2 valgrind"
  [picture]="chromium chromium-driver"
  [vm-lab]="dnsmasq-base udhcpc pppoe iproute2 qemu-system-x86 busybox-static kmod ppp br2684ctl atm-tools python3"
)
# The native build and every native test: the compilers and libraries, the
# symbol checks' readelf (binutils), shellcheck for the scripts' test.
native=(cmake make ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev libyaml-dev binutils
        shellcheck)
# libyaml-dev:armhf: the simulator of the 32-bit ARM build links Debian's
# armhf YAML library (multiarch, beside the build machine's own).
# qemu-system-x86 ... atm-tools: the VM lab (scripts/lab-vm.sh) boots Debian's
# kernel with a busybox initramfs (busybox-static replaces busybox, which
# udhcpc accepts), loads its modules with kmod and runs pppd, br2684ctl and
# atmtcp inside. The kernel itself is not installed: lab-vm.sh fetches the
# package that linux-image-amd64 names once with apt-get download and unpacks
# it into the build tree.
# chromium: the picture test opens the simulator's pages in Debian's browser,
# headless (chromium-driver comes along for a test that drives it).

sections=("$@")
if [ ${#sections[@]} -eq 0 ]; then
  sections=(native install package asan valgrind picture arm mips footprint toolchains lab vm-lab)
fi
packages=("${native[@]}")
for s in "${sections[@]}"; do
  [ -n "${extra[$s]+set}" ] || { echo "setup: no section '$s'" >&2; exit 2; }
  read -ra more <<<"${extra[$s]}"
  packages+=("${more[@]}")
done

missing=()
for p in $(printf '%s\n' "${packages[@]}" | sort -u); do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: missing packages for ${sections[*]}: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if [[ " ${missing[*]} " == *:armhf* ]]; then
    dpkg --print-foreign-architectures | grep -qx armhf || dpkg --add-architecture armhf
  fi
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
