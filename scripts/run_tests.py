#!/usr/bin/env python3
"""Runs a build's ctest suite quietly: ctest's own output goes to
BUILD_DIR/test.log, and what is printed is a summary (how many tests ran,
passed and were skipped, each skipped test with its reason) and, when tests
fail, each failing test's output. The exit status is ctest's.
With V=1 in the environment ctest prints as it runs, and nothing is kept.

usage: run_tests.py BUILD_DIR [ctest options...]   (e.g. -j 2 -L '^unit$')"""
import os
import re
import subprocess
import sys
import time
import xml.etree.ElementTree as ElementTree

# A failing test's output beyond this many lines stays in the log: a test
# that dumps a whole render would bury the others.
SHOWN_LINES = 200


def shown_path(path):
    relative = os.path.relpath(path)
    return path if relative.startswith("..") else relative


def duration(seconds):
    if seconds < 60:
        return f"{seconds:.0f} s"
    return f"{int(seconds // 60)} min {int(seconds % 60):02d} s"


def skip_reason(output):
    """The reason a skipped test gives: our own "skipped: ..." line, or the
    message GoogleTest prints under "Skipped"."""
    lines = output.splitlines()
    for i, line in enumerate(lines):
        if line.startswith("skipped: "):
            return line[len("skipped: "):]
        if line.endswith(": Skipped") and i + 1 < len(lines) and not lines[i + 1].startswith("["):
            return lines[i + 1].strip()
    return ""


def listed(log, heading):
    """Tests ctest lists under a heading at the end of its output, with the
    kind in brackets: {name: kind}."""
    found = {}
    if heading in log:
        for line in log.split(heading, 1)[1].splitlines()[1:]:
            match = re.match(r"^\s+\d+ - (.*) \(([^()]*)\)$", line)
            if not match:
                break
            found[match.group(1)] = match.group(2)
    return found


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build, options = sys.argv[1], sys.argv[2:]
    command = ["ctest", "--test-dir", build, "--output-on-failure", "--no-tests=error", *options]
    if os.environ.get("V", "0") not in ("", "0"):
        sys.exit(subprocess.call(command))

    log_path = os.path.join(build, "test.log")
    junit_path = os.path.abspath(os.path.join(build, "Testing", "test-results.xml"))
    os.makedirs(os.path.dirname(junit_path), exist_ok=True)
    if os.path.exists(junit_path):
        os.remove(junit_path)
    started = time.monotonic()
    try:
        with open(log_path, "w") as log_file:
            status = subprocess.call(command + ["--output-junit", junit_path], stdout=log_file,
                                     stderr=subprocess.STDOUT)
    except KeyboardInterrupt:
        print(f"test: interrupted; ctest's output so far is in {shown_path(log_path)}")
        sys.exit(130)
    elapsed = time.monotonic() - started
    log = open(log_path, errors="replace").read()

    cases = []
    if os.path.exists(junit_path):
        cases = ElementTree.parse(junit_path).getroot().findall("testcase")
    if not cases:
        # ctest stopped before running anything (no tests matched, a broken
        # test file): its own words are the message.
        print(log.rstrip())
        print(f"test: ctest ran no tests (exit status {status}); the log is {shown_path(log_path)}")
        sys.exit(status or 1)

    failed = listed(log, "The following tests FAILED:")
    not_run = listed(log, "The following tests did not run:")
    skipped = []
    for case in cases:
        name = case.get("name")
        output = case.findtext("system-out") or ""
        if name in failed:
            kind = failed[name]
            lines = output.rstrip("\n").splitlines()
            header = f"test: FAILED {name} ({kind}, {float(case.get('time', 0)):.2f} s)"
            if not lines:
                print(f"{header}, no output")
                continue
            print(f"{header}:")
            if len(lines) > SHOWN_LINES:
                print(f"    ... {len(lines) - SHOWN_LINES} earlier lines in {shown_path(log_path)}")
            for line in lines[-SHOWN_LINES:]:
                print(f"    {line}")
        elif name in not_run or case.get("status") == "notrun":
            skipped.append((name, skip_reason(output)))

    for name, reason in skipped:
        print(f"  skipped {name}" + (f": {reason}" if reason else ""))
    # The options that choose tests (-L unit, -R name), not how many run at once.
    chosen, rest = [], list(options)
    while rest:
        option = rest.pop(0)
        if option in ("-j", "--parallel") and rest:
            rest.pop(0)
        elif not option.startswith(("-j", "--parallel")):
            chosen.append(option)
    selection = f" ({' '.join(chosen)})" if chosen else ""
    counts = f"{len(cases) - len(failed) - len(skipped)} passed"
    if skipped:
        counts += f", {len(skipped)} skipped"
    if failed:
        counts += f", {len(failed)} FAILED ({', '.join(failed)})"
    print(f"test: {len(cases)} test{'s' if len(cases) != 1 else ''}{selection} in {duration(elapsed)}: {counts}; "
          f"the whole log is {shown_path(log_path)}")
    if status == 0 and failed:
        status = 1
    sys.exit(status)


if __name__ == "__main__":
    main()
