#!/usr/bin/env python3
"""Planted faults as the measure of the soak.

    scripts/plant-faults.py [--jobs N] [--seed S] [--limit SECONDS] [--only ID,...] [--out FILE]

Each fault of FAULTS below is one exact text replacement in src/. For each,
one at a time, in a tree of its own (jobs trees side by side, copies of this
checkout under $TMPDIR/plant-faults), the script applies the fault, builds
the plug-in, runs `gwsim --soak` from the seed for at most the limit, and,
when the soak found something, replays the shrunk scenario on the faulty
plug-in (it must fail) and on the plug-in without the fault (it must pass).
It prints a table: fault, found or not, the time to the find, the events
of the shrunk scenario, the rule broken. Not part of the test command: it
takes minutes (docs/testing.md, "Planted faults").
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

# (id, what, file under src/, text, replacement)
FAULTS = [
    # ---- detect ----
    ("init-started", "init never sets the started byte", "detect/init.cpp",
     "        word |= startedBits(modes);\n", ""),
    ("init-provided", "init starts the provided modes too", "detect/init.cpp",
     "const uint32_t modes = phy & ~providedByte(word);", "const uint32_t modes = phy;"),
    ("init-link", "init does not write the link byte", "detect/init.cpp",
     "uint32_t word = (stored & 0xffff0000u) | linkBits(phy);", "uint32_t word = stored & 0xffff0000u;"),
    ("start-reload", "detection start reloads only when it provisioned", "detect/start.cpp",
     "            (void)sys::reloadNetwork();\n            if (result == kOk) {\n",
     "            if (result == kOk) {\n                (void)sys::reloadNetwork();\n"),
    ("start-no-cancel", "detection start arms the timer without cancelling it", "detect/start.cpp",
     "                (void)deleteTimer();\n", ""),
    ("start-enable-2", "detection start takes a service Enable of 2 for on", "detect/start.cpp",
     "    if (enable != 1) {", "    if (enable == 0) {"),
    ("start-serving", "detection start provisions every enabled entry of a mode", "detect/start.cpp",
     "        if (serving != i) {", "        if (serving == 0) {"),
    ("stop-index-19", "the stop never removes the sections of index 19", "detect/stop.cpp",
     "            for (int32_t index = 0; index < kSubProbes; ++index) {",
     "            for (int32_t index = 0; index < kSubProbes - 1; ++index) {"),
    ("stop-bridge-119", "the stop never removes bridge 119", "detect/stop.cpp",
     "n < probe::kBridgeBase + kSubProbes; ++n)", "n < probe::kBridgeBase + kSubProbes - 1; ++n)"),
    ("stop-reload-first", "the stop reloads before the commit", "detect/stop.cpp",
     "    const bool committed = sys::uciCommit();\n    if (committed) {\n"
     "        // kept: a command's result is not looked at (docs/compat.md).\n        (void)sys::reloadNetwork();\n",
     "    (void)sys::reloadNetwork();\n    const bool committed = sys::uciCommit();\n    if (committed) {\n"),
    ("stop-atm-only", "the stop removes the bridges only for ATM alone", "detect/stop.cpp",
     "    if ((modes & MODE_ATM) != 0) {", "    if (modes == MODE_ATM) {"),
    ("stop-failed-reload", "a stop whose commit failed still reloads", "detect/stop.cpp",
     "    } else {\n        AW_LOG(kLogError, kOp, \"UCI Commit failed\\n\");",
     "    } else {\n        sys::reloadNetwork();\n        AW_LOG(kLogError, kOp, \"UCI Commit failed\\n\");"),
    ("stop-pause-all", "the stop pauses after every bridge removal", "detect/stop.cpp",
     "        if (existed) {\n            sys::pauseMicros(kBridgePauseMicros);",
     "        if (named) {\n            sys::pauseMicros(kBridgePauseMicros);"),
    ("modify-minus-1", "an Enable of -1 switches the service off", "detect/modify.cpp",
     "serviceSwitch(fieldText(value)) != 0) {", "serviceSwitch(fieldText(value)) > 0) {"),
    ("redetect-unforced", "a re-detection does not force the provided modes", "detect/modify.cpp",
     "if (startOn(phy, 1) != kOk) {", "if (startOn(phy, 0) != kOk) {"),
    ("timer-12", "the timer is armed for 12 units", "detect/timer.cpp",
     "entry.unTimeout = AW_TIMER_TIMEOUT;", "entry.unTimeout = AW_TIMER_TIMEOUT / 10;"),
    ("scan-dsl-down", "a DSL line that is down still gives its mode", "detect/phy_scan.cpp",
     "        if (text.find('1') == std::string_view::npos && !containsNoCase(text, \"Up\")) {\n            return modes;",
     "        if (text.find('1') == std::string_view::npos && !containsNoCase(text, \"Up\")) {\n            (void)0;"),
    # ---- result ----
    ("link-every-node", "every node naming a link reacts, not once a notification", "result/notify.cpp",
     "        return !tried.first(*row) || linkReaction(msg, *row, false) == Outcome::NextNode;",
     "        return linkReaction(msg, *row, false) == Outcome::NextNode;"),
    ("ptm-keeps-atm", "the PTM link leaves the ATM link bit set", "result/notify.cpp",
     "startedBits(kModeDslGroup) | linkBits(MODE_ATM),", "startedBits(kModeDslGroup),"),
    ("eth-link-ptm", "the Ethernet link starts detection on PTM", "result/notify.cpp",
     "constexpr LinkRow kEthLink = {startedBits(MODE_ETH), MODE_ETH, MODE_ETH,",
     "constexpr LinkRow kEthLink = {startedBits(MODE_ETH), MODE_ETH, MODE_PTM,"),
    ("link-stop-inverted", "a link stops the group's probes when the mode is started", "result/notify.cpp",
     "    if ((word & row.startedBit) == 0) {", "    if ((word & row.startedBit) != 0) {"),
    ("eth1-any-case", "notification 12 takes ETH1 for eth1", "result/notify.cpp",
     "} else if (startsWith(value, \"eth1\"sv)) {", "} else if (startsWithNoCase(value, \"eth1\"sv)) {"),
    ("delete-enable-true", "a deletion whose enable is true is handled as one", "result/notify.cpp",
     "                AW_LOG(kLogError, kOp, \"No Autowans were deleted. So doing nothing.\\n\");\n                return false;",
     "                AW_LOG(kLogError, kOp, \"No Autowans were deleted. So doing nothing.\\n\");\n                return true;"),
    ("delete-all", "a deletion clears every provided mode", "result/notify.cpp",
     "if (AwObjList *list = userDeleteFor(mode)) {", "if (AwObjList *list = userDeleteFor(MODE_ALL)) {"),
    ("connname-device", "connection-up takes connname for the device", "result/notify.cpp",
     "        reportWan(msg, device);", "        reportWan(msg, connection);"),
    ("report-no-route", "the report does not write the route priority when it takes the route", "result/report.cpp",
     "        word = withRoutePriority(word, priority);\n", ""),
    ("report-vpi-vci", "the report swaps vpi and vci", "result/report.cpp",
     "        {\"vpi\", entry.VPI},\n        {\"vci\", entry.VCI},",
     "        {\"vpi\", entry.VCI},\n        {\"vci\", entry.VPI},"),
    ("report-tie", "a tie of priorities takes the default route", "result/report.cpp",
     "priority < routePriority;", "priority <= routePriority;"),
    ("report-again", "the report's already-provided check removed", "result/report.cpp",
     "    if ((word & providedBits(mode.bit)) != 0) {", "    if (false) {"),
    ("report-credentials", "the report swaps user name and password", "result/report.cpp",
     "{\"username\", credentialOf(entry.Username, sizeof entry.Username, \"Username\")},",
     "{\"username\", credentialOf(entry.Password, sizeof entry.Password, \"Username\")},"),
    ("report-stop-all", "the report stops every mode", "result/report.cpp",
     "if (detect::stopOn(mode.bit) != kOk) {", "if (detect::stopOn(MODE_ALL) != kOk) {"),
    ("report-uncommitted", "the report goes on for a device that is not committed", "result/report.cpp",
     "    if (!probe::deviceCommitted(text)) {", "    if (text.empty()) {"),
    ("report-encap", "the report names every encapsulation llc", "result/report.cpp",
     "return probe::isVcMux(encapsulation) ? \"vcmux\" : \"llc\";", "return \"llc\";"),
    ("delete-refused", "every user deletion is refused", "result/user_delete.cpp",
     "    return list.release();\n}", "    return nullptr;\n}"),
    ("delete-route-stale", "user deletion leaves the route priority as it was", "result/user_delete.cpp",
     "    word = withRoutePriority(word, best);\n", ""),
    ("delete-worst", "user deletion takes the worst priority", "result/user_delete.cpp",
     "static_cast<uint32_t>(p) < best)", "static_cast<uint32_t>(p) > best)"),
    ("delete-keeps-bit", "user deletion does not clear the deleted mode", "result/user_delete.cpp",
     "    word &= ~providedBits(modes);\n", "    (void)modes;\n"),
    # ---- model ----
    ("token-8", "a device name's mode token 8 is not PTM", "model/modes.h",
     ".bit = MODE_PTM, .name = \"PTM\", .token = \"8\"", ".bit = MODE_PTM, .name = \"PTM\", .token = \"88\""),
    ("priority-1", "the Priority rule makes 1 the lowest", "model/diag_entry.cpp",
     "return (n >= 1 && n <= kLowestPriority) ? n : kLowestPriority;",
     "return (n >= 2 && n <= kLowestPriority) ? n : kLowestPriority;"),
    ("serving-disabled", "a disabled entry serves its mode", "model/diag_entry.cpp",
     "if (entryEnabled(list, i) && (entryMode(list, i) & modes) != 0) {", "if ((entryMode(list, i) & modes) != 0) {"),
    ("count-1", "an entry count of 1 reads as 3", "model/autowan_model.cpp",
     "return (n >= 1 && n <= 10) ?", "return (n >= 2 && n <= 10) ?"),
    ("entry-enable-2", "an entry Enable of 2 is on", "model/autowan_model.cpp",
     "return v == 1 ? 1u : 0u;", "return v >= 1 ? 1u : 0u;"),
    ("index-19", "an item's index stops at 19", "model/sub_probe.cpp",
     "if (taken_ >= static_cast<int32_t>(kMaxSubProbes)) {", "if (taken_ >= static_cast<int32_t>(kMaxSubProbes) - 1) {"),
    ("short-items-index", "an item too short takes an index", "model/sub_probe.cpp",
     "        if (longEnough(item, op_)) {\n            index = taken_++;\n            return true;\n        }",
     "        index = taken_++;\n        return true;"),
    # ---- probe ----
    ("vlan-base", "the probe devices stack on the base interface, not the VLAN", "probe/provision.cpp",
     "        (void)copyText(work.base, fieldText(ifname));\n", ""),
    ("no-enable-vlan", "a tagged DHCP probe gets no enable_vlan", "probe/provision.cpp",
     "        setFixed(iface, \"enable_vlan\", \"1\");", "        (void)0;"),
    ("no-username", "a PPPoE probe gets no user name", "probe/provision.cpp",
     "        setValueOption(iface, \"username\", entry.username, kCredentialLimit);\n", ""),
    ("vcmux-swapped", "the bridge's -e switch is swapped", "sl/bridge_commands.h",
     "vcMux ? 1 : 0,", "vcMux ? 0 : 1,"),
    ("bridge-100", "every bridge is nas100", "probe/provision.cpp",
     "const int32_t bridge = kBridgeBase + work.index;", "const int32_t bridge = kBridgeBase;"),
    ("own-line", "the already-named check counts the gateway's own line", "probe/uci_access.cpp",
     "const int32_t ownLines = hasVlan ? 0 : 1;", "const int32_t ownLines = 0;"),
    ("lookup-first", "the lookup takes entry 1 whatever its mode", "probe/wan_params.cpp",
     "servingEntry(list.get(), count, modes) : 0;", "(modes != 0 ? 1u : 0u) : 0;"),
    # ---- service ----
    ("timer-dsl", "the timer expiry stops only the DSL modes", "service/dispatch.cpp",
     "const int32_t result = detect::stopOn(MODE_ALL);", "const int32_t result = detect::stopOn(MODE_ATM | MODE_PTM);"),
    ("unknown-timer", "a request of no known flag runs the timer action", "service/dispatch.cpp",
     "    msg->status = SL_STATUS_NOT_SERVED;\n}", "    (void)timerAction(msg);\n}"),
    ("ack-dropped", "the flags 8 and 1 are not acknowledged first", "service/dispatch.cpp",
     "{kOpsAcknowledged, answerOk}, ", "{0u, answerOk}, "),
]

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw)


def make_tree(root, jobs):
    src = os.path.join(root, "src-tree")
    shutil.rmtree(src, ignore_errors=True)
    # Copied with fresh times and built afresh: a tree of an earlier run
    # must not keep the objects of its last fault.
    shutil.copytree(TOP, src, symlinks=True, copy_function=shutil.copy,
                    ignore=lambda d, names: [n for n in names if d == TOP and (n.startswith("build") or n == ".git")])
    build = os.path.join(root, "build")
    shutil.rmtree(build, ignore_errors=True)
    r = run(["cmake", "-G", "Ninja", "-S", src, "-B", build, "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
             "-DAUTOWAN_TESTS=OFF", "-DAUTOWAN_BENCH=OFF"])
    if r.returncode != 0:
        sys.exit("cmake failed in %s:\n%s" % (root, r.stdout))
    r = run(["ninja", "-C", build, "-j", str(jobs), "gwsim", "autowan"])
    if r.returncode != 0:
        sys.exit("build failed in %s:\n%s" % (root, r.stdout))
    return src, build


def plugin_of(build):
    return os.path.join(build, "src", "libautowan.so")


def one_fault(fault, src, build, pristine, seed, limit, work):
    fid, what, rel, old, new = fault
    path = os.path.join(src, "src", rel)
    with open(path) as f:
        text = f.read()
    if text.count(old) != 1:
        return {"id": fid, "what": what, "found": "not planted (text occurs %d times)" % text.count(old)}
    try:
        with open(path, "w") as f:
            f.write(text.replace(old, new))
        r = run(["ninja", "-C", build, "autowan"])
        if r.returncode != 0:
            error = [line for line in r.stdout.splitlines() if "error:" in line]
            return {"id": fid, "what": what, "found": "does not build: " + (error[0] if error else "?")}
        outdir = os.path.join(work, fid)
        shutil.rmtree(outdir, ignore_errors=True)
        os.makedirs(outdir)
        gwsim = os.path.join(build, "sim", "gwsim")
        env = dict(os.environ, TMPDIR="/dev/shm")
        start = time.monotonic()
        try:
            r = run([gwsim, "--plugin", plugin_of(build), "--soak", "100000000", "--seed", str(seed),
                     "--soak-dir", outdir], timeout=limit + 60, env=env)
            out = r.stdout
        except subprocess.TimeoutExpired as e:
            out = e.stdout.decode() if isinstance(e.stdout, bytes) else (e.stdout or "")
        m = re.search(r"found after ([0-9.]+) s; shrunk to (\d+) events: (\S+)", out)
        if not m:
            return {"id": fid, "what": what, "found": "no", "wall": time.monotonic() - start}
        found = float(m.group(1))
        events = int(m.group(2))
        scenario = m.group(3)
        rule = re.search(r"broke ([^:]+):", out)
        seq = re.search(r"soak: sequence (\d+) \(seed (\d+), (\d+) events\)", out)
        faulty = run([gwsim, "--plugin", plugin_of(build), scenario], env=env).returncode
        sound = run([gwsim, "--plugin", pristine, scenario], env=env).returncode
        return {"id": fid, "what": what, "found": "yes" if found <= limit else "late", "time": found,
                "events": events, "from": int(seq.group(3)) if seq else 0, "rule": rule.group(1) if rule else "?",
                "faulty": faulty, "sound": sound, "scenario": scenario}
    finally:
        with open(path, "w") as f:
            f.write(text)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--jobs", type=int, default=6)
    ap.add_argument("--seed", type=int, default=20270103)
    ap.add_argument("--limit", type=float, default=60)
    ap.add_argument("--only", default="")
    ap.add_argument("--out", default="")
    args = ap.parse_args()
    faults = [f for f in FAULTS if not args.only or f[0] in args.only.split(",")]
    base = os.path.join(os.environ.get("TMPDIR", "/tmp"), "plant-faults")
    os.makedirs(base, exist_ok=True)
    work = tempfile.mkdtemp(prefix="finds-", dir=base)
    slots = [os.path.join(base, "tree%d" % i) for i in range(min(args.jobs, len(faults)))]
    trees = [None] * len(slots)

    def prepare(i):
        trees[i] = make_tree(slots[i], 2)

    threads = [threading.Thread(target=prepare, args=(i,)) for i in range(len(slots))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    pristine = os.path.join(base, "pristine.so")
    shutil.copy(plugin_of(trees[0][1]), pristine)

    results = []
    lock = threading.Lock()
    queue = list(faults)

    def worker(i):
        src, build = trees[i]
        while True:
            with lock:
                if not queue:
                    return
                fault = queue.pop(0)
            res = one_fault(fault, src, build, pristine, args.seed, args.limit, work)
            with lock:
                results.append(res)
                print("%-20s %s" % (res["id"], res.get("found")), flush=True)

    threads = [threading.Thread(target=worker, args=(i,)) for i in range(len(slots))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()

    order = {f[0]: n for n, f in enumerate(FAULTS)}
    results.sort(key=lambda r: order[r["id"]])
    lines = ["| fault planted | found | after | events, shrunk from | replays (faulty / sound) | rule broken |",
             "| --- | --- | ---: | ---: | --- | --- |"]
    found = 0
    for r in results:
        if r.get("found") == "yes":
            found += 1
            ok = "fails / passes" if r["faulty"] == 1 and r["sound"] == 0 else "exit %d / %d" % (r["faulty"], r["sound"])
            lines.append("| %s (`%s`) | yes | %.2f s | %d, from %d | %s | %s |" % (
                r["what"], r["id"], r["time"], r["events"], r["from"], ok, r["rule"]))
        else:
            lines.append("| %s (`%s`) | %s | | | | |" % (r["what"], r["id"], r.get("found")))
    lines.append("")
    lines.append("found %d of %d within %.0f s (seed %d); shrunk scenarios in %s" % (
        found, len(results), args.limit, args.seed, work))
    text = "\n".join(lines) + "\n"
    print(text)
    if args.out:
        with open(args.out, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
