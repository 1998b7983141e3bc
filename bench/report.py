#!/usr/bin/env python3
"""Turns the benchmark results in DIR into DIR/summary.md (targets and tables)
and the plot's data, DIR/*.dat (a row of names, then one row per size; "-"
where a value is missing).

    bench/report DIR

Reads the kernel benchmark's JSON (Google Benchmark's, or the same fields
from bench/kernel_harness.cpp): kernel*.json (medians) and runs-*.json
(every run), and JMH's (-rf json): jmh-sizes-T.json and jmh-rate-DEST-T.json.
A file that is missing leaves out its tables and its targets' figures.
"""
import json
import math
import sys
from pathlib import Path

# Every target the report checks: its key, comparison, bound, source (a
# heading of docs/benchmarks.md's "Where the targets come from") and what it
# measures. An anchor is a figure of that source's time, measured again in the
# same run.
FIRST = "The first fast kernel"
AVX512 = "The AVX-512 kernels"
TRACE = "The trace line without a lock"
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
    ("rate-8-old", ">=", "5", TRACE + "; anchor: the entry as before (filterImageOldTrace)",
     "8 threads x 16 B to /dev/null: calls/s, filterImage / the entry as before (stdio trace line)"),
    ("rate-8-1", ">", "1", TRACE, "8 threads x 16 B to /dev/null: calls/s, filterImage on 8 threads / on 1"),
    ("rate-1-old", ">=", "1.1", TRACE + "; anchor: the entry as before (filterImageOldTrace)",
     "1 thread x 16 B to /dev/null: calls/s, filterImage / the entry as before"),
    ("call-1MiB-1", "<=", "1.5", FIRST, "call / copy-only call at 1 MiB, 1 thread"),
    ("call-1MiB-8", "<=", "1.5", FIRST, "call / copy-only call at 1 MiB, 8 threads"),
    ("avx512bw-call-1MiB", "<=", "1.15", AVX512, "AVX-512BW CPU: call / copy-only call at 1 MiB, 1 thread"),
    ("avx512bw-call-64KiB", "<=", "1.35", TRACE, "AVX-512BW CPU: call / copy-only call at 64 KiB, 1 thread"),
    ("call-16MiB-1", "<=", "1.25", FIRST, "call / copy-only call at 16 MiB, 1 thread"),
    ("call-16MiB-8", "<=", "1.25", FIRST, "call / copy-only call at 16 MiB, 8 threads"),
    ("java-1", ">=", "3", FIRST, "best plain Java / call from 64 KiB up (least), 1 thread"),
    ("java-8", ">=", "3", FIRST, "best plain Java / call from 64 KiB up (least), 8 threads"),
]}
MiB = 1 << 20
COMPARE = {"<=": float.__le__, ">=": float.__ge__, ">": float.__gt__}


def g(x, digits=6):
    """x rounded as "%.Ng" prints it: figures are kept at the precision they are shown at."""
    return float("%.*g" % (digits, x))


def load(path):
    return json.loads(path.read_text()) if path.is_file() else None


def kernel_medians(path):
    """{(method, bytes): ns per byte} of the medians."""
    data = load(path)
    rows = {}
    for b in data["benchmarks"] if data else []:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") == "median":
            method, size = b["run_name"].split("/")
            rows[method, int(size)] = g(nanoseconds(b) / int(size))
    return rows


def kernel_runs(path):
    """{(method, bytes, run): ns per byte} of every run."""
    data = load(path)
    rows, count = {}, {}
    for b in data["benchmarks"] if data else []:
        if b.get("run_type", "iteration") == "iteration":
            method, size = b["run_name"].split("/")
            run = b.get("repetition_index", count.get(b["run_name"], 0))
            count[b["run_name"]] = run + 1
            rows[method, int(size), run] = g(nanoseconds(b) / int(size))
    return rows


