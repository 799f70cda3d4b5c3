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
  cold    `cargo build --timings` of a fresh crate depending on splise, debug and release, from
          an empty target dir, against a trivial pure-Rust proc-macro crate and one whose build
          script compiles an empty C++ file through cc, interleaved over job counts
          (--cold-jobs) and over registry-like and path builds, and registry-like builds beside
          serde's derive (--cold-modes registry path graph), with the units of
          the timings report; then each compile of the engine run alone with the build script's own
          command line.
  instructions
          Instructions under the compiler's proc-macro bridge entry (callgrind), for splise,
          the floor (expands every workload to splise's program with only the bridge calls
          no implementation can avoid; checked), the probe, rebuild and identity, as ratios.
  memory  Peak rustc memory at 1M trees, splise against the floor.

    python3 benches/run.py instructions memory cold --splise /path/to/checkout
"""

import argparse
import json
import os
import re
import shlex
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
# The splise checkout that is measured (--splise), by default the one holding benches/.
SPLISE = ROOT
MACROS = {
    "splise": (ROOT, "splise"),
    "identity": (BENCHES / "contenders" / "identity", "splise_identity"),
    "probe": (BENCHES / "contenders" / "probe", "splise_probe"),
    "rebuild": (BENCHES / "contenders" / "rebuild", "splise_rebuild"),
    "floor": (BENCHES / "contenders" / "floor", "splise_floor"),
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
        "floor": (files["splise"], libs[(build, "floor")]),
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
                              ["splise", "floor", "identity", "probe", "rebuild", "hand"])
            report(f"{name}, {build}", trees, results,
                   [("splise", "floor", "expansion"), ("splise", "probe", "expansion"),
                    ("splise", "rebuild", "expansion"),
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
    sources = sorted(str(p) for p in (SPLISE / "core").glob("*.cpp"))
    sources += [str(SPLISE / "core" / "tests" / "test_host.cpp"), str(BENCHES / "bench_engine.cpp")]
    run([cxx, "-std=c++17", "-O2", "-DNDEBUG", "-I", str(SPLISE / "core"), *sources,
         "-o", str(exe), "-lbenchmark", "-lpthread"])
    p = run([str(exe), "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true",
             "--benchmark_counters_tabular=true"])
    print(p.stdout)


# Units of `cargo build --timings` shown per contender, found by crate name, target and mode.
COLD_UNITS = ["cc crate", "build script, compile", "build script, run", "proc-macro library",
              "host library"]


def timing_units(target, dep):
    """{unit: seconds} of the last `cargo build --timings` report under `target`."""
    html = (target / "cargo-timings" / "cargo-timing.html").read_text()
    found = re.search(r"const UNIT_DATA = (\[.*?\n\]);", html, re.S)
    if not found:
        sys.exit(f"no UNIT_DATA in the timings report under {target}")
    units = {}
    for unit in json.loads(found.group(1)):
        name, kind = unit["name"], unit["target"].strip()
        if unit["mode"] == "run-custom-build":
            key = "build script, run" if name == dep else None
        elif name == "cc" and not kind:
            key = "cc crate"
        elif name == dep + "-host":
            key = "host library"
        elif name == dep:
            key = "build script, compile" if "build-script" in kind else "proc-macro library"
        else:
            key = None
        if key:
            units[key] = unit["duration"]
    return units


def section_cold(args, work):
    """Cold builds of a fresh crate per contender, interleaved, with their `--timings` units.

    `registry` builds the dependency as cargo builds one from a registry, without incremental
    compilation (CARGO_INCREMENTAL=0), which is how users get splise; `path` as cargo builds a
    path dependency, incrementally in debug; `graph` as `registry`, in a crate that also derives
    serde's Serialize, so that the dependency builds beside serde, serde_derive, syn, quote and
    proc-macro2, a graph that many real crates have."""
    modes = {"registry": {"CARGO_INCREMENTAL": "0"}, "path": {}, "graph": {"CARGO_INCREMENTAL": "0"}}
    mode_notes = {
        "registry": "CARGO_INCREMENTAL=0, as a registry dependency is built",
        "path": "as cargo builds a path dependency",
        "graph": "as registry, in a crate that also derives serde's Serialize",
    }
    print(f"\n## Cold build: `cargo build --timings` of a fresh crate, empty target dir, "
          f"{args.cold_runs} rounds\n")
    print("Contenders, profiles, job counts and modes take turns in an order that rotates every "
          "round; spread = (max - min) / median. Modes: "
          + "; ".join(f"`{m}` ({mode_notes[m]})" for m in args.cold_modes) + ".\n")
    graph_deps = 'serde = { version = "1", features = ["derive"] }\n'
    # The floors hand their input back, so the source holds nothing for splise to rewrite.
    graph_src = ("splise::splise! {\n    #[derive(serde::Serialize)]\n"
                 "    pub struct Point { pub x: i32 }\n}\n")
    deps = {
        "splise": SPLISE,
        "c++ floor": BENCHES / "floors" / "cc_floor",
        "rust floor": BENCHES / "floors" / "rust_floor",
    }
    for extra in args.cold_extra or []:
        label, _, path = extra.partition("=")
        deps[label] = Path(path).resolve()
    crates, names = {}, {}
    graphs = [False] + (["graph"] if "graph" in args.cold_modes else [])
    for (key, path), graph in ((d, g) for d in deps.items() for g in graphs):
        crate = work / "cold" / (key.replace(" ", "_").replace("+", "p") + ("-graph" if graph else ""))
        (crate / "src").mkdir(parents=True, exist_ok=True)
        dep = run(["cargo", "metadata", "--no-deps", "--format-version", "1", "--manifest-path",
                   str(path / "Cargo.toml")]).stdout
        manifest = str((path / "Cargo.toml").resolve())
        names[key] = name = next(p["name"] for p in json.loads(dep)["packages"]
                                 if p["manifest_path"] == manifest)
        (crate / "Cargo.toml").write_text(
            f'[package]\nname = "user"\nversion = "0.0.0"\nedition = "2021"\n\n'
            f'[dependencies]\nsplise = {{ package = "{name}", path = "{path}" }}\n'
            + (graph_deps if graph else "") + '\n[workspace]\n')
        (crate / "src" / "lib.rs").write_text(graph_src if graph else "splise::splise! { pub fn f() {} }\n")
        run(["cargo", "generate-lockfile", "--offline"], cwd=crate, env=cargo_env(crate / "target"))
        crates[(key, graph)] = crate
    # The crate that each contender builds in each mode.
    crate_of = {(k, m): crates[(k, "graph" if m == "graph" else False)] for k in deps for m in args.cold_modes}
    crates = {k: crates[(k, False)] for k in deps}
    splises = [k for k in crates if k not in ("c++ floor", "rust floor")]
    jobs = args.cold_jobs or [None]
    configs = [(p, j, m) for m in args.cold_modes for j in jobs for p in ("debug", "release")]
    plan = [(k, c) for c in configs for k in crates]
    times = {x: [] for x in plan}
    units = {x: [] for x in plan}
    for r in range(args.cold_runs):
        for key, (profile, njobs, mode) in rotate(plan, r):
            target = crate_of[(key, mode)] / "target"
            shutil.rmtree(target, ignore_errors=True)
            cmd = ["cargo", "build", "--offline", "--timings"]
            cmd += ["--release"] if profile == "release" else []
            env = dict(cargo_env(target), **modes[mode])
            if njobs:
                env["CARGO_BUILD_JOBS"] = str(njobs)
            start = time.perf_counter()
            run(cmd, cwd=crate_of[(key, mode)], env=env)
            times[(key, (profile, njobs, mode))].append(time.perf_counter() - start)
            units[(key, (profile, njobs, mode))].append(timing_units(target, names[key]))
    for profile, njobs, mode in configs:
        c = (profile, njobs, mode)
        print(f"\n### {profile}, {f'{njobs} jobs' if njobs else 'all cores'}, {mode}\n")
        print("| unit | " + " | ".join(f"{k} s (median) | spread" for k in crates) + " |")
        print("|---|" + "---:|---:|" * len(crates))
        for unit in COLD_UNITS + ["whole build (wall)"]:
            cells = []
            for key in crates:
                if unit.startswith("whole"):
                    xs = times[(key, c)]
                else:
                    xs = [u[unit] for u in units[(key, c)] if unit in u]
                cells.append(f"{statistics.median(xs):.2f} | {spread(xs):5.1f} %" if xs else "- | -")
            print(f"| {unit} | " + " | ".join(cells) + " |")
        cf, rf = (times[(k, c)] for k in ("c++ floor", "rust floor"))
        for key in splises:
            sp = times[(key, c)]
            per_round = [a / b for a, b in zip(sp, cf)]
            print(f"\n{key} / c++ floor: ratio of medians {statistics.median(sp) / statistics.median(cf):.2f}, "
                  f"median of per-round ratios {statistics.median(per_round):.2f} (per round "
                  + " ".join(f"{x:.2f}" for x in per_round)
                  + f"); {key} / rust floor {statistics.median(sp) / statistics.median(rf):.2f}")
    print("\n### Summary: each splise / c++ floor, ratio of median wall times\n")
    print("| contender, profile | " + " | ".join(f"{f'{j} jobs' if j else 'all cores'}, {m}"
                                                for m in args.cold_modes for j in jobs) + " |")
    print("|---|" + "---:|" * (len(jobs) * len(args.cold_modes)))
    for key in splises:
        for profile in ("debug", "release"):
            cells = []
            for m in args.cold_modes:
                for j in jobs:
                    c = (profile, j, m)
                    ratio = statistics.median(times[(key, c)]) / statistics.median(times[("c++ floor", c)])
                    cells.append(f"{ratio:.2f}")
            print(f"| {key}, {profile} | " + " | ".join(cells) + " |")
    if args.file_runs:
        engine_file_times(args, work, crates["splise"])


def engine_file_times(args, work, crate):
    """Each engine file compiled alone with the command line that the build script runs,
    recorded by a wrapper given to the build as CXX."""
    cxx = shutil.which(os.environ.get("CXX", "c++"))
    if not cxx:
        sys.exit("no C++ compiler for the engine file times")
    wrapper = work / "cold" / "cxx-record"
    wrapper.write_text('#!/bin/sh\nprintf \'%s\\0\' "$@" >"$SPLISE_BENCH_ARGS/$$"\n'
                       f'exec {shlex.quote(cxx)} "$@"\n')
    wrapper.chmod(0o755)
    commands = {}
    for profile in ("debug", "release"):
        target = work / "cold" / f"flags-{profile}"
        recorded = work / "cold" / f"args-{profile}"
        for d in (target, recorded):
            shutil.rmtree(d, ignore_errors=True)
        recorded.mkdir(parents=True)
        env = dict(cargo_env(target), CXX=str(wrapper), SPLISE_BENCH_ARGS=str(recorded))
        cmd = ["cargo", "build", "--offline"] + (["--release"] if profile == "release" else [])
        run(cmd, cwd=crate, env=env)
        for f in recorded.iterdir():
            argv = [cxx] + f.read_text().split("\0")[:-1]
            if "-c" not in argv or not argv[-1].endswith(".cpp"):
                continue
            # By file name: each profile's build has a directory of its own.
            commands.setdefault(Path(argv[-1]).name, {})[profile] = argv
    if not commands:
        sys.exit("found no engine compile in the build (CXX=benches' recording wrapper)")
    def flags(argv):  # without the object and the source
        return [a for i, a in enumerate(argv or [])
                if a != "-o" and argv[i - 1] != "-o" and i != len(argv) - 1]

    same = all(flags(c.get("debug")) == flags(c.get("release")) for c in commands.values())
    runs = args.file_runs
    print(f"\n### Engine compiles, each run alone as the build script runs it, median of {runs}\n")
    example = next(iter(commands.values()))
    for profile in ("debug", "release") if not same else ("debug",):
        shown = flags(example.get(profile))
        print(f"{'both profiles' if same else profile}: `{' '.join(shown)} FILE`")
    profiles = ("debug",) if same else ("debug", "release")
    print("CPU = user + system time of the compiler, which other load on the machine moves less "
          "than the wall time.")
    label = {p: "" if same else f"{p} " for p in profiles}
    print("\n| file | " + " | ".join(f"{label[p]}wall s (median) | spread | CPU s (median) | spread"
                                    for p in profiles) + " |")
    print("|---|" + "---:|---:|---:|---:|" * len(profiles))
    obj = work / "cold" / "one-file.o"
    worst = {p: 0.0 for p in profiles}
    total = {p: 0.0 for p in profiles}
    for source in sorted(commands):
        cells = []
        for profile in profiles:
            argv = list(commands[source].get(profile) or commands[source]["debug"])
            argv[argv.index("-o") + 1] = str(obj)
            times, cpus = [], []
            for _ in range(runs):
                start = time.perf_counter()
                proc = subprocess.Popen(argv, cwd=SPLISE, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
                _, status, usage = os.wait4(proc.pid, 0)
                times.append(time.perf_counter() - start)
                cpus.append(usage.ru_utime + usage.ru_stime)
                if status != 0:
                    sys.exit(f"failed: {' '.join(argv)}")
            m = statistics.median(times)
            worst[profile] = max(worst[profile], m)
            total[profile] += m
            cells.append(f"{m:.3f} | {spread(times):4.1f} % | {statistics.median(cpus):.3f} "
                         f"| {spread(cpus):4.1f} %")
        print(f"| {source} | " + " | ".join(cells) + " |")
    for profile in profiles:
        print(f"\n{'both profiles' if same else profile}: slowest compile {worst[profile]:.3f} s, "
              f"all one after another {total[profile]:.3f} s")


# ---- instructions: callgrind under the proc-macro bridge entry ----

# The compiler's function that runs one function-like proc-macro invocation: it sets up the
# server, runs the bridge (every server-side call the macro makes) and calls the macro's
# client, so its inclusive count is the whole cost of one invocation and nothing else.
BRIDGE_ENTRY = "<rustc_expand::proc_macro::BangProcMacro as rustc_expand::base::BangProcMacro>::expand"
HYGIENE_SYMBOL = re.compile(r"/\*\s*\d+#(\d+)\s*\*/")


def real_rustc():
    """The compiler itself, not the rustup proxy, so that callgrind measures rustc."""
    exe = Path(run(["rustc", "--print", "sysroot"]).stdout.strip()) / "bin" / "rustc"
    if not exe.exists():
        sys.exit(f"no rustc at {exe}")
    return exe


def rustc_cmd(rustc, source, lib, test, *extra):
    cmd = [str(rustc), "--edition", "2021", "--crate-type", "lib", "--crate-name", "workload",
           "-A", "warnings", *extra]
    if test:
        cmd.append("--test")
    if lib:
        cmd += ["--extern", f"splise={lib}"]
    return cmd + [str(source)]


def expanded(rustc, source, lib, test, mode):
    p = run(rustc_cmd(rustc, source, lib, test, f"-Zunpretty={mode}"),
            env=dict(os.environ, RUSTC_BOOTSTRAP="1"))
    return p.stdout


def check_same_program(rustc, name, sources, test, libs, build, wdir):
    """The floor must expand the workload to exactly splise's program: the same text with
    -Zunpretty=expanded, and the same syntax contexts with -Zunpretty=expanded,hygiene
    (symbol numbers and line breaks aside, as the two libraries intern different names)."""
    for mode in ("expanded", "expanded,hygiene"):
        out = {}
        for key in ("splise", "floor"):
            text = expanded(rustc, sources["splise"], libs[(build, key)], test, mode)
            if mode != "expanded":
                text = re.sub(r"\s+", " ", HYGIENE_SYMBOL.sub(r"/* #\1 */", text))
            out[key] = text
            (wdir / f"{key}.{mode.replace(',', '-')}.txt").write_text(text)
        if out["splise"] != out["floor"]:
            sys.exit(f"FAILED: the floor expands {name} ({build}) differently from splise with "
                     f"-Zunpretty={mode}; compare {wdir}/splise.* and {wdir}/floor.*")


def callgrind_costs(files, lib):
    """(instructions under the bridge entry, their split, invocations) from callgrind's out
    files. The split is by where the instructions ran: the compiler, the proc_macro client
    library linked into the macro, the macro's own code (its Rust, and any C++ with its
    standard library), and malloc and libc; invocations are the calls into the client."""
    split = {"compiler": 0, "proc_macro client": 0, "macro's own code": 0, "malloc, libc": 0,
             "other": 0}
    total = invocations = 0
    for path in files:
        names = {"ob": {}, "fn": {}}
        ob = fn = cfn = ""
        after_call = False
        for line in path.read_text(errors="replace").splitlines():
            if line.startswith("totals:"):
                total += int(line.split()[1])
                continue
            head, eq, rest = line.partition("=")
            if eq and head in ("ob", "cob", "fn", "cfn"):
                table = names["ob" if head.endswith("ob") else "fn"]
                m = re.match(r"\((\d+)\)(?: (.*))?$", rest)
                name = rest if not m else (m.group(2) if m.group(2) is not None else table.get(m.group(1), "?"))
                if m and m.group(2) is not None:
                    table[m.group(1)] = name
                if head == "ob":
                    ob = name
                elif head == "fn":
                    fn = name
                elif head == "cfn":
                    cfn = name
                continue
            if head == "calls" and eq:
                after_call = True
                if "bridge::client::Client<" in cfn and cfn.split(">>::")[-1].startswith("run"):
                    invocations += int(rest.split()[0])
                continue
            if not line or not (line[0].isdigit() or line[0] in "+-*"):
                continue
            if after_call:  # the inclusive cost of a call, already counted in the callee
                after_call = False
                continue
            parts = line.split()
            if len(parts) < 2:
                continue
            cost = int(parts[1])
            if Path(ob).name == Path(lib).name:
                plain = fn.lstrip("<")
                key = "proc_macro client" if plain.startswith("proc_macro::") else "macro's own code"
            elif "librustc_driver" in ob or (ob in ("???", "") and "rustc_" in fn):
                key = "compiler"
            elif "libstdc++" in ob or "libgcc" in ob:
                key = "macro's own code"
            elif "libc.so" in ob or "ld-linux" in ob or ob.endswith("/bin/rustc"):
                key = "malloc, libc"  # the compiler binary holds its allocator
            else:
                key = "other"
            split[key] += cost
    return total, split, invocations


def callgrind_once(rustc, source, lib, test, out_dir, tag, invocations, check):
    """Instructions counted inclusively under the bridge entry in one compile of `source`,
    which stops after expansion (-Zunpretty=expanded). Contenders that hand back their
    input unchanged (`check` false) leave operations in the program, which the compiler
    then refuses: after the bridge entry, so it does not change what is counted."""
    for old in out_dir.glob(f"cg-{tag}.*"):
        old.unlink()
    cmd = ["valgrind", "--tool=callgrind", "--trace-children=yes", "--dump-instr=no",
           "--collect-atstart=no", f"--toggle-collect={BRIDGE_ENTRY}",
           f"--callgrind-out-file={out_dir}/cg-{tag}.%p"]
    cmd += rustc_cmd(rustc, source, lib, test, "-Zunpretty=expanded")
    p = run(cmd, env=dict(os.environ, RUSTC_BOOTSTRAP="1"), check=check)
    (out_dir / f"expanded-{tag}.txt").write_text(p.stdout)
    total, split, calls = callgrind_costs(sorted(out_dir.glob(f"cg-{tag}.*")), lib)
    if not total or calls != invocations:
        sys.exit(f"FAILED: callgrind saw {calls} invocations of {tag} ({total} instructions) "
                 f"under {BRIDGE_ENTRY} in {source}, expected {invocations}\n{p.stderr[-3000:]}")
    return total, split


def instruction_workloads(scale):
    s = scale
    calls, tests, items, trees = int(1000 * s) or 1, int(1000 * s) or 1, int(30 * s) or 1, int(100_000 * s)
    pass_src, pass_trees = workloads.pass_through(trees)
    return [
        ("join-heavy", workloads.join_heavy(calls), False, calls),
        ("many small invocations", workloads.many_small(tests), True, 4 * tests),
        ("deep nesting", workloads.deep_nesting(items, 256), False, items),
        ("pass-through", (pass_src, pass_trees), False, pass_src["splise"].count("splise::item!")),
    ]


INSTRUCTION_RATIOS = [("splise", "floor"), ("splise", "probe"), ("floor", "probe"),
                      ("rebuild", "probe"), ("splise", "rebuild"), ("identity", "probe")]


def section_instructions(args, work, libs):
    rustc = real_rustc()
    contenders = ["splise", "floor", "probe", "rebuild", "identity"]
    runs = args.cg_runs
    summary = {}
    for build in args.builds:
        what = "alone with --release" if build == "release" else "as a dependency (opt-level 0)"
        print(f"\n## Instructions under the proc-macro bridge entry, proc macros built {what}")
        print(f"callgrind, `{BRIDGE_ENTRY}` inclusive; {runs} run(s) each. Every contender "
              "gets the same input, the workload as a user writes it; the floor expands it to "
              "splise's program (checked), the others hand it back as it came.")
        for name, (sources, trees), test, invocations in instruction_workloads(args.scale):
            wdir = work / "cg" / build / name.replace(" ", "-")
            wdir.mkdir(parents=True, exist_ok=True)
            files = {"splise": wdir / "splise.rs"}
            files["splise"].write_text(sources["splise"])
            check_same_program(rustc, name, files, test, libs, build, wdir)
            results = {k: [] for k in contenders}
            for r in range(runs):
                for key in rotate(contenders, r):
                    results[key].append(callgrind_once(
                        rustc, files["splise"], libs[(build, key)], test, wdir, key, invocations,
                        key in ("splise", "floor")))
            expected = (wdir / "expanded-splise.txt").read_text()
            if (wdir / "expanded-floor.txt").read_text() != expected:
                sys.exit(f"FAILED: under callgrind the floor expanded {name} differently from splise")
            print(f"\n### {name}, {build}  ({trees:,} trees into the macro, {invocations:,} invocations)\n")
            parts = list(results["splise"][0][1])
            print("| contender | instructions (median) | spread | per invocation | "
                  + " | ".join(parts) + " |")
            print("|---|---:|---:|---:|" + "---:|" * len(parts))
            med = {}
            for key, rs in results.items():
                totals = [t for t, _ in rs]
                med[key] = statistics.median(totals)
                split = rs[0][1]
                shares = " | ".join(f"{split[c] / rs[0][0] * 100:4.1f} %" for c in split)
                print(f"| {key} | {med[key] / 1e6:,.2f} M | {spread(totals):4.2f} % "
                      f"| {med[key] / invocations / 1e3:,.1f} k | {shares} |")
            line = []
            for a, b in INSTRUCTION_RATIOS:
                ratio = med[a] / med[b]
                summary[(build, name, f"{a} / {b}")] = ratio
                line.append(f"{a}/{b} {ratio:.3f}")
            print("\n" + ", ".join(line))
    for build in args.builds:
        print(f"\n### Ratios of instructions under the bridge entry, {build}\n")
        print("| workload | " + " | ".join(f"{a} / {b}" for a, b in INSTRUCTION_RATIOS) + " |")
        print("|---|" + "---:|" * len(INSTRUCTION_RATIOS))
        for name, *_ in instruction_workloads(args.scale):
            cells = " | ".join(f"{summary[(build, name, f'{a} / {b}')]:.3f}" for a, b in INSTRUCTION_RATIOS)
            print(f"| {name} | {cells} |")


# ---- memory: peak rustc memory at 1M tokens ----

def max_rss_once(cmd, env):
    """Peak resident memory in bytes of one child process (Linux reports KiB)."""
    proc = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    if status != 0:
        sys.exit(f"failed: {' '.join(map(str, cmd))}\n{err[-4000:]}")
    return usage.ru_maxrss * 1024


def section_memory(args, work, libs):
    rustc = real_rustc()
    n = int(1_000_000 * args.scale)
    join_calls = max(1, n // workloads.join_heavy(1)[1])
    table = [("pass-through", workloads.pass_through(n, invocations=max(1, n // 15000)), False),
             ("join-heavy", workloads.join_heavy(join_calls), False)]
    print(f"\n## Peak rustc memory, about {n:,} trees into the macro, proc macros built alone "
          f"with --release\n")
    print(f"Max RSS of `rustc --emit=metadata`, median of {args.rounds} runs in rotating order; "
          "the floor and splise compile the same source, `hand` is the program without macros.\n")
    print("| workload | trees | splise MiB | spread | floor MiB | spread | hand MiB "
          "| splise / floor | splise - floor MiB |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    for name, (sources, trees), test in table:
        wdir = work / "mem" / name
        out_dir = wdir / "out"
        out_dir.mkdir(parents=True, exist_ok=True)
        files = {}
        for kind in ("splise", "hand"):
            files[kind] = wdir / f"{kind}.rs"
            files[kind].write_text(sources[kind])
        plan = {"splise": (files["splise"], libs[("release", "splise")]),
                "floor": (files["splise"], libs[("release", "floor")]),
                "hand": (files["hand"], None)}
        res = {k: [] for k in plan}
        for r in range(args.rounds):
            for key in rotate(list(plan), r):
                src, lib = plan[key]
                cmd = rustc_cmd(rustc, src, lib, test, "--emit=metadata", "--out-dir", str(out_dir))
                res[key].append(max_rss_once(cmd, dict(os.environ)))
        med = {k: statistics.median(v) for k, v in res.items()}
        mib = 1 << 20
        print(f"| {name} | {trees:,} | {med['splise'] / mib:,.1f} | {spread(res['splise']):4.1f} % "
              f"| {med['floor'] / mib:,.1f} | {spread(res['floor']):4.1f} % | {med['hand'] / mib:,.1f} "
              f"| {med['splise'] / med['floor']:.3f} | {(med['splise'] - med['floor']) / mib:+,.1f} |")


def main():
    global SPLISE
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sections = ["expand", "growth", "engine", "cold", "instructions", "memory"]
    ap.add_argument("sections", nargs="*", default=sections, choices=sections)
    ap.add_argument("--rounds", type=int, default=5, help="rounds of the expansion and memory workloads")
    ap.add_argument("--scale", type=float, default=1.0, help="scales the workload sizes")
    ap.add_argument("--cold-runs", type=int, default=5, help="rounds of the cold builds")
    ap.add_argument("--cold-jobs", type=int, nargs="+",
                    help="CARGO_BUILD_JOBS values for the cold builds (default: cargo's, all cores)")
    ap.add_argument("--cold-extra", action="append", metavar="LABEL=PATH",
                    help="another splise checkout to build cold beside the others (repeatable)")
    ap.add_argument("--cold-modes", nargs="+", default=["registry", "path"],
                    choices=["registry", "path", "graph"],
                    help="how cargo builds the dependency, and whether beside serde's derive (graph)")
    ap.add_argument("--file-runs", type=int, default=5,
                    help="runs of each engine file's compile (0: skip them)")
    ap.add_argument("--cg-runs", type=int, default=1,
                    help="callgrind runs of each contender (instruction counts barely move)")
    ap.add_argument("--builds", nargs="+", default=["release", "dep"], choices=["release", "dep"])
    ap.add_argument("--splise", type=Path, help="the splise checkout to measure (default: this one)")
    ap.add_argument("--work", type=Path, help="work directory (default: a fresh temp dir)")
    args = ap.parse_args()
    if args.splise:
        SPLISE = args.splise.resolve()
        if not (SPLISE / "Cargo.toml").exists():
            sys.exit(f"no Cargo.toml in {SPLISE}")
        MACROS["splise"] = (SPLISE, "splise")
    work = args.work or Path(tempfile.mkdtemp(prefix="splise-bench-"))
    work.mkdir(parents=True, exist_ok=True)
    head = run(["git", "-C", str(SPLISE), "log", "-1", "--format=%h %s"], check=False).stdout.strip()
    print(f"# splise benchmarks ({run(['rustc', '-V']).stdout.strip()}, splise {SPLISE} at "
          f"{head or '?'}, work dir {work})")
    if "instructions" in args.sections and not shutil.which("valgrind"):
        sys.exit("the instructions section needs valgrind (Debian: apt-get install valgrind)")
    libs = None
    if {"expand", "growth", "instructions", "memory"} & set(args.sections):
        libs = build_macros(work)
    if "instructions" in args.sections:
        section_instructions(args, work, libs)
    if "memory" in args.sections:
        section_memory(args, work, libs)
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
