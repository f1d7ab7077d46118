#!/usr/bin/env python3
"""The tests a run skipped, each with the reason its own output gives.

Usage: skipped.py JUNIT_XML   (what ctest --output-junit wrote)
"""
import re
import sys
import xml.etree.ElementTree as ElementTree


def reason(output):
    lines = [line.strip() for line in output.splitlines()]
    for i, line in enumerate(lines):
        # A script's own word, or GoogleTest's "file:line: Skipped" and the
        # message under it.
        if line.lower().startswith("skipped:"):
            return line[len("skipped:"):].strip()
        if re.search(r": Skipped$", line) and i + 1 < len(lines) and lines[i + 1]:
            return lines[i + 1]
    return "no reason given"


def main():
    skipped = []
    for case in ElementTree.parse(sys.argv[1]).getroot().iter("testcase"):
        if case.find("skipped") is None:
            continue
        out = case.find("system-out")
        skipped.append((case.get("name"), reason(out.text if out is not None and out.text else "")))
    if not skipped:
        print("No test was skipped.")
        return
    print(f"Skipped ({len(skipped)}):")
    for name, why in skipped:
        print(f"  {name}: {why}")


main()
