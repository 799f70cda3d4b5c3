//! Compiles the C++ engine under core/ and links it into the proc-macro library.
//!
//! cc picks the compiler, the archiver and their flags for the target; this
//! script runs the compiles itself, as many at once as cargo grants jobs (cc runs
//! them in parallel only with its `parallel` feature, which brings dependencies of
//! its own); with fewer jobs than files, it compiles them in as many groups as
//! there are jobs. Every user pays for this script's own compile at opt-level 0
//! on every cold build, so it is plain code: no threads, few closures, no
//! iterator chains, and one list of jobs.

use std::ffi::{OsStr, OsString};
use std::path::{Path, PathBuf};
use std::process::{self, Child, Command, Stdio};
use std::time::Duration;
use std::{env, fs, thread};

/// One compile: an engine file, or several compiled as one (see `in_groups`).
struct Job {
    source: PathBuf,
    /// The engine files it compiles, for messages.
    files: String,
    object: PathBuf,
    size: u64,
    child: Option<Child>,
}

fn main() {
    let mut engine = cc::Build::new();
    engine
        .cpp(true)
        .std("c++17")
        .include("core")
        // Debug info for the engine doubles its compile time and serves no user.
        .debug(false)
        .warnings(true)
        .extra_warnings(true)
        // The engine uses no C++ library, so none is linked.
        .cpp_link_stdlib(None)
        // Quiet until the engine has compiled: cargo shows a failed script's whole
        // output, and cc prints every variable it reads.
        .cargo_metadata(false)
        .cargo_warnings(false);
    let msvc = compiler(&engine).is_like_msvc();
    engine.opt_level_str(&engine_opt_level(msvc));
    // C++17 as a language only: no exceptions (MSVC has them only with an /EH
    // flag) and no RTTI.
    if msvc {
        engine.flag("/GR-");
    } else {
        engine.flag("-fno-exceptions").flag("-fno-rtti");
    }
    let compiler = compiler(&engine);

    let out = PathBuf::from(env::var_os("OUT_DIR").expect("cargo sets OUT_DIR"));
    let mut jobs = Vec::new();
    for entry in fs::read_dir("core").expect("the engine's sources are in core/") {
        let source = entry.expect("core/ can be listed").path();
        if source.extension() == Some(OsStr::new("cpp")) {
            let name = source.file_name().expect("a file");
            jobs.push(Job {
                files: source.to_string_lossy().into_owned(),
                object: out.join(name).with_extension("o"),
                size: match source.metadata() {
                    Ok(metadata) => metadata.len(),
                    Err(_) => 0,
                },
                source,
                child: None,
            });
        }
    }
    // Largest first, so that the longest compiles start first.
    for i in 0..jobs.len() {
        let mut largest = i;
        for j in i..jobs.len() {
            if jobs[j].size > jobs[largest].size {
                largest = j;
            }
        }
        jobs.swap(i, largest);
    }

    // At most as many compilers at once as cargo grants jobs, in the order of the
    // list. Each writes to files of its own (.stdout and .stderr beside its
    // object), so none waits on a pipe.
    let limit = job_limit();
    if limit < jobs.len() {
        jobs = in_groups(jobs, limit, &out);
    }
    let (mut next, mut running, mut failed) = (0, 0, None);
    loop {
        // After a failure no further file starts.
        if next < jobs.len() && failed.is_none() && running < limit {
            jobs[next].child = Some(start(&compiler, msvc, &jobs[next]));
            next += 1;
            running += 1;
            continue;
        }
        if running == 0 {
            break;
        }
        // Whichever compile ends first frees its job for the next file.
        let mut ended = false;
        for (i, job) in jobs.iter_mut().enumerate() {
            let status = match &mut job.child {
                Some(child) => child.try_wait(),
                None => continue,
            };
            match status {
                Ok(None) => {}
                Ok(Some(status)) => {
                    job.child = None;
                    running -= 1;
                    ended = true;
                    if !status.success() && failed.is_none() {
                        failed = Some(i);
                    }
                }
                Err(e) => fail(&format!("a compiler was lost: {e}")),
            }
        }
        if !ended {
            thread::sleep(Duration::from_millis(2));
        }
    }
    if let Some(i) = failed {
        did_not_compile(&command(&compiler, msvc, &jobs[i]), &jobs[i]);
    }

    // Now cc prints what cargo needs: the variables it reads, for cargo to rerun
    // this script when one changes, and the lines that link the archive.
    println!("cargo:rerun-if-changed=core");
    engine.cargo_metadata(true).cargo_warnings(true);
    if let Err(e) = engine.try_get_compiler() {
        fail(&e);
    }
    if !archive(&engine, &jobs, &out) {
        for job in &jobs {
            engine.object(&job.object);
        }
        if let Err(e) = engine.try_compile("splise_engine") {
            fail(&e);
        }
    }
    for job in &jobs {
        let stderr = fs::read(output(&job.object, "stderr")).unwrap_or_default();
        for line in String::from_utf8_lossy(&stderr).lines() {
            println!("cargo:warning={line}");
        }
    }
}

