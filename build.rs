//! Compiles the C++ engine under core/ into a static archive and links it into the
//! proc macro, running the C++ compiler and archiver itself.
//!
//! The engine compiles in a fixed set of units, each a generated file in OUT_DIR that
//! includes some of the engine's files. Compiles and the archive run in OUT_DIR and
//! name their files relatively, so the archive's bytes depend neither on the job count
//! nor on the directories. Compiles take job slots from cargo's jobserver on Unix.

use std::env;
use std::fs::{self, File};
use std::io::{self, Read, Write};
use std::path::{Path, PathBuf};
use std::process::{exit, Child, Command, Stdio};
use std::sync::{Arc, Condvar, Mutex};
use std::thread;
use std::time::Duration;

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

/// Compiler caches and distributors that take the compiler as their first argument.
const WRAPPERS: &[&str] = &[
    "ccache",
    "sccache",
    "distcc",
    "icecc",
    "cachepot",
    "buildcache",
];

/// A program and the arguments before ours, the first word a wrapper when `wrapped`.
struct Tool {
    words: Vec<String>,
    wrapped: bool,
    /// The variable that named it, for messages.
    from: Option<String>,
    /// Variables it needs (MSVC's INCLUDE and LIB).
    env: Vec<(std::ffi::OsString, std::ffi::OsString)>,
}

impl Tool {
    fn new(program: &str) -> Tool {
        let words = vec![program.to_string()];
        Tool {
            words,
            wrapped: false,
            from: None,
            env: Vec::new(),
        }
    }

    /// The compiler, after the wrapper if there is one.
    fn program(&self) -> &str {
        &self.words[usize::from(self.wrapped)]
    }

    /// The command running the tool with `args` after its own, in OUT_DIR.
    fn command(&self, out: &Path, args: &[String]) -> Command {
        let mut command = Command::new(&self.words[0]);
        command.args(&self.words[1..]).args(args).current_dir(out);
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

    /// The first form of `var` that is set and not empty, with its name:
    /// `var_<target>`, the same with underscores, HOST_`var` (a proc macro builds for
    /// the host), then `var`. Every form is noted.
    fn lookup(&mut self, var: &str) -> Option<(String, String)> {
        let mut found = None;
        for name in var_forms(&self.target, var) {
            let value = self.var(&name).filter(|value| !value.is_empty());
            found = found.or_else(|| Some((name, value?)));
        }
        found
    }

    /// The tool `var` names, read as `cc` reads it: a value that is no file is words,
    /// the first a wrapper when it is a known one and a compiler follows.
    fn tool(&mut self, var: &str) -> Option<Tool> {
        let (name, value) = self.lookup(var)?;
        let mut tool = Tool::new(&value);
        tool.from = Some(name);
        if !Path::new(&value).is_file() {
            tool.words = words(&value);
            tool.wrapped =
                tool.words.len() > 1 && WRAPPERS.contains(&stem(&tool.words[0]).as_str());
        }
        Some(tool)
    }

    /// The words of the flags `var` holds, in the forms of `lookup`.
    fn flags(&mut self, var: &str) -> Vec<String> {
        self.lookup(var)
            .map(|(_, value)| words(&value))
            .unwrap_or_default()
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
        Err(env::VarError::NotUnicode(_)) => fail(&format!("{name} is not valid Unicode")),
    }
}

fn var_forms(target: &str, var: &str) -> [String; 4] {
    let underscored = target.replace(['-', '.'], "_");
    [
        format!("{var}_{target}"),
        format!("{var}_{underscored}"),
        format!("HOST_{var}"),
        var.to_string(),
    ]
}

/// A program's file name without extension, lowercased: `cc`'s key to its family.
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
    let mut env = Env {
        target: cargo_var("TARGET").unwrap_or_default(),
        read: Vec::new(),
    };

