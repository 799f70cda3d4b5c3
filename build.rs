//! Compiles the C++ engine under core/ into a static archive linked into the proc macro,
//! running the C++ compiler and archiver itself. The engine compiles in fixed units,
//! each a generated file in OUT_DIR that includes some of core/*.cpp. Compiles and the
//! archive run in OUT_DIR and name their files relatively, so the archive's bytes depend
//! neither on the job count nor on the directories. On Unix the compiles take their job
//! slots from cargo's jobserver.

use std::env;
use std::ffi::OsString;
use std::fmt::Display;
use std::fs::{self, File};
use std::io::{self, Read, Write};
use std::path::{Path, PathBuf};
use std::process::{exit, Command, Stdio};
use std::sync::{Arc, Condvar, Mutex};
use std::thread;

/// The units, balanced by compile time so that two jobs compile them in three even
/// rounds. A file of core/ named in none joins the first unit.
const UNITS: &[&[&str]] = &[
    &["join.cpp", "unicode_case.cpp", "buffer.cpp"],
    &["expand.cpp", "entry.cpp", "memory.cpp"],
    &["segment.cpp", "operation.cpp"],
    &["host.cpp", "unicode.cpp", "literal.cpp"],
    &["attr.cpp", "macro_call.cpp", "unicode_quote.cpp"],
    &["attr_value.cpp", "error.cpp"],
];

/// A program and the words passed before ours.
struct Tool {
    words: Vec<String>,
    /// The variable that named it, for messages.
    from: Option<String>,
    /// Variables it needs (MSVC's INCLUDE and LIB).
    env: Vec<(OsString, OsString)>,
}

impl Tool {
    fn new(program: &str) -> Tool {
        let words = vec![program.to_string()];
        let (from, env) = (None, Vec::new());
        Tool { words, from, env }
    }

    /// Whether the first word is a compiler cache or distributor, which takes the
    /// compiler as its first argument.
    fn wrapped(&self) -> bool {
        let wrapper = matches!(
            stem(&self.words[0]).as_str(),
            "ccache" | "sccache" | "distcc" | "icecc" | "cachepot" | "buildcache"
        );
        wrapper && self.words.len() > 1
    }

    /// The command running the tool in OUT_DIR, its own words given.
    fn command(&self, out: &Path) -> Command {
        let mut command = Command::new(&self.words[0]);
        command.args(&self.words[1..]).current_dir(out);
        command.envs(self.env.iter().cloned()).stdin(Stdio::null());
        command
    }
}

/// The environment the script reads, noting every variable for cargo.
struct Env {
    target: String,
    read: Vec<String>,
}

impl Env {
    fn var(&mut self, name: &str) -> Option<String> {
        if !self.read.iter().any(|read| read == name) {
            self.read.push(name.to_string());
        }
        cargo_var(name)
    }

    /// The first form of `var` (see `var_forms`) that is set and not empty, with its
    /// name. Every form is noted.
    fn lookup(&mut self, var: &str) -> Option<(String, String)> {
        let mut found = None;
        for name in var_forms(&self.target, var) {
            let value = self.var(&name).filter(|value| !value.is_empty());
            found = found.or_else(|| Some((name, value?)));
        }
        found
    }

    /// The tool `var` names, read as `cc` reads it: a value that is a file is the
    /// program, any other is words, the first maybe a wrapper.
    fn tool(&mut self, var: &str) -> Option<Tool> {
        let (name, value) = self.lookup(var)?;
        let mut tool = Tool::new(&value);
        if !Path::new(&value).is_file() {
            tool.words = words(&value);
        }
        tool.from = Some(name);
        Some(tool)
    }

    fn flags(&mut self, var: &str) -> Vec<String> {
        let value = self.lookup(var).map(|(_, value)| value);
        words(&value.unwrap_or_default())
    }
}

fn words(text: &str) -> Vec<String> {
    text.split_whitespace().map(String::from).collect()
}

