#!/usr/bin/env python3
"""Runs the benchmark programs of a build and prints their medians and ratios as
the Markdown tables of BENCHMARKS.md.

    bench/report.py BUILD_DIR [--repetitions N] [--min-time SECONDS] [--i386-build DIR]

Every benchmark runs N times, the repetitions of all benchmarks of a program
interleaved at random, so that a change of the machine's load touches all of
them alike; the tables show the median of the N runs, and each ratio is taken
between medians of the same run.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile


def runner(program):
    """What starts the program: itself, or qemu-i386 for a 32-bit program on a
    kernel that runs no 32-bit code."""
    try:
        subprocess.run([program, "--benchmark_list_tests"], check=True,
                       stdout=subprocess.DEVNULL)
        return []
    except OSError:
        return ["qemu-i386"]


def run(program, repetitions, min_time, only=None, start=()):
    with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as out:
        path = out.name
    try:
        subprocess.run(
            [*start, program,
             f"--benchmark_repetitions={repetitions}",
             f"--benchmark_min_time={min_time}",
             "--benchmark_enable_random_interleaving=true",
             "--benchmark_report_aggregates_only=true",
             f"--benchmark_out={path}",
             "--benchmark_out_format=json"]
            + ([f"--benchmark_filter={only}"] if only else []),
            check=True, stdout=sys.stderr)
        with open(path) as f:
            report = json.load(f)
    finally:
        os.unlink(path)
    medians = {}
    for row in report["benchmarks"]:
        if row.get("aggregate_name") == "median" or repetitions == 1:
            medians[row["run_name"]] = row
    return report["context"], medians


SCALE = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}


def micros(row, key="real_time"):
    return row[key] * SCALE[row["time_unit"]]


def per_position_micros(row):
    return row["per_position"] * 1e6


def fmt(value):
    if value >= 100:
        return f"{value:,.0f}"
    if value >= 10:
        return f"{value:.1f}"
    return f"{value:.2f}"


def process_check_table(medians):
    bare = micros(medians["BM_BareExchange/real_time"])
    parse = micros(medians["BM_ParsePackage/real_time"])
    floor = bare + parse
    rows = [("bare exchange (libcurl, new connection)", bare),
            ("plain parse of the package (tinyxml2)", parse),
            ("what cannot be avoided: exchange + parse", floor),
            ("the least call: the same libraries and log, nothing checked",
             micros(medians["BM_LeastCall/real_time"]))]
    for mode, label in (("log_off", "ProcessCheck, log off (debugOutput false)"),
                        ("log_on", "ProcessCheck, log on (debugOutput true)"),
                        ("log_unwritable", "ProcessCheck, no log (folder unusable)")):
        rows.append((label, micros(medians[f"BM_ProcessCheck/{mode}/real_time"])))
    print("| 20 positions, wall time | median µs | × exchange + parse |")
    print("|---|---:|---:|")
    for label, value in rows:
        print(f"| {label} | {fmt(value)} | {value / floor:.2f} |")
    off = micros(medians["BM_ProcessCheck/log_off/real_time"])
    on = micros(medians["BM_ProcessCheck/log_on/real_time"])
    print()
    least = micros(medians["BM_LeastCall/real_time"])
    print(f"Log on against log off: {on / off:.2f} ×. Log off against the least call: "
          f"{off / least:.2f} ×.")


# The sizes every table has; any other is the largest package the host's size
# bound accepts.
ROUND_SIZES = (1, 10, 100, 1000, 10000, 100000)


def positions_of(medians, prefix):
    """The numbers of positions of the benchmarks named prefix/<n>..., in order."""
    sizes = set()
    for name in medians:
        if name.startswith(prefix + "/"):
            sizes.add(int(name[len(prefix) + 1:].split("/")[0]))
    return sorted(sizes)


def positions_label(n):
    return f"{n:,}" if n in ROUND_SIZES else f"{n:,} (the largest accepted)"


def translation_table(medians, parse, translate, title):
    print(f"| {title}: positions | parse µs | translation µs | × parse "
          "| parse µs/position | translation µs/position |")
    print("|---:|---:|---:|---:|---:|---:|")
    for n in positions_of(medians, translate):
        p = medians.get(f"{parse}/{n}")
        t = medians.get(f"{translate}/{n}")
        if p is None or t is None:
            continue
        pt, tt = micros(p, "cpu_time"), micros(t, "cpu_time")
        print(f"| {positions_label(n)} | {fmt(pt)} | {fmt(tt)} | {tt / pt:.2f} "
              f"| {fmt(per_position_micros(p))} | {fmt(per_position_micros(t))} |")


def fixture_line(medians):
    parse = medians.get("BM_ParseFixture")
    translate = medians.get("BM_TranslateFixture")
    if parse and translate:
        p, t = micros(parse, "cpu_time"), micros(translate, "cpu_time")
        print(f"The tests' marked sale (sale_marked_agent.xml, 4 positions): parse {fmt(p)} µs, "
              f"translation {fmt(t)} µs, {t / p:.2f} × the parse.")


def marking_table(medians):
    base = micros(medians["BM_MarkedReceipt/0"], "cpu_time")
    print("| 100 marked positions, stored check results | translation µs | × none stored |")
    print("|---|---:|---:|")
    for n, label in ((0, "none"), (100, "the receipt's own 100"),
                     (10000, "10,000 (the receipt's 100 checked last)")):
        row = medians.get(f"BM_MarkedReceipt/{n}")
        if row:
            value = micros(row, "cpu_time")
            print(f"| {label} | {fmt(value)} | {value / base:.2f} |")
    store = medians.get("BM_StoreCheckResults/10000")
    if store:
        print()
        print(f"Storing 10,000 check results one after the other: "
              f"{fmt(micros(store, 'cpu_time') / 1000)} ms.")


def memory_table(medians, i386=None):
    rows = []
    for host, source in (("x86_64", medians), ("i386", i386 or {})):
        for name, label in (("v12", "format 1.2"), ("v105", "format 1.05")):
            for n in positions_of(source, f"BM_PeakMemory/{name}"):
                row = source.get(f"BM_PeakMemory/{name}/{n}/iterations:1")
                if row:
                    rows.append((f"{label}, {host}, {positions_label(n)} positions", row))
    if not rows:
        return
    print("| UTF-8, parse, request | peak MiB | bytes/position |")
    print("|---|---:|---:|")
    for label, row in rows:
        print(f"| {label} | {row['peak_mib']:,.1f} | {row['peak_bytes_per_position']:,.0f} |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build_dir")
    parser.add_argument("--repetitions", type=int, default=9)
    parser.add_argument("--min-time", type=float, default=0.5)
    parser.add_argument("--i386-build", metavar="DIR",
                        help="a linux-i386 build with the benchmarks: its peak memory "
                             "rows, what a 32-bit host needs")
    args = parser.parse_args()
    bench = os.path.join(args.build_dir, "bench")

    context, medians = run(os.path.join(bench, "bench_process_check"),
                           args.repetitions, args.min_time)
    _, more = run(os.path.join(bench, "bench_translation"), args.repetitions, args.min_time)
    medians.update(more)
    i386 = None
    if args.i386_build:
        # Each receipt in a process of its own: under qemu-i386 a receipt after
        # others in the same process showed a peak up to a tenth off, while the
        # first one of a process gives the same figure every time.
        i386 = {}
        program = os.path.join(args.i386_build, "bench", "bench_translation")
        start = runner(program)
        listed = subprocess.run([*start, program, "--benchmark_list_tests",
                                 "--benchmark_filter=BM_PeakMemory/"],
                                check=True, capture_output=True, text=True).stdout.split()
        for test in listed:
            _, row = run(program, 1, args.min_time, only=f"^{test}$", start=start)
            i386.update(row)

    print(f"{context['num_cpus']} CPUs at {context['mhz_per_cpu']} MHz, load average "
          f"{', '.join(f'{x:.2f}' for x in context.get('load_avg', []))} at the start; "
          f"medians of {args.repetitions} repetitions.")
    print()
    process_check_table(medians)
    print()
    translation_table(medians, "BM_ParsePackage", "BM_TranslateV12",
                      "format 1.2 (makeProcessCheckJSON)")
    print()
    translation_table(medians, "BM_ParsePackageV105", "BM_TranslateV105",
                      "format 1.05 (makeProcessCheckXML)")
    print()
    fixture_line(medians)
    print()
    marking_table(medians)
    print()
    memory_table(medians, i386)


if __name__ == "__main__":
    main()