    let mut cxx = match env.tool("CXX") {
        Some(cxx) => cxx,
        None if msvc_target => msvc_tool(&mut env, "cl.exe"),
        None if env.target.ends_with("windows-gnu") => Tool::new("g++"),
        None => Tool::new("c++"),
    };
    // A compiler cache that runs rustc runs the C++ compiles too, as with `cc`.
    if let Some(wrapper) = env.var("RUSTC_WRAPPER") {
        if !cxx.wrapped && ["sccache", "cachepot", "buildcache"].contains(&stem(&wrapper).as_str())
        {
            cxx.words.insert(0, wrapper);
            cxx.wrapped = true;
        }
    }
    let name = stem(cxx.program());
    let clang_cl = name.starts_with("clang-cl");
    let gnu_name = name.contains("++") || name.contains("gcc") || name.starts_with("clang");
    let msvc = clang_cl || name == "cl" || msvc_target && !gnu_name;

    // The engine is optimised whatever the profile: cargo builds a proc macro's
    // dependencies at opt-level 0, where it would run many times slower. No debug info.
    let mut flags = if msvc {
        let crt_static = cfg("FEATURE").split(',').any(|f| f == "crt-static");
        // No /EH: C++ without exceptions. -Brepro: no time stamps in the objects.
        let crt = if crt_static { "-MT" } else { "-MD" };
        words(&format!("-nologo -std:c++17 -O2 /GR- -Brepro -W4 {crt}"))
    } else {
        words("-std=c++17 -O1 -fno-exceptions -fno-rtti -Wall -Wextra")
    };
    // clang-cl builds for its own default target; a 32-bit rustc needs 32-bit objects.
    if clang_cl {
        flags.push(format!("--target={}", env.target));
    }
    if !msvc && os != "windows" {
        flags.push("-fPIC".into());
    }
    // For a 32-bit rustc with a multilib compiler, say.
    let bits = match (arch.as_str(), cfg("POINTER_WIDTH").as_str()) {
        ("x86", _) => "-m32",
        ("x86_64", "32") => "-mx32",
        ("x86_64", _) => "-m64",
        _ => "",
    };
    if !msvc && !bits.is_empty() {
        flags.push(bits.into());
    }
    if !msvc && cfg("VENDOR") == "apple" {
        // For an x86_64 rustc on an arm64 Mac, say.
        let name = match arch.as_str() {
            "aarch64" => "arm64",
            "x86" => "i386",
            _ => env.target.split('-').next().unwrap_or_default(),
        };
        flags.extend(["-arch".into(), name.into()]);
    }
    if !msvc && cfg("VENDOR") == "apple" && os == "macos" {
        // The version rustc links for, so that the linker does not warn that the
        // engine was built for a newer macOS.
        let default = if arch == "aarch64" { "11.0" } else { "10.12" };
        let version = env
            .var("MACOSX_DEPLOYMENT_TARGET")
            .filter(|v| !v.is_empty());
        flags.push(format!(
            "-mmacosx-version-min={}",
            version.as_deref().unwrap_or(default)
        ));
    }
    flags.push(format!("-I{}", core.display()));
    flags.extend(env.flags("CPPFLAGS"));
    flags.extend(env.flags("CXXFLAGS"));
    write(&out.join("engine-flags"), &(flags.join("\n") + "\n"));

    let probes = env.var("SPLISE_PROBES").as_deref() == Some("1");
    let mut units = engine_units(&core);
    if probes {
        units.push(Unit {
            name: "probes".into(),
            files: vec!["probes/probes.cpp".into()],
        });
    }
    let object = if msvc { "obj" } else { "o" };
    for unit in &units {
        let text: String = unit
            .files
            .iter()
            .map(|f| format!("#include \"{f}\"\n"))
            .collect();
        write(&out.join(format!("{}.cpp", unit.name)), &text);
    }
    let warnings = compile(&cxx, &out, &units, |unit| {
        let (source, object) = (
            format!("{}.cpp", unit.name),
            format!("{}.{object}", unit.name),
        );
        let mut args = flags.clone();
        // /Tp: a source that clang-cl cannot mistake for a flag.
        match msvc {
            true => args.extend(["-c".into(), format!("-Fo{object}"), format!("/Tp{source}")]),
            false => args.extend(["-c".into(), "-o".into(), object, source]),
        }
        args
    });
    let objects: Vec<String> = units
        .iter()
        .map(|u| format!("{}.{object}", u.name))
        .collect();
    let library = if msvc_target {
        "splise_engine.lib"
    } else {
        "libsplise_engine.a"
    };
    archive(&mut env, msvc, &out, library, &objects);