/// The variable `name` as cargo sets it; one that is not Unicode ends the build, as no
/// compiler, flag or path can be passed on from it intact.
fn cargo_var(name: &str) -> Option<String> {
    match env::var(name) {
        Ok(value) => Some(value),
        Err(env::VarError::NotPresent) => None,
        Err(env::VarError::NotUnicode(_)) => fail(format!("{name} is not valid Unicode")),
    }
}

/// `var_<target>`, the same with underscores, HOST_`var` (a proc macro builds for the
/// host), then `var`.
fn var_forms(target: &str, var: &str) -> [String; 4] {
    let (exact, underscored) = (format!("{var}_{target}"), target.replace(['-', '.'], "_"));
    let underscored = format!("{var}_{underscored}");
    [exact, underscored, format!("HOST_{var}"), var.to_string()]
}

/// A program's file name without `.exe`, lowercased: `cc`'s key to its family.
fn stem(program: &str) -> String {
    let name = program.rsplit(['/', '\\']).next().unwrap_or(program);
    name.strip_suffix(".exe")
        .unwrap_or(name)
        .to_ascii_lowercase()
}

/// One compile: a generated source in OUT_DIR and the engine files it includes.
struct Unit {
    name: String,
    files: Vec<String>,
}

fn main() {
    let out = PathBuf::from(cargo_var("OUT_DIR").unwrap_or_default());
    let core = PathBuf::from(cargo_var("CARGO_MANIFEST_DIR").unwrap_or_default()).join("core");
    let cfg = |name: &str| cargo_var(&format!("CARGO_CFG_TARGET_{name}")).unwrap_or_default();
    let (arch, os, msvc_target) = (cfg("ARCH"), cfg("OS"), cfg("ENV") == "msvc");
    let (target, read) = (cargo_var("TARGET").unwrap_or_default(), Vec::new());
    let mut env = Env { target, read };
    let target = env.target.clone();

    let mut cxx = match env.tool("CXX") {
        Some(cxx) => cxx,
        None if msvc_target => msvc_tool(&mut env, "cl.exe"),
        None if target.ends_with("windows-gnu") => Tool::new("g++"),
        None => Tool::new("c++"),
    };
    // A compiler cache that runs rustc runs the C++ compiles too, as with `cc`.
    let rustc_wrapper = env.var("RUSTC_WRAPPER").unwrap_or_default();
    let cache = ["sccache", "cachepot", "buildcache"].contains(&stem(&rustc_wrapper).as_str());
    if cache && !cxx.wrapped() {
        cxx.words.insert(0, rustc_wrapper);
    }
    let name = stem(&cxx.words[usize::from(cxx.wrapped())]);
    let clang_cl = name.starts_with("clang-cl");
    let gnu_name = name.contains("++") || name.contains("gcc") || name.starts_with("clang");
    let msvc = clang_cl || name == "cl" || msvc_target && !gnu_name;

    // The engine is optimised whatever the profile: cargo builds a proc macro's
    // dependencies at opt-level 0, where it would run many times slower. No debug
    // info. MSVC: no /EH, for C++ without exceptions; -Brepro: no time stamps.
    let mut flags = words(match msvc {
        true => "-nologo -std:c++17 -O2 /GR- -Brepro -W4",
        false => "-std=c++17 -O1 -fno-exceptions -fno-rtti -Wall -Wextra",
    });
    let crt_static = cfg("FEATURE").split(',').any(|f| f == "crt-static");
    let gnu = !msvc;
    let (apple, x32) = (cfg("VENDOR") == "apple", cfg("POINTER_WIDTH") == "32");
    let apple_arch = match arch.as_str() {
        "aarch64" => "arm64",
        "x86" => "i386",
        _ => target.split('-').next().unwrap_or_default(),
    };
    // clang-cl builds for its own default target, and a compiler without -m32 for its
    // own width: a 32-bit rustc needs 32-bit objects. -arch: for an x86_64 rustc on an
    // arm64 Mac, say.
    let target_flag = format!("--target={target}");
    let chosen = [
        (msvc && crt_static, "-MT"),
        (msvc && !crt_static, "-MD"),
        (clang_cl, target_flag.as_str()),
        (gnu && os != "windows", "-fPIC"),
        (gnu && arch == "x86", "-m32"),
        (gnu && arch == "x86_64" && x32, "-mx32"),
        (gnu && arch == "x86_64" && !x32, "-m64"),
        (gnu && apple, "-arch"),
        (gnu && apple, apple_arch),
    ];
    let chosen = chosen.iter().filter(|(on, _)| *on);
    flags.extend(chosen.map(|(_, flag)| flag.to_string()));
    if gnu && apple && os == "macos" {
        // The version rustc links for, so that the linker does not warn that the
        // engine was built for a newer macOS.
        let default = if arch == "aarch64" { "11.0" } else { "10.12" };
        let version = env.var("MACOSX_DEPLOYMENT_TARGET").unwrap_or_default();
        let version = if version.is_empty() {
            default
        } else {
            &version
        };
        flags.push(format!("-mmacosx-version-min={version}"));
    }
    flags.push(format!("-I{}", core.display()));
    flags.extend(env.flags("CPPFLAGS"));
    flags.extend(env.flags("CXXFLAGS"));
    write(&out.join("engine-flags"), flags.join("\n") + "\n");

    let probes = env.var("SPLISE_PROBES").as_deref() == Some("1");
    let mut units = engine_units(&core);
    if probes {
        let (name, files) = ("probes".into(), vec!["probes/probes.cpp".into()]);
        units.push(Unit { name, files });
    }
    for unit in &units {
        let includes = unit.files.iter().map(|f| format!("#include \"{f}\"\n"));
        write(&out.join(format!("{}.cpp", unit.name)), includes.collect());
    }
    let ext = if msvc { "obj" } else { "o" };
    let objects: Vec<String> = units.iter().map(|u| format!("{}.{ext}", u.name)).collect();
    let (state, ended, out_dir) = (Mutex::default(), Condvar::new(), out.clone());
    let compiles = Compiles {
        cxx,
        out: out_dir,
        flags,
        msvc,
        units,
        state,
        ended,
    };
    let warnings = compile(Arc::new(compiles));
    let library = if msvc_target {
        "splise_engine.lib"
    } else {
        "libsplise_engine.a"
    };
    archive(&mut env, msvc, &out, library, &objects);

    println!("cargo:rerun-if-changed=core");
    for name in &env.read {
        println!("cargo:rerun-if-env-changed={name}");
    }
    // Cargo before 1.77 warns about this line, and rustc checks cfgs from 1.80 on:
    // target_abi, which cargo sets from rustc 1.78 on, tells them apart.
    if env::var_os("CARGO_CFG_TARGET_ABI").is_some() {
        println!("cargo:rustc-check-cfg=cfg(splise_probes)");
    }
    if probes {
        println!("cargo:rustc-cfg=splise_probes");
    }
    println!("cargo:rustc-link-search=native={}", out.display());
    println!("cargo:rustc-link-lib=static=splise_engine");
    for line in warnings.lines() {
        println!("cargo:warning={line}");
    }
}

