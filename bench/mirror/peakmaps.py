#!/usr/bin/env python3
"""Runs a command and prints where its resident memory was at its highest.

    peakmaps.py [--top N] -- CMD...

Samples /proc/PID/status every millisecond or so and, whenever the resident size is
higher than at any sample before, reads /proc/PID/smaps and keeps it when its mappings
add up to more than the highest one kept. At the end it prints the
process's high-water mark (VmHWM), the resident size of the highest sample split into
file-backed and anonymous memory, and its largest parts: each mapped file (all its
segments together), the heap, the other anonymous mappings (thread stacks, allocator
arenas, mapped blocks; with their count) and the main stack. CMD's own output goes to
stderr, so that the report can be read apart from it. The exit status is CMD's.
"""
import collections
import os
import re
import subprocess
import sys
import time


def parse(smaps):
    parts = collections.Counter()
    counts = collections.Counter()
    file_kb = anon_kb = 0
    name = None
    for line in smaps.splitlines():
        head = line.split(None, 5)
        if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
            path = head[5] if len(head) > 5 else ""
            name = os.path.basename(path) if path.startswith("/") else (path or "[anon]")
            counts[name] += 1
        elif head and head[0] == "Rss:" and name is not None:
            kb = int(head[1])
            parts[name] += kb
            if name.startswith("["):
                anon_kb += kb
            else:
                file_kb += kb
    return parts, counts, file_kb, anon_kb


def main():
    args = sys.argv[1:]
    top = 12
    if len(args) >= 2 and args[0] == "--top":
        top = int(args[1])
        args = args[2:]
    if args and args[0] == "--":
        args = args[1:]
    if not args:
        sys.exit(__doc__)
    proc = subprocess.Popen(args, stdout=sys.stderr)
    best, best_smaps, hwm = 0, "", 0
    status_path, smaps_path = f"/proc/{proc.pid}/status", f"/proc/{proc.pid}/smaps"
    while proc.poll() is None:
        try:
            with open(status_path) as f:
                status = f.read()
            rss = int(re.search(r"VmRSS:\s+(\d+)", status).group(1))
            hwm = int(re.search(r"VmHWM:\s+(\d+)", status).group(1))
            if rss > best:
                with open(smaps_path) as f:
                    smaps = f.read()
                # A process on its way out unmaps as it is read: such a sample is not kept.
                total = parse(smaps)[2] + parse(smaps)[3]
                if total > best:
                    best, best_smaps = total, smaps
        except (OSError, AttributeError):
            pass  # not started yet, or already gone
        time.sleep(0.001)
    parts, counts, file_kb, anon_kb = parse(best_smaps)
    print(f"peak (VmHWM) {hwm / 1024:.1f} MB; highest sample {best / 1024:.1f} MB: "
          f"files {file_kb / 1024:.1f} MB, anonymous {anon_kb / 1024:.1f} MB")
    for name, kb in parts.most_common(top):
        many = f" ({counts[name]} mappings)" if name == "[anon]" else ""
        print(f"  {kb / 1024:6.2f} MB  {name}{many}")
    sys.exit(proc.returncode)


if __name__ == "__main__":
    main()