    let mut stdout = String::from("cargo:rerun-if-changed=core\n");
    for name in &env.read {
        stdout += &format!("cargo:rerun-if-env-changed={name}\n");
    }
    // Cargo before 1.77 warns about this line, and rustc checks cfgs from 1.80 on:
    // target_abi, which cargo sets from rustc 1.78 on, tells them apart.
    if env::var_os("CARGO_CFG_TARGET_ABI").is_some() {
        stdout += "cargo:rustc-check-cfg=cfg(splise_probes)\n";
    }
    if probes {
        stdout += "cargo:rustc-cfg=splise_probes\n";
    }
    stdout += &format!("cargo:rustc-link-search=native={}\n", out.display());
    stdout += "cargo:rustc-link-lib=static=splise_engine\n";
    for line in warnings.lines() {
        stdout += &format!("cargo:warning={line}\n");
    }
    print!("{stdout}");
}

/// The engine's files, core/*.cpp, in the units of UNITS that have any.
fn engine_units(core: &Path) -> Vec<Unit> {
    let mut units: Vec<Unit> = (0..UNITS.len())
        .map(|i| Unit {
            name: format!("engine-{i}"),
            files: Vec::new(),
        })
        .collect();
    let entries = fs::read_dir(core).unwrap_or_else(|e| fail_io("core", &e));
    let mut files: Vec<String> = entries
        .filter_map(|entry| entry.ok()?.file_name().into_string().ok())
        .filter(|name| name.ends_with(".cpp"))
        .collect();
    files.sort();
    for file in files {
        let at = UNITS.iter().position(|unit| unit.contains(&file.as_str()));
        units[at.unwrap_or(0)].files.push(file);
    }
    units.retain(|unit| !unit.files.is_empty());
    units
}

/// A job slot taken from cargo's jobserver, handed back when dropped.
struct Token {
    server: Arc<Jobserver>,
    byte: u8,
}

impl Drop for Token {
    fn drop(&mut self) {
        let _ = (&self.server.write).write_all(&[self.byte]);
    }
}

/// Cargo's jobserver: a pipe whose bytes are job slots, read from one end and written
/// back to the other.
struct Jobserver {
    read: File,
    write: File,
}

/// The jobserver CARGO_MAKEFLAGS names (`--jobserver-auth=R,W` with the pipe's
/// descriptors, or `=fifo:PATH`), opened by name so that no descriptor is taken over.
/// A fifo opens for reading and writing, which never waits for another process.
#[cfg(unix)]
fn jobserver(flags: &str) -> Option<Jobserver> {
    let auth = flags
        .split_whitespace()
        .filter_map(|flag| flag.strip_prefix("--jobserver-auth="))
        .next_back()?;
    if let Some(path) = auth.strip_prefix("fifo:") {
        let read = fs::OpenOptions::new()
            .read(true)
            .write(true)
            .open(path)
            .ok()?;
        let write = read.try_clone().ok()?;
        return Some(Jobserver { read, write });
    }
    let (read, write) = auth.split_once(',')?;
    let fd = |fd: &str| fd.parse::<usize>().ok().map(|fd| format!("/dev/fd/{fd}"));
    Some(Jobserver {
        read: File::open(fd(read)?).ok()?,
        write: fs::OpenOptions::new().write(true).open(fd(write)?).ok()?,
    })
}

/// Cargo's jobserver on Windows is a semaphore, which std cannot take.
#[cfg(not(unix))]
fn jobserver(_: &str) -> Option<Jobserver> {
    None
}

/// The slots a thread has taken from the jobserver, and how many more the script wants.
#[derive(Default)]
struct Taken {
    tokens: Vec<Token>,
    wanted: bool,
    /// Set when the script needs no more: a slot taken later goes straight back.
    closed: bool,
}

