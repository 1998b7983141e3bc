#!/usr/bin/env python3
"""Turns the benchmark results in DIR into DIR/summary.md (targets and tables)
and the plot's data, DIR/*.dat (a row of names, then one row per size; "-"
where a value is missing).

    bench/report.py DIR

Reads the kernel benchmark's JSON (Google Benchmark's, or the same fields from
bench/kernel_harness.cpp), kernel*.json (medians) and runs-*.json (every run),
and JMH's, jmh-sizes-T.json and jmh-rate-DEST-T.json. A missing file leaves out
its tables, and its targets are not measured.
"""
import json
import math
import sys
from pathlib import Path

# The targets, each with its source: a heading of docs/benchmarks.md's "Where
# the targets come from". An anchor is a figure of that time, measured again.
FIRST, AVX512, TRACE = "The first fast kernel", "The AVX-512 kernels", "The trace line without a lock"
DEEP = "The deep AVX-512 pipeline"
ANCHOR = TRACE + "; anchor: the entry as before (filterImageOldTrace)"
TARGETS = {key: (op, bound, source, what) for key, op, bound, source, what in [
    ("kernel-16MiB", "<=", "2", FIRST, "kernel / memcpy at 16 MiB, x86-64"),
    ("windows-16MiB", "<=", "2.5", FIRST, "kernel / memcpy at 16 MiB, 32-bit Windows under Wine"),
    ("avx512bw-1MiB", "<=", "2", AVX512, "AVX-512BW CPU: shipped kernel / memcpy at 1 MiB"),
    ("avx512-64KiB", "<=", "3.0", TRACE, "AVX-512 kernel (shipped) / memcpy at 64 KiB, x86-64"),
    ("avx512-1MiB", "<=", "1.4", TRACE, "AVX-512 kernel (shipped) / memcpy at 1 MiB, x86-64"),
    ("avx2-1MiB", "<=", "2.7", TRACE, "AVX2 kernel / memcpy at 1 MiB, x86-64"),
    ("runs-windows-x86", "<=", "1.5", TRACE,
     "windows-x86: shipped kernel / memcpy at 16, 64 and 256 MiB, worst of every run"),
    ("runs-linux-x86", "<=", "1.5", TRACE,
     "linux-x86: shipped kernel / memcpy at 16, 64 and 256 MiB, worst of every run"),
    ("rate-8-old", ">=", "5", ANCHOR,
     "8 threads x 16 B to /dev/null: calls/s, filterImage / the entry as before (stdio trace line)"),
    ("rate-8-1", ">", "1", TRACE, "8 threads x 16 B to /dev/null: calls/s, filterImage on 8 threads / on 1"),
    ("rate-1-old", ">=", "1.1", ANCHOR, "1 thread x 16 B to /dev/null: calls/s, filterImage / the entry as before"),
    ("call-1MiB-1", "<=", "1.5", FIRST, "call / copy-only call at 1 MiB, 1 thread"),
    ("call-1MiB-8", "<=", "1.5", FIRST, "call / copy-only call at 1 MiB, 8 threads"),
    ("avx512bw-call-1MiB", "<=", "1.15", AVX512, "AVX-512BW CPU: call / copy-only call at 1 MiB, 1 thread"),
    ("avx512bw-call-64KiB", "<=", "1.35", TRACE, "AVX-512BW CPU: call / copy-only call at 64 KiB, 1 thread"),
    ("call-16MiB-1", "<=", "1.25", FIRST, "call / copy-only call at 16 MiB, 1 thread"),
    ("call-16MiB-8", "<=", "1.25", FIRST, "call / copy-only call at 16 MiB, 8 threads"),
    ("java-1", ">=", "3", FIRST, "best plain Java / call from 64 KiB up (least), 1 thread"),
    ("java-8", ">=", "3", FIRST, "best plain Java / call from 64 KiB up (least), 8 threads"),
    ("deep-64KiB", "<=", "0.90", DEEP, "VBMI CPU: shipped kernel / the kernel before (avx512vbmipairs) at 64 KiB"),
    ("deep-1MiB", "<=", "0.90", DEEP, "VBMI CPU: shipped kernel / the kernel before at 1 MiB"),
    ("deep-16MiB", "<=", "1.02", DEEP, "VBMI CPU: shipped kernel / the kernel before at 16 MiB"),
    ("deep-256MiB", "<=", "1.02", DEEP, "VBMI CPU: shipped kernel / the kernel before at 256 MiB"),
    ("offset-16MiB", "<=", "1.35", DEEP, "VBMI CPU: shipped kernel / memcpy at 16 MiB, output at the entry's offset"),
    ("deep-call-64KiB", "<=", "1.36", DEEP, "VBMI CPU: call / copy-only call at 64 KiB, 1 thread"),
    ("deep-call-16MiB", "<=", "1.05", DEEP, "VBMI CPU: call / copy-only call at 16 MiB, 1 thread"),
    ("deep-rate-16B", ">=", "1.05", DEEP,
     "1 thread x 16 B to /dev/null: calls/s, filterImage / the library before (filterImageBefore)"),
]}
# The output's offset from the input (mod 4096) that the JNI entry chooses
# (kOutputOffset in native/window_filter.h): the kernel tables are at it.
OUTPUT_OFFSET = 2048
HOLDS = {"<=": float.__le__, ">=": float.__ge__, ">": float.__gt__}
KiB, MiB = 1 << 10, 1 << 20
UNIT = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}