/// The engine's files, core/*.cpp, in the units of UNITS that have any.
fn engine_units(core: &Path) -> Vec<Unit> {
    let entries = fs::read_dir(core).unwrap_or_else(|e| fail_io("core", e));
    let names = entries.filter_map(|entry| entry.ok()?.file_name().into_string().ok());
    let mut files: Vec<String> = names.filter(|name| name.ends_with(".cpp")).collect();
    files.sort();
    let mut units: Vec<Vec<String>> = vec![Vec::new(); UNITS.len()];
    for file in files {
        let at = UNITS.iter().position(|unit| unit.contains(&file.as_str()));
        units[at.unwrap_or(0)].push(file);
    }
    let units = units.into_iter().enumerate();
    let units = units.filter(|(_, files)| !files.is_empty());
    let units = units.map(|(i, files)| (format!("engine-{i}"), files));
    units.map(|(name, files)| Unit { name, files }).collect()
}

/// The engine's compiles, shared by the threads that run them.
struct Compiles {
    cxx: Tool,
    out: PathBuf,
    flags: Vec<String>,
    msvc: bool,
    units: Vec<Unit>,
    state: Mutex<State>,
    /// Notified when a thread stops compiling.
    ended: Condvar,
}

#[derive(Default)]
struct State {
    /// The next unit to compile.
    next: usize,
    /// The threads compiling, each on a job slot.
    running: usize,
    /// The first unit that failed, with the error if its compiler could not be run.
    failed: Option<(usize, Option<io::Error>)>,
}

