#!/usr/bin/env python3
"""splise benchmarks: expansion through the real compiler, engine micro-benchmarks, cold builds.

    python3 benches/run.py                 # everything, default sizes
    python3 benches/run.py expand growth   # some sections only
    python3 benches/run.py --help

Sections
  expand  Workloads compiled with the installed rustc (`--emit=metadata`), reading the
          compiler's `macro_expand_crate` pass from -Ztime-passes (RUSTC_BOOTSTRAP=1 is set
          for these rustc runs only) and the whole wall time. Contenders take turns in an
          order that rotates every round: splise, an identity proc macro, a read-only probe
          (takes every group apart once, reads every token, returns its input) and the
          program written out by hand. The proc macros are built both ways users meet them:
          alone with --release, and as a dependency (opt-level 0 for build-time units).
  growth  Pass-through expansion time per token at 10k, 100k and 1M tokens.
  engine  Google Benchmark micro-benchmarks of splise_expand over the C++ test host.
  cold    `cargo build` of a fresh crate depending on splise, debug and release, from an empty
          target dir, against a trivial pure-Rust proc-macro crate and one whose build script
          compiles an empty C++ file through cc.
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import workloads  # noqa: E402

BENCHES = Path(__file__).resolve().parent
ROOT = BENCHES.parent
MACROS = {
    "splise": (ROOT, "splise"),
    "identity": (BENCHES / "contenders" / "identity", "splise_identity"),
    "probe": (BENCHES / "contenders" / "probe", "splise_probe"),
    "rebuild": (BENCHES / "contenders" / "rebuild", "splise_rebuild"),
}


def run(cmd, cwd=None, env=None, check=True):
    p = subprocess.run(cmd, cwd=cwd, env=env, capture_output=True, text=True)
    if check and p.returncode != 0:
        sys.exit(f"failed: {' '.join(map(str, cmd))}\n{p.stdout}\n{p.stderr}")
    return p


def cargo_env(target):
    env = dict(os.environ, CARGO_TARGET_DIR=str(target))
    for var in ("RUSTC_WRAPPER", "RUSTFLAGS", "CARGO_BUILD_RUSTFLAGS", "RUSTC_BOOTSTRAP"):
        env.pop(var, None)
    return env


def dylib(directory, name):
    found = [p for p in Path(directory).glob(f"lib{name}*") if p.suffix in (".so", ".dylib")]
    found += list(Path(directory).glob(f"{name}*.dll"))
    if not found:
        sys.exit(f"no proc-macro library {name} in {directory}")
    return max(found, key=lambda p: p.stat().st_mtime)


def build_macros(work):
    """Each proc macro built alone with --release, and as a dependency of a user's crate."""
    libs = {}
    for key, (path, name) in MACROS.items():
        target = work / f"release-{key}"
        run(["cargo", "build", "--release", "--manifest-path", str(path / "Cargo.toml")],
            env=cargo_env(target))
        libs[("release", key)] = dylib(target / "release", name)
    user = work / "user"
    (user / "src").mkdir(parents=True, exist_ok=True)
    deps = "".join(f'{n} = {{ path = "{p}" }}\n' for p, n in MACROS.values())
    (user / "Cargo.toml").write_text(
        f'[package]\nname = "user"\nversion = "0.0.0"\nedition = "2021"\n\n'
        f"[dependencies]\n{deps}\n[workspace]\n")
    (user / "src" / "lib.rs").write_text("")
    target = work / "dep"
    run(["cargo", "build"], cwd=user, env=cargo_env(target))
    for key, (_, name) in MACROS.items():
        libs[("dep", key)] = dylib(target / "debug" / "deps", name)
    return libs


PASS = re.compile(r"time:\s+([\d.]+);.*\smacro_expand_crate\s*$", re.M)


PERF = shutil.which("perf")


def compile_once(source, lib, test, out_dir):
    """(expansion s, wall s, user-space instructions or 0) of one `rustc --emit=metadata`.

    The instruction count of the whole compile (from `perf stat`, when perf is there) is
    barely moved by other load on the machine, unlike both times."""
    counts = out_dir / "perf.txt"
    cmd = ["perf", "stat", "-x,", "-e", "instructions:u", "-o", str(counts)] if PERF else []
    cmd += ["rustc", "--edition", "2021", "--crate-type", "lib", "--crate-name", "workload",
           "--emit=metadata", "--out-dir", str(out_dir), "-Ztime-passes", "-A", "warnings"]
    if test:
        cmd.append("--test")
    if lib:
        cmd += ["--extern", f"splise={lib}"]
    cmd.append(str(source))
    env = dict(os.environ, RUSTC_BOOTSTRAP="1")
    start = time.perf_counter()
    p = run(cmd, env=env, check=False)
    wall = time.perf_counter() - start
    m = PASS.search(p.stderr)
    if p.returncode != 0 or not m:
        sys.exit(f"rustc failed on {source}:\n{p.stderr[-4000:]}")
    instructions = 0
    if PERF:
        found = re.search(r"^(\d+),[^,]*,instructions", counts.read_text(), re.M)
        instructions = int(found.group(1)) if found else 0
    return float(m.group(1)), wall, instructions


