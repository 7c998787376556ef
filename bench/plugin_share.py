#!/usr/bin/env python3
# The plug-in's own share of the instructions in a callgrind profile of the
# benchmark (which links the plug-in's code statically): instructions in
# functions whose source is under src/, or inlined from there, against the
# whole run; then with the C library calls those functions make.
#
#   valgrind --tool=callgrind --callgrind-out-file=cg.out \
#     build/bench/autowan_bench --benchmark_filter=BM_ProvisionTenEntries/0 --benchmark_min_time=0.001
#   python3 bench/plugin_share.py cg.out [SRC_DIR]
import re
import sys

src = (sys.argv[2] if len(sys.argv) > 2 else "src").rstrip("/") + "/"
names = {"ob": {}, "fl": {}, "fn": {}}


def name(kind, line):
    m = re.match(r"\w+=\((\d+)\)(?: (.*))?", line)
    if not m:
        return line.split("=", 1)[1]
    if m.group(2):
        names[kind][m.group(1)] = m.group(2)
    return names[kind].get(m.group(1))


def ours(path):
    return path is not None and ("/" + src in path or path.startswith(src))


ob = fl = fi = cob = None
in_ours = skip = False
total = own = libc = 0
with open(sys.argv[1]) as profile:
    for line in profile:
        line = line.rstrip("\n")
        if not line:
            continue
        if line.startswith("ob="):
            ob = name("ob", line)
        elif line.startswith("fl="):
            fl, fi = name("fl", line), None
        elif line.startswith(("fi=", "fe=")):
            fi = name("fl", line)
        elif line.startswith("fn="):
            name("fn", line)
            fi, in_ours = None, ours(fl)
        elif line.startswith("cob="):
            cob = name("ob", line)
        elif line.startswith(("cfi=", "cfl=")):
            name("fl", line)
        elif line.startswith("cfn="):
            name("fn", line)
        elif line.startswith("calls="):
            skip = True
        elif line[0].isdigit() or line[0] in "+-*":
            fields = line.split()
            if len(fields) < 2:
                continue
            cost = int(fields[1])
            if skip:
                # the inclusive cost of a call: counted only for the C
                # library's functions that the plug-in calls
                skip = False
                callee = cob or ob
                if in_ours and callee and "libc.so" in callee:
                    libc += cost
                cob = None
                continue
            total += cost
            if in_ours or ours(fi):
                own += cost
print(f"instructions {total:,}; the plug-in's own {own:,} ({100 * own / total:.2f} %); "
      f"with the C library calls it makes {own + libc:,} ({100 * (own + libc) / total:.2f} %)")
