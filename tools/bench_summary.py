#!/usr/bin/env python3
"""Prints the kit's benchmark summary: one row per speed goal, from the rows the benchmark
programs appended (one JSON object per line) during `make bench`, and writes them as one JSON
array for scripts.

usage: bench_summary.py <rows.jsonl> <summary.json>
"""
import json
import sys


def ratio_text(ratio):
    """2.5 as "2.5x"; a small ratio also as a fraction, 0.05 as "0.05x (1/20)"."""
    if 0 < ratio < 0.5:
        return "%.3gx (1/%.3g)" % (ratio, 1 / ratio)
    return "%.3gx" % ratio


def goal_text(row):
    if row["goal"] == "info":
        return "(information)"
    if row["goal"] == ">=":
        return ">= %s speed" % ratio_text(row["goal_ratio"])
    return "<= %s time" % ratio_text(row["goal_ratio"])


def main(argv):
    rows_path, summary_path = argv[1], argv[2]
    rows = []
    try:
        with open(rows_path, encoding="utf-8") as f:
            for line in f:
                line = line.strip()
                if line:
                    rows.append(json.loads(line))
    except FileNotFoundError:
        pass
    with open(summary_path, "w", encoding="utf-8") as f:
        json.dump(rows, f, indent=1)
        f.write("\n")

    if not rows:
        print()
        print("No speed goals were measured in this run; rows would go to %s" % summary_path)
        return 0
    header = ("folder", "comparison", "baseline", "goal", "measured", "")
    table = [header]
    for r in rows:
        verdict = "" if r["goal"] == "info" else "met" if r["met"] else "NOT MET"
        table.append((r["folder"], r["comparison"], r["baseline"], goal_text(r),
                      ratio_text(r["measured"]), verdict))
    widths = [max(len(row[i]) for row in table) for i in range(len(header))]
    print()
    print("Speed goals (ratios from this run; absolute times vary between machines)")
    for i, row in enumerate(table):
        print("  ".join(cell.ljust(widths[j]) for j, cell in enumerate(row)).rstrip())
        if i == 0:
            print("  ".join("-" * w for w in widths))
    goals = [r for r in rows if r["goal"] != "info"]
    met = sum(1 for r in goals if r["met"])
    print("%d of %d goals met; rows in %s" % (met, len(goals), summary_path))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
