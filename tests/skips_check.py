#!/usr/bin/env python3
"""Fails when a ctest run's JUnit report (ctest --output-junit) holds a
skipped test that tests/skips.txt does not name.

ctest reports a test as skipped whenever its output matches the test's skip
pattern (for GoogleTest, a "[  SKIPPED ]" line anywhere in it), so a failing
test whose output quotes such a line would pass unseen; the test programs'
own rule cannot see that, this check of what ctest concluded can.
Usage: skips_check.py REPORT.xml"""
import os
import sys
import xml.etree.ElementTree as ET


def allowed():
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "skips.txt")
    with open(path) as f:
        return {line.split()[0] for line in f if line.strip() and not line.startswith("#")}


def unlisted(report, names):
    """The skipped tests of `report` that `names` does not hold, in order."""
    found = []
    for case in ET.parse(report).getroot().iter("testcase"):
        if case.find("skipped") is not None and case.get("name") not in names:
            found.append(case.get("name"))
    return found


def main(argv):
    if len(argv) != 2:
        print("usage: skips_check.py REPORT.xml", file=sys.stderr)
        return 2
    bad = unlisted(argv[1], allowed())
    for name in bad:
        print("ctest skipped %s, and tests/skips.txt does not name it" % name, file=sys.stderr)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