def g(x, digits=6):
    """x as "%.Ng" shows it: every figure is worked on at the precision it is shown at."""
    return float("%.*g" % (digits, x))


def load(path):
    return json.loads(path.read_text()) if path.is_file() else None


def kernel(path, runs=False, offsets=False):
    """The kernel benchmark's medians at the entry's output offset as {(method, bytes): (ns per
    byte, None)}, with runs every run as {(method, bytes, run): ns per byte}, or with offsets the
    medians at every offset as {(method, bytes, offset): ns per byte}. Pairs (A:B) are left out."""
    rows = {}
    for b in (load(path) or {}).get("benchmarks", []):
        method, size, offset = (b["run_name"].split("/") + [str(OUTPUT_OFFSET)])[:3]
        if ":" in method:
            continue
        ns = g(b["real_time"] * UNIT[b["time_unit"]] / int(size))
        if offsets:
            if b.get("aggregate_name") == "median":
                rows[method, int(size), int(offset)] = ns
        elif int(offset) != OUTPUT_OFFSET:
            continue
        elif runs and b["run_type"] == "iteration":
            rows[method, int(size), b["repetition_index"]] = ns
        elif not runs and b.get("aggregate_name") == "median":
            rows[method, int(size)] = (ns, None)
    return rows


def jmh(path, figure, suffix=""):
    """JMH's results as {(method + suffix, bytes): (figure, error)}: figure(calls per second over
    all threads, bytes), and the half-width of JMH's 99.9 % interval (None from one iteration)."""
    rows = {}
    for b in load(path) or []:
        size, score, error = int(b["params"]["bytes"]), b["primaryMetric"]["score"], b["primaryMetric"]["scoreError"]
        x = figure(score, size)
        finite = isinstance(error, (int, float)) and math.isfinite(error)
        rows[b["benchmark"].split(".")[-1] + suffix, size] = (g(x), g(x * error / score) if finite else None)
    return rows


def pairs(path):
    """The pairs' ratios, A's time over B's in turns, as {("A:B", bytes, offset): median}."""
    rows = {}
    for b in (load(path) or {}).get("benchmarks", []):
        name, size, offset = b["run_name"].split("/")[:3]
        if ":" in name and b.get("aggregate_name") == "median" and "ratio" in b:
            rows[name, int(size), int(offset)] = g(b["ratio"], 4)
    return rows