def fmt_ms(s):
    return f"{s * 1e3:9.1f}"


def spread(xs):
    m = statistics.median(xs)
    return (max(xs) - min(xs)) / m * 100 if m else 0.0


def rotate(items, r):
    r %= len(items)
    return items[r:] + items[:r]


def measure(work, name, sources, trees, test, libs, build, rounds, contenders):
    """Runs the contenders in rotating order; returns {contender: [(expand, wall), ...]}."""
    wdir = work / "wl" / name
    wdir.mkdir(parents=True, exist_ok=True)
    files = {}
    for kind, text in sources.items():
        files[kind] = wdir / f"{kind}.rs"
        files[kind].write_text(text)
    out_dir = wdir / "out"
    out_dir.mkdir(exist_ok=True)
    plan = {
        "splise": (files["splise"], libs[(build, "splise")]),
        "identity": (files["plain"], libs[(build, "identity")]),
        "probe": (files["plain"], libs[(build, "probe")]),
        "rebuild": (files["plain"], libs[(build, "rebuild")]),
        "hand": (files["hand"], None),
    }
    plan = {k: v for k, v in plan.items() if k in contenders}
    for key, (src, lib) in plan.items():  # warm the file cache; check every source builds
        compile_once(src, lib, test, out_dir)
    results = {k: [] for k in plan}
    for r in range(rounds):
        for key in rotate(list(plan), r):
            results[key].append(compile_once(*plan[key], test, out_dir))
    return results