def nanoseconds(benchmark):
    return benchmark["real_time"] * {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[benchmark["time_unit"]]


def jmh(path):
    """[(method, bytes, score, error or None)]: calls per second over all threads, and the
    half-width of JMH's 99.9 % interval (none from a single iteration)."""
    rows = []
    for b in load(path) or []:
        metric = b["primaryMetric"]
        error = metric.get("scoreError")
        error = error if isinstance(error, (int, float)) and math.isfinite(error) else None
        rows.append((b["benchmark"].split(".")[-1], int(b["params"]["bytes"]), metric["score"], error))
    return rows


def per_byte(rows):
    """JMH rows as ns per byte of wall time over all threads' bytes: {(method, bytes): (ns, error)}."""
    out = {}
    for method, size, score, error in rows:
        ns = 1e9 / (score * size)
        out[method, size] = (g(ns), None if error is None else g(ns * error / score))
    return out


def millions(rows, threads):
    """JMH rows as millions of calls per second, the method named METHOD/THREADS."""
    return {(f"{m}/{threads}", size): (g(score / 1e6), None if error is None else g(error / 1e6))
            for m, size, score, error in rows}


def value(cell):
    return cell[0] if isinstance(cell, tuple) else cell


def ratio(rows, a, b, size):
    if (a, size) in rows and (b, size) in rows:
        return g(value(rows[a, size]) / value(rows[b, size]))
    return None


def run_ratios(runs, a, b):
    """[(bytes, run, a / b)] in the same run, in a's order."""
    return [(size, run, g(v / runs[b, size, run], 4))
            for (m, size, run), v in runs.items() if m == a and (b, size, run) in runs]


def methods(rows, by_name=False):
    """The methods of the rows: by name, or fastest first (the least geometric mean of ns per byte)."""
    names = {m for m, _ in rows}
    if by_name:
        return sorted(names)
    logs = {m: [math.log(value(v)) for (n, _), v in rows.items() if n == m] for m in names}
    return sorted(names, key=lambda m: (sum(logs[m]) / len(logs[m]), m))


def number(x):
    return str(int(x)) if x == int(x) else "%.6g" % x


def human(size):
    if size >= MiB:
        return number(size / MiB) + " MiB"
    if size >= 1024:
        return number(size / 1024) + " KiB"
    return f"{size} B"


def grid(rows, dat, by_name=False):
    """A table with one column per method and its sizes ascending, and the same in DAT."""
    columns = methods(rows, by_name)
    sizes = sorted({s for _, s in rows})
    lines = ["| bytes |" + "".join(f" {m} |" for m in columns), "|---:|" + "---:|" * len(columns)]
    data = [" ".join(["bytes"] + columns)]
    for size in sizes:
        cells, fields = [], [str(size)]
        for m in columns:
            cell = rows.get((m, size))
            if cell is None:
                cells.append(" |")
                fields.append("-")
                continue
            v, error = cell if isinstance(cell, tuple) else (cell, None)
            cells.append(" %.3g ± %.2g |" % (v, error) if error is not None else " %.3g |" % v)
            fields.append("%.6g" % v)
        lines.append(f"| {human(size)} |" + "".join(cells))
        data.append(" ".join(fields))
    dat.write_text("\n".join(data) + "\n")
    return "\n".join(lines) + "\n\n"


def check(key, x):
    op, bound, source, what = TARGETS[key]
    if x is None:
        verdict = "not measured"
    else:
        verdict = "%.2fx (target %s %sx): " % (x, op, bound) + ("holds" if COMPARE[op](x, float(bound)) else "misses")
    return f"| {what} | {source} | {verdict} |\n"


def report(d):
    kernel = kernel_medians(d / "kernel.json")
    builds = {"x86-64": kernel, "windows-x86": kernel_medians(d / "kernel-windows-x86.json"),
              "linux-x86": kernel_medians(d / "kernel-linux-x86.json")}
    runs = {b: kernel_runs(d / f"runs-{b}.json") for b in ("windows-x86", "linux-x86")}
    call = {t: per_byte(jmh(d / f"jmh-sizes-{t}.json")) for t in (1, 8)}
    rate = {dest: {k: v for t in (1, 8) for k, v in millions(jmh(d / f"jmh-rate-{dest}-{t}.json"), t).items()}
            for dest in ("null", "file")}
    avx512bw = any(m == "avx512bw" for m, _ in kernel)

    out = "## Targets\n\n| target | source | measured |\n|---|---|---|\n"
    if kernel:
        out += check("kernel-16MiB", ratio(kernel, "shipped", "memcpy", 16 * MiB))
        if avx512bw:
            out += check("avx512bw-1MiB", ratio(kernel, "shipped", "memcpy", MiB))
            out += check("avx512-64KiB", ratio(kernel, "shipped", "memcpy", 65536))
            out += check("avx512-1MiB", ratio(kernel, "shipped", "memcpy", MiB))
        if any(m == "avx2" for m, _ in kernel):
            out += check("avx2-1MiB", ratio(kernel, "avx2", "memcpy", MiB))
    if builds["windows-x86"]:
        out += check("windows-16MiB", ratio(builds["windows-x86"], "shipped", "memcpy", 16 * MiB))
    null = rate["null"]
    if null or rate["file"]:
        out += check("rate-8-old", ratio(null, "filterImage/8", "filterImageOldTrace/8", 16))
        out += check("rate-8-1", ratio(null, "filterImage/8", "filterImage/1", 16))
        out += check("rate-1-old", ratio(null, "filterImage/1", "filterImageOldTrace/1", 16))
    for build, rows in runs.items():
        if rows:
            worst = [r for size, _, r in run_ratios(rows, "shipped", "memcpy") if size in (16 * MiB, 64 * MiB, 256 * MiB)]
            out += check(f"runs-{build}", max(worst) if worst else None)
    for threads, c in call.items():
        out += check(f"call-1MiB-{threads}", ratio(c, "filterImage", "copyOnly", MiB))
        if threads == 1 and avx512bw:
            out += check("avx512bw-call-1MiB", ratio(c, "filterImage", "copyOnly", MiB))
            out += check("avx512bw-call-64KiB", ratio(c, "filterImage", "copyOnly", 65536))
        out += check(f"call-16MiB-{threads}", ratio(c, "filterImage", "copyOnly", 16 * MiB))
        # The best plain-Java loop at each size against the call, from 64 KiB up.
        java = []
        for m, size in c:
            loops = [value(c[j, size]) for j in ("javaSliding", "javaDefinition") if (j, size) in c]
            if m == "filterImage" and size >= 65536 and loops:
                java.append(min(loops) / value(c[m, size]))
        out += check(f"java-{threads}", min(java) if java else None)
    out += "\n"

    if kernel:
        out += "## Kernel, ns per byte (Google Benchmark medians; shipped = what filterSamples picks)\n\n"
        out += grid(kernel, d / "kernel.dat")
    if builds["windows-x86"]:
        out += "## Kernel in the 32-bit Windows build under Wine, ns per byte\n\n"
        out += grid(builds["windows-x86"], d / "kernel-windows-x86.dat")
    if kernel:
        shown = [b for b, rows in builds.items() if rows]
        out += "## Kernel / memcpy at 64 KiB and 1 MiB, every variant (medians)\n\n"
        out += "| variant |" + "".join(f" {b} 64 KiB | {b} 1 MiB |" for b in shown) + "\n"
        out += "|---|" + "---:|---:|" * len(shown) + "\n"
        for m in methods(kernel):
            if m == "memcpy":
                continue
            cells = [ratio(builds[b], m, "memcpy", size) for b in shown for size in (65536, MiB)]
            out += f"| {m} |" + "".join(" |" if x is None else " %.2f |" % x for x in cells) + "\n"
        out += "\n"
    for build, rows in runs.items():
        if not rows:
            continue
        out += f"## {build} against memcpy, 1 to 256 MiB: the ratio in each of the runs\n\n"
        out += "| bytes | shipped / memcpy | avx2 / memcpy |\n|---:|---|---|\n"
        shipped, avx2 = run_ratios(rows, "shipped", "memcpy"), run_ratios(rows, "avx2", "memcpy")
        for size in sorted({s for s, _, _ in shipped}):
            listed = [", ".join("%.2f" % r for s, _, r in ratios if s == size) for ratios in (shipped, avx2)]
            out += f"| {size >> 20} MiB | {listed[0]} | {listed[1]} |\n"
        (d / f"runs-{build}.dat").write_text(
            "bytes shipped/memcpy\n" + "".join("%d %.4g\n" % (s, r) for s, _, r in shipped))
        out += "\n"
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
    (d / "summary.md").write_text(out)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: bench/report DIR")
    report(Path(sys.argv[1]))