/// A job slot taken from the jobserver: the byte read, written back when dropped.
struct Token<'a>(&'a File, u8);

impl Drop for Token<'_> {
    fn drop(&mut self) {
        let _ = self.0.write_all(&[self.1]);
    }
}

/// Compiles the units on the script's own job slot and on one thread for each further
/// slot: a token from cargo's jobserver, or where cargo offers none, NUM_JOBS in all.
/// Ends the build on a failure once every compile has ended and its slot is back.
/// Returns what the compilers printed.
fn compile(compiles: Arc<Compiles>) -> String {
    let makeflags = cargo_var("CARGO_MAKEFLAGS").unwrap_or_default();
    let server = jobserver(&makeflags).map(Arc::new);
    // A jobserver offered but not usable leaves the script its own slot only.
    let offered = cfg!(unix) && makeflags.contains("--jobserver");
    let num_jobs: Option<usize> = cargo_var("NUM_JOBS").and_then(|n| n.parse().ok());
    let own_slots = if offered { 1 } else { num_jobs.unwrap_or(1) };
    for slot in 1..compiles.units.len() {
        let (compiles, server) = (compiles.clone(), server.clone());
        match server {
            // The read waits for a free slot. A thread still waiting when the script
            // ends holds none; one whose read fails leaves its units to the others.
            Some(server) => thread::spawn(move || {
                let (mut read, mut byte) = (&server.0, [0]);
                if read.read_exact(&mut byte).is_ok() {
                    compiles.work(Some(Token(&server.1, byte[0])));
                }
            }),
            None if slot < own_slots => thread::spawn(move || compiles.work(None)),
            None => break,
        };
    }
    compiles.work(None);
    let state = compiles.state.lock().unwrap();
    let mut state = compiles.ended.wait_while(state, |s| s.running > 0).unwrap();
    let failed = state.failed.take();
    // Unlocked before the script goes on, so that a token read from now on goes back.
    drop(state);
    match failed {
        Some((_, Some(e))) => no_compiler(&compiles.cxx, &e),
        Some((i, None)) => did_not_compile(&compiles, i),
        None => (0..compiles.units.len())
            .map(|i| compiles.output(i))
            .collect(),
    }
}

impl Compiles {
    /// Compiles units off the queue until none is left or one has failed. `token`, the
    /// slot it ran on, goes back before the thread stops counting as running, so that
    /// the script goes on only once every slot is back.
    fn work(&self, token: Option<Token>) {
        let mut state = self.state.lock().unwrap();
        state.running += 1;
        while state.next < self.units.len() && state.failed.is_none() {
            let i = state.next;
            state.next += 1;
            drop(state);
            // The compiler's output goes to files: no compile waits on a pipe.
            let create = |stream| {
                let path = self.out.join(format!("{}.{stream}", self.units[i].name));
                File::create(&path).unwrap_or_else(|e| fail_io(path.display(), e))
            };
            let mut command = self.command(i);
            command.stdout(create("stdout")).stderr(create("stderr"));
            let status = command.status();
            state = self.state.lock().unwrap();
            if !matches!(status, Ok(status) if status.success()) {
                state.failed.get_or_insert((i, status.err()));
            }
        }
        drop(token);
        state.running -= 1;
        self.ended.notify_all();
    }

    /// The command compiling unit `i`, naming its files relatively.
    fn command(&self, i: usize) -> Command {
        let name = &self.units[i].name;
        let mut command = self.cxx.command(&self.out);
        command.args(&self.flags).arg("-c");
        // /Tp: a source that clang-cl cannot mistake for a flag.
        match self.msvc {
            true => command.args([format!("-Fo{name}.obj"), format!("/Tp{name}.cpp")]),
            false => command.args(["-o".into(), format!("{name}.o"), format!("{name}.cpp")]),
        };
        command
    }

