//! Compiles the C++ engine under core/ and links it into the proc-macro library.

use std::any::Any;
use std::process::{self, Command, Stdio};
use std::sync::{Arc, Mutex};
use std::{env, thread};

fn main() {
    let log = Arc::new(Log::default());
    let mut engine = cc::Build::new();
    engine
        .cpp(true)
        .std("c++17")
        .include("core")
        // Debug info for the engine doubles its compile time and serves no user.
        .debug(false)
        .warnings(true)
        .extra_warnings(true)
        // The files compile quietly, with the compiler's output kept in `log`: on a
        // failure cc would print every variable it read, and the error once per file.
        .cargo_metadata(false)
        .cargo_warnings(false)
        .message_logger(Some(log.clone()));
    let compiler = engine
        .try_get_compiler()
        .unwrap_or_else(|e| no_compiler(&e.to_string()));
    let msvc = compiler.is_like_msvc();
    engine.opt_level_str(opt_level(msvc));
    // C++17 as a language only: no exceptions (MSVC has them only with an /EH
    // flag), no RTTI, and no C++ library linked into the proc macro.
    if msvc {
        engine.flag("/GR-");
    } else {
        engine.flag("-fno-exceptions").flag("-fno-rtti");
    }
    engine.cpp_link_stdlib(None);

    // Largest first, so that the longest compiles start first.
    let mut sources: Vec<(u64, std::path::PathBuf)> = Vec::new();
    for entry in std::fs::read_dir("core").expect("the engine's sources are in core/") {
        let path = entry.expect("core/ can be listed").path();
        if path.extension().map_or(false, |e| e == "cpp") {
            let size = path.metadata().map_or(0, |m| m.len());
            let at = sources.iter().position(|s| s.0 < size);
            sources.insert(at.unwrap_or(sources.len()), (size, path));
        }
    }

    // The files compile on threads of their own, as many as cargo grants jobs.
    let jobs: usize = env::var("NUM_JOBS")
        .ok()
        .and_then(|n| n.parse().ok())
        .unwrap_or(1);
    let jobs = jobs.clamp(1, sources.len().max(1));
    let mut workers = Vec::new();
    for worker in 0..jobs {
        let mut build = engine.clone();
        for (_, path) in sources.iter().skip(worker).step_by(jobs) {
            build.file(path);
        }
        workers.push(thread::spawn(move || build.try_compile_intermediates()));
    }
    let mut objects = Vec::new();
    let mut failure = None;
    for worker in workers {
        match worker.join().expect("a compile thread panicked") {
            Ok(done) => objects.extend(done),
            Err(e) => failure = Some(e),
        }
    }
    if let Some(e) = failure {
        did_not_compile(&log, &compiler, &e);
    }

    // Now cc prints what cargo needs: the variables it reads, for cargo to rerun
    // this script when one changes, and the lines that link the archive.
    println!("cargo:rerun-if-changed=core");
    engine.cargo_metadata(true);
    if let Err(e) = engine.try_get_compiler() {
        fail(&e);
    }
    if let Err(e) = engine.objects(&objects).try_compile("splise_engine") {
        fail(&e);
    }
    for line in log.0.lock().expect("no logger panicked").iter() {
        if !line.failed {
            println!("cargo:warning={}", line.text);
        }
    }
}

/// Cargo builds proc macros and their build scripts at opt-level 0 when they are a
/// dependency, where the engine runs about ten times slower; so the engine is
/// optimised whatever the profile asks. GCC and Clang get -O1: it keeps most of
/// -O2's speed (about 15% slower on join-heavy input) and compiles about 25%
/// faster, which is what users pay on every cold build. MSVC gets /O2, its level
/// for speed, since its /O1 optimises for size. A request for size is kept.
fn opt_level(msvc: bool) -> &'static str {
    match env::var("OPT_LEVEL").as_deref() {
        Ok("s") => "s",
        Ok("z") => "z",
        _ if msvc => "2",
        _ => "1",
    }
}

/// The compiler's output, as cc reports it while compiling.
#[derive(Default)]
struct Log(Mutex<Vec<Line>>);