def report(title, trees, results, ratios):
    print(f"\n### {title}  ({trees:,} trees into the macro)\n")
    print("| contender | expansion ms (median) | spread | wall ms (median) | spread "
          "| instructions, whole compile (median) | spread |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    med = {}
    for key, rs in results.items():
        cols = list(zip(*rs))
        med[key] = tuple(statistics.median(c) for c in cols)
        ins = f"{med[key][2] / 1e6:,.0f} M | {spread(cols[2]):5.1f} %" if med[key][2] else "- | -"
        print(f"| {key} | {fmt_ms(med[key][0])} | {spread(cols[0]):5.1f} % "
              f"| {fmt_ms(med[key][1])} | {spread(cols[1]):5.1f} % | {ins} |")
    for a, b, which in ratios:
        if a not in results or b not in results:
            continue
        i = {"expansion": 0, "wall": 1, "instructions": 2}[which]
        if not med[b][i]:
            continue
        per_round = [x[i] / y[i] for x, y in zip(results[a], results[b])]
        print(f"\n{which} {a}/{b}: median of ratios {statistics.median(per_round):.3f}, "
              f"ratio of medians {med[a][i] / med[b][i]:.3f}; per round "
              + " ".join(f"{x:.3f}" for x in per_round))
    return med


def section_expand(args, work, libs):
    s = args.scale
    table = [
        ("join-heavy", workloads.join_heavy(int(3000 * s)), False),
        ("pass-through", workloads.pass_through(int(300_000 * s)), False),
        ("deep nesting", workloads.deep_nesting(int(100 * s) or 1, 256), False),
        ("many small invocations", workloads.many_small(int(3000 * s)), True),
    ]
    for build in args.builds:
        print(f"\n## Expansion, proc macros built {'alone with --release' if build == 'release' else 'as a dependency (opt-level 0)'}")
        print(f"{args.rounds} rounds, contenders in rotating order; spread = (max - min) / median.")
        for name, (sources, trees), test in table:
            results = measure(work, name, sources, trees, test, libs, build, args.rounds,
                              ["splise", "identity", "probe", "rebuild", "hand"])
            report(f"{name}, {build}", trees, results,
                   [("splise", "probe", "expansion"), ("splise", "rebuild", "expansion"),
                    ("splise", "identity", "expansion"),
                    ("splise", "identity", "wall"), ("splise", "hand", "wall"),
                    ("splise", "probe", "instructions"), ("splise", "identity", "instructions")])


def section_growth(args, work, libs):
    print("\n## Growth: pass-through, splise built alone with --release")
    print("per token = expansion / trees; net = (splise - hand-written) / trees.\n")
    print("| trees | splise ms | hand ms | ns per token | net ns per token |")
    print("|---:|---:|---:|---:|---:|")
    rows = []
    for n in (10_000, 100_000, 1_000_000):
        sources, trees = workloads.pass_through(n, invocations=max(1, n // 15000))
        res = measure(work, f"growth-{n}", sources, trees, False, libs, "release",
                      args.rounds, ["splise", "hand"])
        sp = statistics.median(r[0] for r in res["splise"])
        hd = statistics.median(r[0] for r in res["hand"])
        rows.append((trees, sp / trees, (sp - hd) / trees))
        print(f"| {trees:,} | {fmt_ms(sp)} | {fmt_ms(hd)} | {sp / trees * 1e9:.0f} "
              f"| {(sp - hd) / trees * 1e9:.0f} |")
    print(f"\n1M vs 10k per token: {rows[-1][1] / rows[0][1]:.3f} (net {rows[-1][2] / rows[0][2]:.3f})")


def section_engine(args, work):
    print("\n## Engine micro-benchmarks (Google Benchmark over the C++ test host)\n")
    exe = work / "bench_engine"
    cxx = os.environ.get("CXX", "c++")
    sources = sorted(str(p) for p in (ROOT / "core").glob("*.cpp"))
    sources += [str(ROOT / "core" / "tests" / "test_host.cpp"), str(BENCHES / "bench_engine.cpp")]
    run([cxx, "-std=c++17", "-O2", "-DNDEBUG", "-I", str(ROOT / "core"), *sources,
         "-o", str(exe), "-lbenchmark", "-lpthread"])
    p = run([str(exe), "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true",
             "--benchmark_counters_tabular=true"])
    print(p.stdout)


def section_cold(args, work):
    print(f"\n## Cold build: `cargo build` of a fresh crate, empty target dir, median of {args.cold_runs}\n")
    deps = {
        "splise": ROOT,
        "c++ floor": BENCHES / "floors" / "cc_floor",
        "rust floor": BENCHES / "floors" / "rust_floor",
    }
    crates = {}
    for key, path in deps.items():
        crate = work / "cold" / key.replace(" ", "_").replace("+", "p")
        (crate / "src").mkdir(parents=True, exist_ok=True)
        dep = run(["cargo", "metadata", "--no-deps", "--format-version", "1", "--manifest-path",
                   str(path / "Cargo.toml")]).stdout
        name = re.search(r'"name":"([^"]+)"', dep).group(1)
        (crate / "Cargo.toml").write_text(
            f'[package]\nname = "user"\nversion = "0.0.0"\nedition = "2021"\n\n'
            f'[dependencies]\nsplise = {{ package = "{name}", path = "{path}" }}\n\n[workspace]\n')
        (crate / "src" / "lib.rs").write_text("splise::splise! { pub fn f() {} }\n")
        run(["cargo", "generate-lockfile", "--offline"], cwd=crate, env=cargo_env(crate / "target"))
        crates[key] = crate
    times = {(k, p): [] for k in crates for p in ("debug", "release")}
    for r in range(args.cold_runs):
        for key in rotate(list(crates), r):
            for profile in ("debug", "release"):
                target = crates[key] / "target"
                shutil.rmtree(target, ignore_errors=True)
                cmd = ["cargo", "build", "--offline"] + (["--release"] if profile == "release" else [])
                start = time.perf_counter()
                run(cmd, cwd=crates[key], env=cargo_env(target))
                times[(key, profile)].append(time.perf_counter() - start)
    print("| crate depends on | debug s (median) | spread | release s (median) | spread |")
    print("|---|---:|---:|---:|---:|")
    med = {}
    for key in crates:
        row = []
        for profile in ("debug", "release"):
            xs = times[(key, profile)]
            med[(key, profile)] = statistics.median(xs)
            row.append(f"{med[(key, profile)]:.2f} | {spread(xs):5.1f} %")
        print(f"| {key} | " + " | ".join(row) + " |")
    for profile in ("debug", "release"):
        print(f"\n{profile}: splise / c++ floor {med[('splise', profile)] / med[('c++ floor', profile)]:.2f}, "
              f"splise / rust floor {med[('splise', profile)] / med[('rust floor', profile)]:.2f}")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("sections", nargs="*", default=["expand", "growth", "engine", "cold"],
                    choices=["expand", "growth", "engine", "cold"])
    ap.add_argument("--rounds", type=int, default=5, help="rounds of the expansion workloads")
    ap.add_argument("--scale", type=float, default=1.0, help="scales the workload sizes")
    ap.add_argument("--cold-runs", type=int, default=3, help="runs of each cold build")
    ap.add_argument("--builds", nargs="+", default=["release", "dep"], choices=["release", "dep"])
    ap.add_argument("--work", type=Path, help="work directory (default: a fresh temp dir)")
    args = ap.parse_args()
    work = args.work or Path(tempfile.mkdtemp(prefix="splise-bench-"))
    work.mkdir(parents=True, exist_ok=True)
    print(f"# splise benchmarks ({run(['rustc', '-V']).stdout.strip()}, work dir {work})")
    libs = None
    if "expand" in args.sections or "growth" in args.sections:
        libs = build_macros(work)
    if "expand" in args.sections:
        section_expand(args, work, libs)
    if "growth" in args.sections:
        section_growth(args, work, libs)
    if "engine" in args.sections:
        section_engine(args, work)
    if "cold" in args.sections:
        section_cold(args, work)


if __name__ == "__main__":
    main()