/// The engine files, largest first, as `groups` compiles of several files each,
/// one file including the others, written to `out`. Each compiler process costs
/// some 0.04 s before it reads its file, which a build pays in full when its
/// compiles cannot all run at once; with as many jobs as files, each file
/// compiles alone.
fn in_groups(files: Vec<Job>, groups: usize, out: &Path) -> Vec<Job> {
    // Dealt round the groups in turn, so that their sizes are close and the
    // groups stay largest first.
    let mut jobs = Vec::new();
    for group in 0..groups {
        let source = out.join(format!("engine-{group}.cpp"));
        let (mut text, mut names, mut size) = (String::new(), String::new(), 0);
        let mut i = group;
        while i < files.len() {
            // The compiler finds the file through the engine's include directory.
            let name = files[i].source.file_name().expect("a file");
            text.push_str("#include \"");
            text.push_str(&name.to_string_lossy());
            text.push_str("\"\n");
            names += if names.is_empty() { "" } else { ", " };
            names += &files[i].files;
            size += files[i].size;
            i += groups;
        }
        if let Err(e) = fs::write(&source, text) {
            fail(&e);
        }
        jobs.push(Job {
            files: names,
            object: source.with_extension("o"),
            source,
            size,
            child: None,
        });
    }
    jobs
}

/// Writes the engine's archive with one `ar crsD`, where cc runs `ar cqD` and then
/// `ar sD`, each paying some 30 ms of ar's start-up, and prints the lines that link
/// it. False, having linked nothing, where cc's own archiving is needed: MSVC's
/// librarian, Apple's libtool, or an archiver that refuses those flags.
fn archive(engine: &cc::Build, jobs: &[Job], out: &Path) -> bool {
    for (key, value) in [
        ("CARGO_CFG_TARGET_ENV", "msvc"),
        ("CARGO_CFG_TARGET_VENDOR", "apple"),
    ] {
        if env::var_os(key).as_deref() == Some(OsStr::new(value)) {
            return false;
        }
    }
    // The archiver cc picks, with ARFLAGS.
    let mut ar = match engine.try_get_archiver() {
        Ok(ar) => ar,
        Err(_) => return false,
    };
    match Path::new(ar.get_program()).file_name() {
        Some(name) if !name.to_string_lossy().contains("libtool") => {}
        _ => return false,
    }
    let library = out.join("libsplise_engine.a");
    let _ = fs::remove_file(&library);
    ar.env("ZERO_AR_DATE", "1").arg("crsD").arg(&library);
    for job in jobs {
        ar.arg(&job.object);
    }
    match ar.stdout(Stdio::null()).stderr(Stdio::null()).status() {
        Ok(status) if status.success() => {}
        _ => return false,
    }
    println!("cargo:rustc-link-lib=static=splise_engine");
    println!("cargo:rustc-link-search=native={}", out.display());
    true
}

/// Cargo builds proc macros and their build scripts at opt-level 0 when they are a
/// dependency, where the engine runs about ten times slower; so the engine is
/// optimised whatever the profile asks. GCC and Clang get -O1: a join-heavy
/// expansion costs 1% more instructions than at -O2, while the slowest file
/// compiles in 0.16 s rather than 0.24 s (GCC 12), which every user pays on every
/// cold build; at -Og the expansion costs 3% more again. MSVC gets /O2, its
/// level for speed, since its /O1 optimises for size. A request for size is kept.
fn engine_opt_level(msvc: bool) -> String {
    match env::var("OPT_LEVEL").as_deref() {
        Ok(level @ ("s" | "z")) => level.to_owned(),
        _ if msvc => "2".to_owned(),
        _ => "1".to_owned(),
    }
}

/// The jobs cargo grants this script, at least one.
fn job_limit() -> usize {
    match env::var("NUM_JOBS").map(|n| n.parse::<usize>()) {
        Ok(Ok(n)) => n.max(1),
        _ => 1,
    }
}

/// The compiler cc picks, with its flags; the build ends when there is none.
fn compiler(engine: &cc::Build) -> cc::Tool {
    match engine.try_get_compiler() {
        Ok(compiler) => compiler,
        Err(e) => no_compiler(&e.to_string()),
    }
}

/// The command that compiles `job`, as cc compiles one object: MSVC names the
/// object with -Fo, and clang-cl takes the source after `--`, so that a path
/// starting with / is no flag.
fn command(compiler: &cc::Tool, msvc: bool, job: &Job) -> Command {
    let mut command = compiler.to_command();
    command.arg("-c");
    if msvc {
        let mut name = OsString::from("-Fo");
        name.push(&job.object);
        command.arg(name);
    } else {
        command.arg("-o").arg(&job.object);
    }
    if compiler.is_like_clang_cl() {
        command.arg("--");
    }
    command.arg(&job.source).stdin(Stdio::null());
    if cfg!(target_os = "macos")
        && env::var_os("CARGO_CFG_TARGET_OS").as_deref() == Some(OsStr::new("macos"))
    {
        // cc keeps it from compiles for macOS too: Xcode's tools must not see it.
        command.env_remove("IPHONEOS_DEPLOYMENT_TARGET");
    }
    command
}

