#!/usr/bin/env bash
# scripts/lab-vm.sh fails closed, shown without a VM. The host has a
# kernel installed (a fake one, AUTOWAN_VM_HOST_ROOT), the build tree no
# lab-vm folder yet and a name with a space and a comma; on PATH, a
# modprobe that names the fake modules and a qemu-system-x86_64 that plays
# the guest's part as each case asks (AW_FAKE_GUEST):
#
#   pass     waits for a go that carries the run's token (read from the
#            initramfs's init), then writes the token and 0 into the status
#   silent   ends at once without a word (a kernel that does not boot)
#   untoken  writes a status without the token (what a run before left)
#   watch    waits for the cancel, and says whether a go came before it
#   golink   makes the go (and its temporary names) links to a file of
#            root's before the host writes it, then passes
#   hostile  leaves a setuid story, a story that links to a file of
#            root's, and passes
#   fifo     makes its status a FIFO
#
# Every path qemu is given to write lies in BUILD/lab-vm/run.*, the run's
# folder is gone afterwards, and nothing appears at the root of the host;
# what the guest leaves is kept only as plain files, and a build folder or
# a kernel that another user may change is refused.
# Exit status 77 (skipped) when not root, or where lab-vm.sh skips itself.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
[ "$(id -u)" -eq 0 ] || { echo "skipped: scripts/lab-vm.sh runs only as root"; exit 77; }
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
kver=9.9.9-awtest-amd64
host=$t/host
mkdir -p "$host/boot" "$host/lib/modules/$kver/kernel/net/atm"
echo fake >"$host/boot/vmlinuz-$kver"
for m in virtio_pci 9pnet_virtio 9p overlay; do echo fake >"$host/lib/modules/$kver/$m.ko"; done
bin=$t/bin
mkdir "$bin"
cat >"$bin/modprobe" <<'FAKE'
#!/bin/sh
# modprobe -d ROOT -S VERSION --show-depends NAME
echo "insmod $2/lib/modules/$4/$6.ko"
FAKE
cat >"$bin/qemu-system-x86_64" <<'FAKE'
#!/usr/bin/env bash
set -euo pipefail
results="" initrd="" prev=""
for a in "$@"; do
  case $prev in -initrd) initrd=$a ;; esac
  case $a in
    local,id=results,path=*)
      r=${a#local,id=results,path=}
      r=${r%,security_model=*}
      results=${r//,,/,} ;;
  esac
  prev=$a
done
# The link is there before the host can say go (it waits for the args).
if [ "$AW_FAKE_GUEST" = golink ]; then
  for f in go .go cancel .cancel; do ln -s "$AW_FAKE_SECRET" "$results/$f"; done
fi
# Each VM's arguments whole, in one write, so that VMs side by side do not
# mix their lines.
mine=$(mktemp "$AW_FAKE_ARGS.q.XXXXXX")
printf '%s\n' "$@" >"$mine"
cat "$mine" >>"$AW_FAKE_ARGS"
# token: the run's token for this VM, from its initramfs's init.
token() {
  local init
  init=$(mktemp -d "$AW_FAKE_ARGS.init.XXXXXX")
  (cd "$init" && gzip -dc "$initrd" | busybox cpio -i init 2>/dev/null)
  sh -n "$init/init"
  sed -n "s/^exec switch_root .* '\([0-9a-f]*\)'\$/\1/p" "$init/init"
}
# pass: the go, then a status that says 0.
pass() {
  local token
  token=$(token)
  for _ in $(seq 100); do
    [ "$(cat "$results/go" 2>/dev/null)" != "$token" ] || break
    sleep 0.1
  done
  echo "$token 0" >"$results/status"
}
case $AW_FAKE_GUEST in
  pass|golink) pass ;;
  hostile)
    mkdir "$results/runs"
    echo story >"$results/runs/setuid.log"
    chmod 4755 "$results/runs/setuid.log"
    ln -s "$AW_FAKE_SECRET" "$results/runs/link.log"
    pass ;;
  fifo) mkfifo "$results/status" ;;
  silent) ;;
  untoken) echo 0 >"$results/status" ;;
  watch)
    # Until the cancel, or the end of the VM that comes with it.
    seen() {
      if [ -e "$results/go" ]; then echo "go came" >"$AW_FAKE_ARGS.go"; else echo "no go" >"$AW_FAKE_ARGS.go"; fi
      exit 0
    }
    trap seen TERM
    for _ in $(seq 100); do [ ! -e "$results/cancel" ] || break; sleep 0.1; done
    seen ;;
esac
FAKE
chmod +x "$bin/modprobe" "$bin/qemu-system-x86_64"

