#!/usr/bin/env python3
"""Adds up the service schemas' manifests and compares the sums with the subsystem's totals.

  check_totals.py CLASSES FIELDS ENUMERATIONS EXTENSIONS MANIFEST...

Each manifest is checked against the schema files by check_manifest.py; this adds their classes,
fields, enumerations and extensions, and reports the enumerations built with fewer values than
they declare (their other rows are elided or accepted as numbers only). Exits 1 when a sum
differs or when two manifests list the same name.
"""

import json
import sys


def main(argv):
    expected = [int(n) for n in argv[:4]]
    totals = [0, 0, 0, 0]
    owner = {}
    problems = []
    elided = []
    for path in argv[4:]:
        with open(path, encoding="utf-8") as f:
            manifest = json.load(f)
        for subject, part in manifest.items():
            for kind in ("classes", "enumerations", "extensions"):
                for name in part[kind]:
                    if (kind, name) in owner:
                        problems.append(f"{path}: {name} is listed by {owner[kind, name]} too")
                    owner[kind, name] = path
            totals[0] += len(part["classes"])
            totals[1] += sum(len(fields) for fields in part["classes"].values())
            totals[2] += len(part["enumerations"])
            totals[3] += len(part["extensions"])
            for name, counts in part["enumerations"].items():
                if counts["built"] < counts["declared"]:
                    elided.append((name, counts["declared"], counts["built"], counts.get("accepted")))
    labels = ("classes", "fields", "enumerations", "extensions")
    for label, total, want in zip(labels, totals, expected):
        if total != want:
            problems.append(f"{total} {label}, not {want}")
    for name, declared, built, accepted in elided:
        print(f"{name}: {declared} declared, {built} built" +
              (f", {accepted} accepted" if accepted is not None else "") +
              f", {declared - built} elided")
    print("%d enumerations with elided rows, %d rows elided" %
          (len(elided), sum(declared - built for _, declared, built, _ in elided)))
    print("%d classes, %d fields, %d enumerations, %d extensions" % tuple(totals))
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
