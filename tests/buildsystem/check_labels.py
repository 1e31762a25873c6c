#!/usr/bin/env python3
"""Every test of a build carries exactly one of the suite's labels, so that
`make check` (the label unit) and the other selections between them cover
the whole suite; lists the tests that carry none or several.

usage: check_labels.py BUILD_DIR LABEL..."""
import json
import subprocess
import sys

build, labels = sys.argv[1], set(sys.argv[2:])
listing = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"], check=True,
                         capture_output=True, text=True).stdout
tests = json.loads(listing)["tests"]
wrong = []
# A program that did not build stands as <name>_NOT_BUILT, which fails anyway.
tests = [test for test in tests if not test["name"].endswith("_NOT_BUILT")]
for test in tests:
    own = []
    for prop in test.get("properties", []):
        if prop["name"] == "LABELS":
            own = prop["value"]
    if len(set(own) & labels) != 1:
        wrong.append(f"{test['name']}: {', '.join(own) or 'no label'}")
if wrong:
    print(f"FAIL: {len(wrong)} of {len(tests)} tests carry not exactly one of {', '.join(sorted(labels))}:")
    print("\n".join(f"  {line}" for line in wrong[:50]))
    sys.exit(1)
counts = {label: 0 for label in sorted(labels)}
for test in tests:
    for prop in test.get("properties", []):
        if prop["name"] == "LABELS":
            for label in set(prop["value"]) & labels:
                counts[label] += 1
print(f"{len(tests)} tests, each with one label: " + ", ".join(f"{n} {label}" for label, n in counts.items()))