struct Line {
    /// The file being compiled, the last argument of the command.
    file: String,
    /// A line of the command's stderr, or the command itself when it failed.
    text: String,
    failed: bool,
}

impl cc::BuildMessageLogger for Log {
    fn log(&self, kind: cc::BuildMessageKind, msg: cc::BuildMessage<'_>, extra: &dyn Any) {
        let command = extra.downcast_ref::<Command>();
        let failed = match kind {
            cc::BuildMessageKind::StderrForwarding => false,
            cc::BuildMessageKind::CommandFailed {
                is_detection_cmd: false,
                ..
            } => true,
            _ => return,
        };
        let mut file = String::new();
        let mut text = if failed {
            String::new()
        } else {
            msg.to_string()
        };
        if let Some(command) = command {
            file = command
                .get_args()
                .last()
                .map_or(String::new(), |a| a.to_string_lossy().into_owned());
            if failed {
                text = format!("{:?}", command.get_program());
                for arg in command.get_args() {
                    text += &format!(" {arg:?}");
                }
            }
        }
        let line = Line { file, text, failed };
        self.0.lock().expect("no logger panicked").push(line);
    }
}

/// Ends the build when an engine file did not compile: with the compiler's first
/// error, once, and the flags the environment added; or with the message saying
/// how to get a compiler when it could not be run at all.
fn did_not_compile(log: &Log, compiler: &cc::Tool, error: &cc::Error) -> ! {
    let lines = log.0.lock().expect("no logger panicked");
    let Some(failed) = lines.iter().find(|l| l.failed) else {
        let mut probe = compiler.to_command();
        probe
            .arg("--version")
            .stdin(Stdio::null())
            .stdout(Stdio::null())
            .stderr(Stdio::null());
        if let Err(e) = probe.status() {
            let tried = format!("`{}`{}: {e}", compiler.path().display(), chosen_by());
            no_compiler(&tried);
        }
        fail(error);
    };
    let output: Vec<&str> = lines
        .iter()
        .filter(|l| !l.failed && l.file == failed.file)
        .map(|l| l.text.as_str())
        .collect();
    let mut message = String::from("error: splise's C++ engine did not compile. ");
    match output.iter().position(|l| l.contains("error")) {
        None if output.is_empty() => {
            message += &format!(
                "The compiler failed on {} and printed nothing.\n",
                failed.file
            );
        }
        first => {
            let first = first.unwrap_or(0);
            message += &format!("The compiler's first error, on {}:\n", failed.file);
            // The error's line, and the source excerpt the compiler indents below it.
            for (i, line) in output.iter().enumerate().skip(first) {
                if i > first && !line.starts_with(' ') {
                    break;
                }
                message += &format!("  {line}\n");
            }
        }
    }
    let mut from_env = String::new();
    for var in ["CXX", "CPPFLAGS", "CXXFLAGS"] {
        for name in env_names(var) {
            if let Some(value) = env::var_os(&name) {
                from_env += &format!("  {name}={value:?}\n");
            }
        }
    }
    if from_env.is_empty() {
        message += "Nothing came from the environment: CXX, CPPFLAGS and CXXFLAGS are unset, \
                    and so are their forms with _<target>, HOST_ and TARGET_.\n";
    } else {
        message += "From the environment, which cc passes after its own flags:\n";
        message += &from_env;
    }
    eprintln!("{message}The command: {}", failed.text);
    process::exit(1);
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
    let kind = if env::var("HOST").ok().as_ref() == Some(&target) {
        "HOST"
    } else {
        "TARGET"
    };
    let underscored = target.replace(['-', '.'], "_");
    [
        format!("{var}_{target}"),
        format!("{var}_{underscored}"),
        format!("{kind}_{var}"),
        var.to_owned(),
    ]
}

/// Names the environment variable the compiler came from, if any, in cc's order.
fn chosen_by() -> String {
    for name in env_names("CXX") {
        if env::var_os(&name).map_or(false, |v| !v.is_empty()) {
            return format!(" (from {name})");
        }
    }
    String::new()
}

/// Ends the build with cc's error.
fn fail(error: &cc::Error) -> ! {
    eprintln!("error: splise's C++ engine did not build: {error}");
    process::exit(1);
}