/// Takes slots from `server` while the script wants them. The read blocks; the
/// script meanwhile goes on with the slots it has, so a jobserver that gives none
/// leaves the compiles one at a time.
fn take_slots(server: Jobserver, taken: Arc<(Mutex<Taken>, Condvar)>) {
    let server = Arc::new(server);
    let (lock, changed) = &*taken;
    loop {
        let mut state = lock.lock().unwrap();
        while !state.wanted && !state.closed {
            state = changed.wait(state).unwrap();
        }
        if state.closed {
            return;
        }
        drop(state);
        let mut byte = [0];
        if (&server.read).read_exact(&mut byte).is_err() {
            return;
        }
        let token = Token {
            server: server.clone(),
            byte: byte[0],
        };
        let mut state = lock.lock().unwrap();
        if !state.closed {
            state.tokens.push(token);
            state.wanted = false;
            changed.notify_all();
        }
    }
}

/// A compile that has started, on the script's own slot or on a token.
struct Running {
    unit: usize,
    child: Child,
    token: Option<Token>,
}

/// Compiles the units with the arguments `args` gives: on the script's own job slot
/// and on slots taken from the jobserver, or where none is offered, at most NUM_JOBS
/// at once. Ends the build on a failure once every compile has ended and every slot
/// is back. Returns what the compilers printed.
fn compile(cxx: &Tool, out: &Path, units: &[Unit], args: impl Fn(&Unit) -> Vec<String>) -> String {
    let makeflags = cargo_var("CARGO_MAKEFLAGS").unwrap_or_default();
    let taken = Arc::new((Mutex::new(Taken::default()), Condvar::new()));
    let server = jobserver(&makeflags);
    let has_server = server.is_some();
    if let Some(server) = server {
        let taken = taken.clone();
        thread::spawn(move || take_slots(server, taken));
    }
    // The script's own slots: its job's, or NUM_JOBS where cargo offers no jobserver.
    let mut free = match makeflags.contains("--jobserver") {
        true => 1,
        false => cargo_var("NUM_JOBS")
            .and_then(|n| n.parse().ok())
            .unwrap_or(1_usize)
            .max(1),
    };
    let (lock, changed) = &*taken;
    let mut running: Vec<Running> = Vec::new();
    let (mut next, mut failed, mut missing) = (0, None, None);
    loop {
        // Compiles that have ended give their slots back.
        let mut i = 0;
        while i < running.len() {
            match running[i].child.try_wait() {
                Ok(None) => i += 1,
                status => {
                    let done = running.swap_remove(i);
                    // A compiler that cannot be waited for counts as failed.
                    if !matches!(status, Ok(Some(status)) if status.success()) {
                        failed = failed.or(Some(done.unit));
                    }
                    if done.token.is_none() {
                        free += 1;
                    }
                }
            }
        }
        let more = next < units.len() && failed.is_none() && missing.is_none();
        if !more && running.is_empty() {
            break;
        }
        let mut state = lock.lock().unwrap();
        let token = match more {
            true if free > 0 => None,
            true if !state.tokens.is_empty() => state.tokens.pop(),
            _ => {
                state.wanted = more && has_server;
                changed.notify_all();
                // Waits for a token or, a little while, for a compile to end.
                let _ = changed
                    .wait_timeout(state, Duration::from_millis(5))
                    .unwrap();
                continue;
            }
        };
        drop(state);
        if token.is_none() {
            free -= 1;
        }
        let (stdout, stderr) = (
            output(out, &units[next], "stdout"),
            output(out, &units[next], "stderr"),
        );
        let mut command = cxx.command(out, &args(&units[next]));
        match command.stdout(stdout).stderr(stderr).spawn() {
            Ok(child) => running.push(Running {
                unit: next,
                child,
                token,
            }),
            Err(e) => missing = Some(e),
        }
        next += 1;
    }
    // Slots taken but not used go back before the script goes on or ends.
    let mut state = lock.lock().unwrap();
    state.closed = true;
    state.tokens.clear();
    changed.notify_all();
    drop(state);

    if let Some(e) = missing {
        no_compiler(cxx, &e);
    }
    // MSVC reports on stdout, after a line naming the source.
    let text = |i: usize| -> String {
        let read =
            |name| fs::read(out.join(format!("{}.{name}", units[i].name))).unwrap_or_default();
        let text = String::from_utf8_lossy(&[read("stderr"), read("stdout")].concat()).into_owned();
        let source = format!("{}.cpp", units[i].name);
        text.lines()
            .filter(|line| line.trim() != source)
            .map(|line| line.to_string() + "\n")
            .collect()
    };
    if let Some(i) = failed {
        did_not_compile(&cxx.command(out, &args(&units[i])), &units[i], &text(i));
    }
    (0..units.len()).map(text).collect()
}

