#!/usr/bin/env python3
"""Bytes of one instance's own heap touched per block: runs the touch meter
under valgrind's lackey, which traces every load and store, and counts the
distinct 64-byte lines of the instance's heap blocks that each block reads
or writes (whole lines: what the caches move). Prints one JSON object.
Usage: scripts/touched.py <velto_touch_meter> default|reverb [blocks]"""
import bisect
import json
import os
import subprocess
import sys
import tempfile

LINE = 64


def main():
    meter, scene = sys.argv[1], sys.argv[2]
    blocks = int(sys.argv[3]) if len(sys.argv) > 3 else 16
    with tempfile.TemporaryFile("w+") as listing:
        read_end, write_end = os.pipe()
        child = subprocess.Popen(
            ["valgrind", "--tool=lackey", "--trace-mem=yes", f"--log-fd={write_end}", meter, scene, str(blocks)],
            stdout=listing, pass_fds=(write_end,))
        os.close(write_end)
        marker = None
        touched = []  # one set of line numbers per measured block
        current = None
        with os.fdopen(read_end, "r", buffering=1 << 20) as trace:
            for line in trace:
                # Data accesses: " L addr,size", " S ...", " M ..."; instruction fetches start with "I".
                if not line.startswith(" "):
                    continue
                kind = line[1]
                addr_text, _, size_text = line[3:].partition(",")
                addr = int(addr_text, 16)
                if marker is None:
                    listing.flush()
                    listing.seek(0)
                    for row in listing:
                        if row.startswith("marker "):
                            marker = int(row.split()[1], 16)
                    if marker is None:
                        listing.seek(0, os.SEEK_END)
                        continue
                if addr == marker and kind in "SM":
                    current = set()
                    touched.append(current)
                    continue
                if current is None:
                    continue
                end = addr + int(size_text) - 1
                current.add(addr // LINE)
                if end // LINE != addr // LINE:
                    current.add(end // LINE)
        if child.wait() != 0:
            sys.exit(f"touched.py: the meter failed under valgrind ({child.returncode})")
        listing.seek(0)
        heap, ranges = 0, []
        for row in listing:
            parts = row.split()
            if parts[0] == "heap":
                heap = int(parts[1])
            elif parts[0] == "block":
                ranges.append((int(parts[1], 16), int(parts[2])))
    # The last measured block ends at the marker's reset, which opens one more set.
    touched = [t for t in touched if t][:blocks]
    lines = set()
    for begin, size in ranges:
        lines.update(range(begin // LINE, (begin + size - 1) // LINE + 1))
    per_block = [len(t & lines) * LINE for t in touched]
    if os.environ.get("TOUCHED_DETAIL"):
        # Each heap block's touched bytes in the last measured block, largest first.
        last = touched[-1] if touched else set()
        rows = [(len(last & set(range(b // LINE, (b + n - 1) // LINE + 1))) * LINE, n, b) for b, n in ranges]
        for hit, n, b in sorted(rows, reverse=True):
            if hit:
                print(f"  {hit:6d} of {n:6d} bytes at {b:#x}", file=sys.stderr)
    print(json.dumps({"scene": scene, "heap_bytes": heap, "blocks": len(per_block),
                      "touched_bytes_mean": sum(per_block) / max(1, len(per_block)),
                      "touched_bytes_max": max(per_block, default=0),
                      "touched_bytes_min": min(per_block, default=0)}))


if __name__ == "__main__":
    main()