roots=(/console.log /initrd.gz /qemu.log /results /probe.log)
before=()
for f in "${roots[@]}"; do [ ! -e "$f" ] || before+=("$f"); done
status=0
n=0
# run CASE WANTED-STATUS PATTERN [AFTER]: one lab-vm.sh run on a fresh build
# tree; AFTER is what the build's state file (AUTOWAN_VM_AFTER) comes to
# say once the guest is up (empty until then).
run() {
  local guest=$1 want=$2 pattern=$3 say=${4:-} build rc=0 out a prev=""
  n=$((n + 1))
  build="$t/build $n, with a comma"
  mkdir -p "$build/sim"
  printf '#!/bin/sh\n' >"$build/sim/gwsim"
  chmod +x "$build/sim/gwsim"
  [ "$guest" != userbuild ] || chown -R nobody "$build"
  local host=$host
  if [ "$guest" = userkernel ]; then
    # A kernel another user can change: its file is theirs.
    host=$t/userhost
    cp -a "$t/host" "$host"
    chown nobody "$host/boot/vmlinuz-$kver"
  fi
  local env=(PATH="$bin:$PATH" AUTOWAN_VM_HOST_ROOT="$host" AUTOWAN_VM_ACCEL=tcg AUTOWAN_VM_LIMIT=20
             AW_FAKE_GUEST="$guest" AW_FAKE_ARGS="$t/args.$n" AW_FAKE_SECRET="$t/secret"
             AUTOWAN_VM_COUNT="${vms:-1}" AUTOWAN_VM_ORDER="${order:-}")
  if [ -n "$say" ]; then
    : >"$t/state.$n"
    env+=(AUTOWAN_VM_AFTER="$t/state.$n")
    env "${env[@]}" bash "$top/scripts/lab-vm.sh" "$build" >"$t/out.$n" 2>&1 &
    local host=$!
    for _ in $(seq 200); do [ ! -s "$t/args.$n" ] || break; sleep 0.1; done
    echo "$say" >"$t/state.$n"
    wait "$host" || rc=$?
    out=$(cat "$t/out.$n")
  else
    out=$(env "${env[@]}" bash "$top/scripts/lab-vm.sh" "$build" 2>&1) || rc=$?
  fi
  if grep -q '^skipped:' <<<"$out"; then
    echo "$out"
    exit 77
  fi
  local fault=""
  [ "$rc" -eq "$want" ] || fault+=" exit status $rc, wanted $want;"
  grep -Eq -- "$pattern" <<<"$out" || fault+=" the output does not say: $pattern;"
  # What qemu was given to write: the initramfs, the console, the results.
  if [ "$guest" = userbuild ] || [ "$guest" = userkernel ]; then
    [ ! -s "$t/args.$n" ] || fault+=" qemu started;"
  else
    [ -s "$t/args.$n" ] || fault+=" qemu did not start;"
    [ "$(grep -c '^local,id=results,.*,security_model=mapped-file$' "$t/args.$n")" -eq "${vms:-1}" ] ||
      fault+=" not every results share maps the guest's files;"
  fi
  [ "$(cat "$t/secret")" = secret ] || fault+=" root's file was written: $(cat "$t/secret");"
  local kept=$build/lab-runs/vm
  if [ "$guest" = hostile ]; then
    [ "$(stat -c %a "$kept/setuid.log" 2>/dev/null)" = 644 ] || fault+=" the setuid story is kept as $(stat -c %a "$kept/setuid.log" 2>&1);"
    [ ! -e "$kept/link.log" ] || fault+=" the linked story is kept: $(cat "$kept/link.log");"
  fi
  touch "$t/args.$n"
  while read -r a; do
    case $prev in
      -initrd) [[ $a == "$build/lab-vm/run."* ]] || fault+=" the initramfs is $a;" ;;
      -serial) [[ $a == "file:$build/lab-vm/run."* ]] || fault+=" the console goes to ${a#file:};" ;;
    esac
    case $a in
      local,id=results,*) [[ $a == "local,id=results,path=${build//,/,,}/lab-vm/run."* ]] || fault+=" the results share is $a;" ;;
    esac
    prev=$a
  done <"$t/args.$n"
  if compgen -G "$build/lab-vm/run.*" >/dev/null; then fault+=" the run's folder is left: $(echo "$build"/lab-vm/run.*);"; fi
  if [ "$guest" = watch ] && [ "$(cat "$t/args.$n.go" 2>/dev/null)" != "no go" ]; then
    fault+=" the guest saw a go before the cancel;"
  fi
  if [ -n "$fault" ]; then
    echo "FAILED: $guest${say:+ (the build says $say)}:$fault"
    echo "  | ${out//$'\n'/$'\n'  | }"
    status=1
  else
    echo "ok: $guest${say:+ (the build says $say)}: exit status $rc, $(grep -Eo -- "$pattern" <<<"$out" | head -n 1)"
  fi
}
echo secret >"$t/secret"
chmod 600 "$t/secret"
run pass 0 "guest lab exit status 0"
run silent 1 "without a result: no status"
run untoken 1 "without a result: its status does not carry this run's token"
run watch 1 "not played: .* says 'failed'" failed
run golink 0 "guest lab exit status 0" passed
run hostile 0 "guest lab exit status 0"
run fifo 1 "without a result: no status"
run userbuild 1 "runs only in a folder of root's own: .* belongs to uid [0-9]+, not root"
run userkernel 1 "the kernel is taken only from root's own folders: .*vmlinuz-$kver belongs to uid [0-9]+, not root"
vms=3 run pass 0 "VM 2: guest lab exit status 0"
vms=3 run watch 1 "not played: .* says 'failed'" failed
# A shuffled order still deals every VM its share, one after another.
vms=3 order=7 run pass 0 "VM 2 plays: [a-z_]+ [a-z_]+$"
for f in "${roots[@]}"; do
  if [ -e "$f" ] && [[ " ${before[*]} " != *" $f "* ]]; then
    echo "FAILED: lab-vm.sh wrote $f at the root of this machine"
    status=1
  fi
done
exit $status