/// The file that takes the compiler's `name` output (stdout or stderr) for `unit`, so
/// that no compile waits on a pipe.
fn output(out: &Path, unit: &Unit, name: &str) -> File {
    let path = out.join(format!("{}.{name}", unit.name));
    File::create(&path).unwrap_or_else(|e| fail_io(&path.display().to_string(), &e))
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
    let run = |mode: &str, zero_date: bool| {
        let mut command = ar.command(
            out,
            &[flags.clone(), words(mode), objects.to_vec()].concat(),
        );
        if zero_date {
            command.env("ZERO_AR_DATE", "1");
        }
        let output = command.output().unwrap_or_else(|e| {
            fail_io(
                &format!("the archiver {:?} could not be run", ar.words[0]),
                &e,
            )
        });
        if output.status.success() {
            return Ok(());
        }
        let text = String::from_utf8_lossy(&[output.stderr, output.stdout].concat()).into_owned();
        Err(format!("{}\n  {command:?}", text.trim_end()))
    };
    let result = match msvc {
        true => run(&format!("-nologo -out:{library}"), false),
        false => {
            run(&format!("crsD {library}"), false).or_else(|_| run(&format!("crs {library}"), true))
        }
    };
    if let Err(text) = result {
        fail(&format!("the archiver failed: {text}"));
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
    // PATH changes too often to rebuild on.
    let read = reader
        .0
        .into_inner()
        .into_iter()
        .filter(|&var| var != "PATH");
    for var in read {
        env.var(var);
    }
    match found {
        Some(found) => Tool {
            env: found.env().into_iter().cloned().collect(),
            ..Tool::new(&found.path().to_string_lossy())
        },
        None => Tool::new(name),
    }
}

#[cfg(not(target_env = "msvc"))]
fn msvc_tool(_: &mut Env, name: &str) -> Tool {
    Tool::new(name)
}

fn write(path: &Path, contents: &str) {
    fs::write(path, contents).unwrap_or_else(|e| fail_io(&path.display().to_string(), &e));
}

/// Ends the build when a unit did not compile, with the compiler's first error, once,
/// the variables its command took from the environment, and the command.
fn did_not_compile(command: &Command, unit: &Unit, text: &str) -> ! {
    let files: Vec<String> = unit.files.iter().map(|f| format!("core/{f}")).collect();
    eprintln!(
        "error: splise's C++ engine did not compile. The compiler's first error, on {}:",
        files.join(", ")
    );
    // The first line that names an error (else the first line), and the source excerpt
    // that the compiler indents below it.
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
    let mut set = Vec::new();
    for var in ["CXX", "CPPFLAGS", "CXXFLAGS"] {
        for name in var_forms(&target, var) {
            if let Some(value) = env::var_os(&name) {
                set.push(format!("  {name}={value:?}"));
            }
        }
    }
    if set.is_empty() {
        eprintln!(
            "Nothing came from the environment: CXX, CPPFLAGS and CXXFLAGS are unset, and \
             so are their forms with _<target> and HOST_."
        );
    } else {
        eprintln!("From the environment (CPPFLAGS and CXXFLAGS come after the build's own flags):");
        eprintln!("{}", set.join("\n"));
    }
    eprintln!("The command: {command:?}");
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
fn fail_io(what: &str, error: &io::Error) -> ! {
    fail(&format!("{what}: {error}"))
}

/// Ends the build with an error that is neither a compiler's nor a missing one.
fn fail(error: &str) -> ! {
    eprintln!("error: splise's C++ engine did not build: {error}");
    exit(1);
}