/// Starts the compile of `job`, its output going to files beside its object.
fn start(compiler: &cc::Tool, msvc: bool, job: &Job) -> Child {
    let mut command = command(compiler, msvc, job);
    command.stdout(create(&output(&job.object, "stdout")));
    command.stderr(create(&output(&job.object, "stderr")));
    match command.spawn() {
        Ok(child) => child,
        Err(e) => {
            let path = compiler.path().display();
            no_compiler(&format!("`{path}`{}: {e}", chosen_by()))
        }
    }
}

/// Creates `path` for a compiler's output; the build ends when it cannot.
fn create(path: &Path) -> fs::File {
    match fs::File::create(path) {
        Ok(file) => file,
        Err(e) => fail(&e),
    }
}

/// Ends the build when an engine file did not compile, with the compiler's first
/// error, once, the variables its command took from the environment, and the
/// command.
fn did_not_compile(command: &Command, job: &Job) -> ! {
    eprintln!(
        "error: splise's C++ engine did not compile. The compiler's first error, on {}:",
        job.files
    );
    // MSVC reports on stdout. The first line that names an error (else the first
    // line), and the source excerpt that the compiler indents below it.
    let mut text = fs::read(output(&job.object, "stderr")).unwrap_or_default();
    text.extend(fs::read(output(&job.object, "stdout")).unwrap_or_default());
    let text = String::from_utf8_lossy(&text);
    let named = text.contains("error");
    let mut printed = false;
    for line in text.lines() {
        if printed {
            if !line.starts_with(' ') {
                break;
            }
        } else if named && !line.contains("error") {
            continue;
        }
        eprintln!("  {line}");
        printed = true;
    }
    if !printed {
        eprintln!("  (it printed nothing)");
    }
    let mut set = false;
    for var in &["CXX", "CPPFLAGS", "CXXFLAGS"] {
        for name in &env_names(var) {
            if let Some(value) = env::var_os(name) {
                if !set {
                    eprintln!(
                        "From the environment (cc puts CPPFLAGS and CXXFLAGS after its own flags):"
                    );
                    set = true;
                }
                eprintln!("  {name}={value:?}");
            }
        }
    }
    if !set {
        eprintln!(
            "Nothing came from the environment: CXX, CPPFLAGS and CXXFLAGS are unset, and \
             so are their forms with _<target>, HOST_ and TARGET_."
        );
    }
    eprint!("The command: {:?}", command.get_program());
    for arg in command.get_args() {
        eprint!(" {arg:?}");
    }
    eprintln!();
    process::exit(1);
}

/// Where the compile of `object` writes its `stream`.
fn output(object: &Path, stream: &str) -> PathBuf {
    object.with_extension(stream)
}

/// Ends the build with one message saying how to get a C++ compiler.
fn no_compiler(tried: &str) -> ! {
    eprintln!(
        "\
error: splise needs a C++17 compiler to build its engine, and none could be run.
  Tried {tried}.

The compiler is the one the cc crate picks: the CXX environment variable when set
(also CXX_<target>, HOST_CXX or TARGET_CXX), otherwise `c++`, with no fallback;
`<prefix>-g++` when cross-compiling; on Windows, Visual Studio's `cl.exe` for MSVC
targets and `g++.exe` for GNU ones. To choose one, set CXX, for example
`CXX=g++ cargo build` or `CXX=clang++ cargo build`.

To install one:
  Debian, Ubuntu:  apt-get install g++   (or clang, then CXX=clang++)
  Fedora:          dnf install gcc-c++
  macOS:           xcode-select --install
  Windows:         Visual Studio Build Tools with the \"Desktop development with C++\"
                   workload, or MSYS2's mingw-w64 g++ (pacman -S mingw-w64-ucrt-x86_64-gcc)"
    );
    process::exit(1);
}

/// The variables cc reads for `var`, most specific first: `var_<target>` (as it is
/// and with underscores), then HOST_`var` or TARGET_`var`, then `var` itself.
fn env_names(var: &str) -> [String; 4] {
    let target = env::var("TARGET").unwrap_or_default();
    let kind = match env::var("HOST") {
        Ok(host) if host == target => "HOST",
        _ => "TARGET",
    };
    let mut underscored = target.clone().into_bytes();
    for b in &mut underscored {
        if *b == b'-' || *b == b'.' {
            *b = b'_';
        }
    }
    let underscored = String::from_utf8_lossy(&underscored);
    [
        format!("{var}_{target}"),
        format!("{var}_{underscored}"),
        format!("{kind}_{var}"),
        var.to_owned(),
    ]
}

/// Names the environment variable the compiler came from, if any, in cc's order.
fn chosen_by() -> String {
    for name in &env_names("CXX") {
        if env::var_os(name).map_or(false, |v| !v.is_empty()) {
            return format!(" (from {name})");
        }
    }
    String::new()
}

/// Ends the build with an error that is neither a compiler's nor a missing one.
fn fail(error: &dyn std::fmt::Display) -> ! {
    eprintln!("error: splise's C++ engine did not build: {error}");
    process::exit(1);
}