def ratio(rows, a, b, size):
    return g(rows[a, size][0] / rows[b, size][0]) if (a, size) in rows and (b, size) in rows else None


def run_ratios(runs, a, b):
    """[(bytes, run, a / b)] in the same run, in a's order."""
    return [(size, run, g(v / runs[b, size, run], 4)) for (m, size, run), v in runs.items()
            if m == a and (b, size, run) in runs]


def methods(rows, by_name=False):
    """The rows' methods: by name, or fastest first (the least geometric mean of their figures)."""
    logs = {}
    for (m, _), (v, _) in rows.items():
        logs.setdefault(m, []).append(math.log(v))
    return sorted(logs, key=(lambda m: m) if by_name else (lambda m: (sum(logs[m]) / len(logs[m]), m)))


def human(size):
    for unit, name in ((MiB, "MiB"), (KiB, "KiB")):
        if size >= unit:
            return ("%d" % (size // unit) if size % unit == 0 else "%.6g" % (size / unit)) + " " + name
    return f"{size} B"


def grid(rows, dat, by_name=False):
    """A table of the rows, a column per method and sizes ascending; the same data in DAT."""
    columns = methods(rows, by_name)
    table = ["| bytes |" + "".join(f" {m} |" for m in columns), "|---:|" + "---:|" * len(columns)]
    data = [" ".join(["bytes"] + columns)]
    for size in sorted({s for _, s in rows}):
        cells = [rows.get((m, size)) for m in columns]
        table.append(f"| {human(size)} |" + "".join(
            " |" if c is None else " %.3g |" % c[0] if c[1] is None else " %.3g ± %.2g |" % c for c in cells))
        data.append(" ".join([str(size)] + ["-" if c is None else "%.6g" % c[0] for c in cells]))
    dat.write_text("\n".join(data) + "\n")
    return "\n".join(table) + "\n\n"


def check(key, x):
    op, bound, source, what = TARGETS[key]
    verdict = "not measured" if x is None else "%.2fx (target %s %sx): %s" % (
        x, op, bound, "holds" if HOLDS[op](x, float(bound)) else "misses")
    return f"| {what} | {source} | {verdict} |\n"


def targets(builds, turn, runs, call, rate):
    x86 = builds["x86-64"]
    avx512bw = any(m == "avx512bw" for m, _ in x86)
    out = "## Targets\n\n| target | source | measured |\n|---|---|---|\n"
    if x86:
        out += check("kernel-16MiB", ratio(x86, "shipped", "memcpy", 16 * MiB))
        if avx512bw:
            out += check("avx512bw-1MiB", ratio(x86, "shipped", "memcpy", MiB))
            out += check("avx512-64KiB", ratio(x86, "shipped", "memcpy", 64 * KiB))
            out += check("avx512-1MiB", ratio(x86, "shipped", "memcpy", MiB))
        if any(m == "avx2" for m, _ in x86):
            out += check("avx2-1MiB", ratio(x86, "avx2", "memcpy", MiB))
    if any(m == "avx512vbmipairs" for m, _ in x86):
        # In turns where kernel_bench timed them so (A:B), else the medians timed apart.
        def turns(a, b, size):
            paired = turn.get((f"{a}:{b}", size, OUTPUT_OFFSET))
            return paired if paired is not None else ratio(x86, a, b, size)
        for key, size in (("64KiB", 64 * KiB), ("1MiB", MiB), ("16MiB", 16 * MiB), ("256MiB", 256 * MiB)):
            out += check(f"deep-{key}", turns("shipped", "avx512vbmipairs", size))
        out += check("offset-16MiB", turns("shipped", "memcpy", 16 * MiB))
        if call.get(1):
            out += check("deep-call-64KiB", ratio(call[1], "filterImage", "copyOnly", 64 * KiB))
            out += check("deep-call-16MiB", ratio(call[1], "filterImage", "copyOnly", 16 * MiB))
    if builds["windows-x86"]:
        out += check("windows-16MiB", ratio(builds["windows-x86"], "shipped", "memcpy", 16 * MiB))
    null = rate["null"]
    if null or rate["file"]:
        out += check("rate-8-old", ratio(null, "filterImage/8", "filterImageOldTrace/8", 16))
        out += check("rate-8-1", ratio(null, "filterImage/8", "filterImage/1", 16))
        out += check("rate-1-old", ratio(null, "filterImage/1", "filterImageOldTrace/1", 16))
        if any(m == "filterImageBefore/1" for m, _ in null):
            out += check("deep-rate-16B", ratio(null, "filterImage/1", "filterImageBefore/1", 16))
    for build, rows in runs.items():
        if rows:
            large = [r for size, _, r in run_ratios(rows, "shipped", "memcpy")
                     if size in (16 * MiB, 64 * MiB, 256 * MiB)]
            out += check(f"runs-{build}", max(large, default=None))
    for threads, c in call.items():
        out += check(f"call-1MiB-{threads}", ratio(c, "filterImage", "copyOnly", MiB))
        if threads == 1 and avx512bw:
            out += check("avx512bw-call-1MiB", ratio(c, "filterImage", "copyOnly", MiB))
            out += check("avx512bw-call-64KiB", ratio(c, "filterImage", "copyOnly", 64 * KiB))
        out += check(f"call-16MiB-{threads}", ratio(c, "filterImage", "copyOnly", 16 * MiB))
        # The best plain-Java loop at each size against the call, from 64 KiB up.
        java = [min(c[j, size][0] for j in ("javaSliding", "javaDefinition") if (j, size) in c) / v
                for (m, size), (v, _) in c.items() if m == "filterImage" and size >= 64 * KiB
                and (("javaSliding", size) in c or ("javaDefinition", size) in c)]
        out += check(f"java-{threads}", min(java, default=None))
    return out + "\n"


def offset_table(rows):
    """Each kernel against memcpy at the same output offset, from 64 KiB up: the shipped kernel
    and the one before it, with memcpy's own ns per byte."""
    offsets = sorted({o for _, _, o in rows})
    shown = [m for m in ("shipped", "avx512vbmipairs") if any(r[0] == m for r in rows)]
    out = "| bytes | method |" + "".join(f" {o} |" for o in offsets) + "\n|---:|---|" + "---:|" * len(offsets) + "\n"
    for size in sorted({s for m, s, o in rows if o != OUTPUT_OFFSET}):
        cells = [rows.get(("memcpy", size, o)) for o in offsets]
        out += f"| {human(size)} | memcpy, ns/B |" + "".join(" |" if c is None else " %.3g |" % c for c in cells) + "\n"
        for m in shown:
            cells = [rows[m, size, o] / rows["memcpy", size, o] if (m, size, o) in rows and ("memcpy", size, o) in rows
                     else None for o in offsets]
            out += f"| {human(size)} | {m} / memcpy |" + "".join(" |" if c is None else " %.2f |" % c for c in cells) + "\n"
    return out + "\n"


def pair_table(turn):
    offsets = sorted({o for _, _, o in turn})
    out = "| bytes | A:B |" + "".join(f" {o} |" for o in offsets) + "\n|---:|---|" + "---:|" * len(offsets) + "\n"
    for size in sorted({s for _, s, _ in turn}):
        for name in sorted({n for n, s, _ in turn if s == size}):
            cells = [turn.get((name, size, o)) for o in offsets]
            out += f"| {human(size)} | {name} |" + "".join(" |" if c is None else " %.3f |" % c for c in cells) + "\n"
    return out + "\n"


def tables(d, builds, turn, runs, call, rate):
    out = ""
    if builds["x86-64"]:
        out += (f"## Kernel, ns per byte (Google Benchmark medians; shipped = what filterSamples picks;"
                f" output at {OUTPUT_OFFSET} bytes from the input, mod 4096)\n\n")
        out += grid(builds["x86-64"], d / "kernel.dat")
        offsets = kernel(d / "kernel.json", offsets=True)
        if any(o != OUTPUT_OFFSET for _, _, o in offsets):
            out += "## Kernel / memcpy by the output's offset from the input (mod 4096), medians\n\n"
            out += offset_table(offsets)
        if turn:
            out += "## Kernels timed in turns (A:B, the median of A's time / B's over the turns; median of runs)\n\n"
            out += pair_table(turn)
    if builds["windows-x86"]:
        out += "## Kernel in the 32-bit Windows build under Wine, ns per byte\n\n"
        out += grid(builds["windows-x86"], d / "kernel-windows-x86.dat")
    if builds["x86-64"]:
        shown = [b for b, rows in builds.items() if rows]
        out += "## Kernel / memcpy at 64 KiB and 1 MiB, every variant (medians)\n\n"
        out += "| variant |" + "".join(f" {b} 64 KiB | {b} 1 MiB |" for b in shown) + "\n"
        out += "|---|" + "---:|---:|" * len(shown) + "\n"
        for m in methods(builds["x86-64"]):
            if m != "memcpy":
                cells = [ratio(builds[b], m, "memcpy", size) for b in shown for size in (64 * KiB, MiB)]
                out += f"| {m} |" + "".join(" |" if x is None else " %.2f |" % x for x in cells) + "\n"
        out += "\n"
    for build, rows in runs.items():
        if rows:
            out += f"## {build} against memcpy, 1 to 256 MiB: the ratio in each of the runs\n\n"
            out += "| bytes | shipped / memcpy | avx2 / memcpy |\n|---:|---|---|\n"
            shipped, avx2 = run_ratios(rows, "shipped", "memcpy"), run_ratios(rows, "avx2", "memcpy")
            for size in sorted({s for s, _, _ in shipped}):
                listed = [", ".join("%.2f" % r for s, _, r in ratios if s == size) for ratios in (shipped, avx2)]
                out += f"| {size // MiB} MiB | {listed[0]} | {listed[1]} |\n"
            out += "\n"
            (d / f"runs-{build}.dat").write_text(
                "bytes shipped/memcpy\n" + "".join("%d %.4g\n" % (s, r) for s, _, r in shipped))
    for threads, c in call.items():
        if c:
            out += (f"## Whole call from Java, {threads} thread(s), ns per byte of wall time"
                    " (JMH: score ± 99.9 % error)\n\n")
            out += grid(c, d / f"java-{threads}.dat")
    for dest, where in (("null", "/dev/null"), ("file", "a file")):
        if rate[dest]:
            out += f"## Calls per second (millions; JMH: score ± 99.9 % error), standard error to {where}\n\n"
            out += "METHOD/THREADS; filterImageOldTrace is the entry as it was, with the stdio trace line.\n\n"
            out += grid(rate[dest], d / f"rate-{dest}.dat", by_name=True)
    return out


def main(d):
    builds = {"x86-64": kernel(d / "kernel.json"), "windows-x86": kernel(d / "kernel-windows-x86.json"),
              "linux-x86": kernel(d / "kernel-linux-x86.json")}
    runs = {b: kernel(d / f"runs-{b}.json", runs=True) for b in ("windows-x86", "linux-x86")}
    # The whole call as ns per byte of wall time over all threads' bytes; small calls as
    # millions per second, each method named METHOD/THREADS.
    call = {t: jmh(d / f"jmh-sizes-{t}.json", lambda score, size: 1e9 / (score * size)) for t in (1, 8)}
    rate = {dest: {k: v for t in (1, 8) for k, v in jmh(d / f"jmh-rate-{dest}-{t}.json",
                                                       lambda score, _: score / 1e6, f"/{t}").items()}
            for dest in ("null", "file")}
    turn = pairs(d / "kernel.json")
    (d / "summary.md").write_text(targets(builds, turn, runs, call, rate) + tables(d, builds, turn, runs, call, rate))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: bench/report.py DIR")
    main(Path(sys.argv[1]))