    /// What unit `i`'s compiler printed, but for the line naming the source that MSVC
    /// prints on stdout before its diagnostics.
    fn output(&self, i: usize) -> String {
        let name = &self.units[i].name;
        let read = |stream| fs::read(self.out.join(format!("{name}.{stream}"))).unwrap_or_default();
        let text = String::from_utf8_lossy(&[read("stderr"), read("stdout")].concat()).into_owned();
        let source = format!("{name}.cpp");
        let lines = text.lines().filter(|line| line.trim() != source);
        lines.map(|line| format!("{line}\n")).collect()
    }
}

/// The ends to read and to write job slots of the jobserver CARGO_MAKEFLAGS names:
/// `--jobserver-auth=R,W`, a pipe's descriptors, opened by name so that none is taken
/// over, or `=fifo:PATH`, opened for reading and writing, which never waits for
/// another process.
#[cfg(unix)]
fn jobserver(makeflags: &str) -> Option<(File, File)> {
    let mut flags = makeflags.split_whitespace().rev();
    let auth = flags.find_map(|flag| flag.strip_prefix("--jobserver-auth="))?;
    let open = |path: &str, read, write| fs::OpenOptions::new().read(read).write(write).open(path);
    let (read, write) = match auth.strip_prefix("fifo:") {
        Some(fifo) => (open(fifo, true, true), open(fifo, true, true)),
        None => {
            let (read, write) = auth.split_once(',')?;
            let read = open(&format!("/dev/fd/{read}"), true, false);
            (read, open(&format!("/dev/fd/{write}"), false, true))
        }
    };
    Some((read.ok()?, write.ok()?))
}

/// Cargo's jobserver on Windows is a semaphore, which std cannot take.
#[cfg(not(unix))]
fn jobserver(_: &str) -> Option<(File, File)> {
    None
}

/// Writes the archive of `objects`, in their order, without time stamps: with D, or
/// where the archiver refuses D, with ZERO_AR_DATE as Apple's `ar` needs.
fn archive(env: &mut Env, msvc: bool, out: &Path, library: &str, objects: &[String]) {
    let ar = match env.tool("AR") {
        Some(ar) => ar,
        None if msvc => msvc_tool(env, "lib.exe"),
        None => Tool::new("ar"),
    };
    let flags = env.flags("ARFLAGS");
    let _ = fs::remove_file(out.join(library));
    let run = |mode: String, zero_date: bool| {
        let mut command = ar.command(out);
        command.args(&flags).args(words(&mode)).args(objects);
        if zero_date {
            command.env("ZERO_AR_DATE", "1");
        }
        let what = || format!("the archiver {:?} could not be run", ar.words[0]);
        let output = command.output().unwrap_or_else(|e| fail_io(what(), e));
        let text = String::from_utf8_lossy(&[output.stderr, output.stdout].concat()).into_owned();
        match output.status.success() {
            true => Ok(()),
            false => Err(format!("{}\n  {command:?}", text.trim_end())),
        }
    };
    let result = match msvc {
        true => run(format!("-nologo -out:{library}"), false),
        false => {
            run(format!("crsD {library}"), false).or_else(|_| run(format!("crs {library}"), true))
        }
    };
    if let Err(text) = result {
        fail(format!("the archiver failed: {text}"));
    }
}

/// MSVC's `name` where Visual Studio has it, else `name` through PATH.
#[cfg(target_env = "msvc")]
fn msvc_tool(env: &mut Env, name: &str) -> Tool {
    use find_msvc_tools::{Env as Value, EnvGetter};
    use std::cell::RefCell;
    /// Reads the environment for find-msvc-tools, noting the names.
    struct Reader(RefCell<Vec<&'static str>>);
    impl EnvGetter for Reader {
        fn get_env(&self, name: &'static str) -> Option<Value> {
            self.0.borrow_mut().push(name);
            env::var_os(name).map(Value::Owned)
        }
    }
    let reader = Reader(RefCell::new(Vec::new()));
    let arch = env.target.split('-').next().unwrap_or_default().to_string();
    let found = find_msvc_tools::find_tool_with_env(&arch, name, &reader);
    let read = reader.0.into_inner();
    // PATH changes too often to rebuild on.
    for var in read.into_iter().filter(|&var| var != "PATH") {
        env.var(var);
    }
    let Some(found) = found else {
        return Tool::new(name);
    };
    let mut tool = Tool::new(&found.path().to_string_lossy());
    tool.env = found.env().into_iter().cloned().collect();
    tool
}

#[cfg(not(target_env = "msvc"))]
fn msvc_tool(_: &mut Env, name: &str) -> Tool {
    Tool::new(name)
}

fn write(path: &Path, contents: String) {
    fs::write(path, contents).unwrap_or_else(|e| fail_io(path.display(), e));
}

/// Ends the build when a unit did not compile, with the compiler's first error, once,
/// the variables its command took from the environment, and the command.
fn did_not_compile(compiles: &Compiles, i: usize) -> ! {
    let unit = &compiles.units[i];
    let files: Vec<String> = unit.files.iter().map(|f| format!("core/{f}")).collect();
    let on = files.join(", ");
    eprintln!("error: splise's C++ engine did not compile. The compiler's first error, on {on}:");
    // The first line that names an error (else the first line), and the source excerpt
    // that the compiler indents below it.
    let text = compiles.output(i);
    let mut lines = text.lines();
    let first = match text.contains("error") {
        true => lines.find(|line| line.contains("error")),
        false => lines.next(),
    };
    eprintln!("  {}", first.unwrap_or("(it printed nothing)"));
    for line in lines.take_while(|line| line.starts_with(' ')) {
        eprintln!("  {line}");
    }
    let target = cargo_var("TARGET").unwrap_or_default();
    let names = ["CXX", "CPPFLAGS", "CXXFLAGS"].map(|var| var_forms(&target, var));
    let value = |name: &String| Some(format!("  {name}={:?}", env::var_os(name)?));
    let set: Vec<String> = names.iter().flatten().filter_map(value).collect();
    if set.is_empty() {
        eprintln!(
            "Nothing came from the environment: CXX, CPPFLAGS and CXXFLAGS are unset, and \
             so are their forms with _<target> and HOST_."
        );
    } else {
        eprintln!("From the environment (CPPFLAGS and CXXFLAGS come after the build's own flags):");
        eprintln!("{}", set.join("\n"));
    }
    eprintln!("The command: {:?}", compiles.command(i));
    exit(1);
}

/// Ends the build with one message saying how to get a C++ compiler.
fn no_compiler(cxx: &Tool, error: &io::Error) -> ! {
    let from = cxx.from.as_ref().map(|var| format!(" (from {var})"));
    eprintln!(
        "\
error: splise needs a C++17 compiler to build its engine, and none could be run.
  Tried `{}`{}: {error}.

The compiler is the one CXX names when it is set (also CXX_<target> or HOST_CXX),
otherwise `c++`, with no fallback; on Windows, Visual Studio's `cl.exe` for MSVC
targets and `g++` for GNU ones. To choose one, set CXX, for example
`CXX=g++ cargo build` or `CXX=clang++ cargo build`.

To install one:
  Debian, Ubuntu:  apt-get install g++   (or clang, then CXX=clang++)
  Fedora:          dnf install gcc-c++
  macOS:           xcode-select --install
  Windows:         Visual Studio Build Tools with the \"Desktop development with C++\"
                   workload, or MSYS2's mingw-w64 g++ (pacman -S mingw-w64-ucrt-x86_64-gcc)",
        cxx.words[0],
        from.unwrap_or_default()
    );
    exit(1);
}

/// Ends the build on an I/O error about `what`.
fn fail_io(what: impl Display, error: io::Error) -> ! {
    fail(format!("{what}: {error}"))
}

/// Ends the build with an error that is neither a compiler's nor a missing one.
fn fail(error: String) -> ! {
    eprintln!("error: splise's C++ engine did not build: {error}");
    exit(1);
}
