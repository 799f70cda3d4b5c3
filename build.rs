//! Compiles the C++ engine under core/ and links it into the proc-macro library.

use std::ffi::OsStr;
use std::fmt::Display;
use std::path::{Path, PathBuf};
use std::process::{self, Stdio};

fn main() {
    let core = Path::new("core");
    let mut engine = cc::Build::new();
    engine
        .cpp(true)
        .std("c++17")
        .include(core)
        .opt_level_str(&engine_opt_level())
        // Debug info for the engine doubles its compile time and serves no user.
        .debug(false)
        .warnings(true)
        .extra_warnings(true);
    require_compiler(&engine);

    println!("cargo:rerun-if-changed=core");
    let mut sources: Vec<PathBuf> = std::fs::read_dir(core)
        .expect("the engine's sources are in core/")
        .filter_map(|entry| entry.ok().map(|e| e.path()))
        .filter(|path| path.extension() == Some(OsStr::new("cpp")))
        .collect();
    // Largest first, so that the longest compiles start first.
    sources.sort_by_key(|path| std::cmp::Reverse(path.metadata().map(|m| m.len()).unwrap_or(0)));

    // The files compile on threads of their own, as many as cargo grants jobs.
    let jobs = std::env::var("NUM_JOBS")
        .ok()
        .and_then(|n| n.parse::<usize>().ok())
        .unwrap_or(1)
        .clamp(1, sources.len().max(1));
    let objects: Result<Vec<Vec<PathBuf>>, cc::Error> = std::thread::scope(|scope| {
        let workers: Vec<_> = (0..jobs)
            .map(|worker| {
                let mut build = engine.clone();
                build.files(sources.iter().skip(worker).step_by(jobs));
                scope.spawn(move || build.try_compile_intermediates())
            })
            .collect();
        workers
            .into_iter()
            .map(|w| w.join().expect("a compile thread panicked"))
            .collect()
    });
    let objects: Vec<PathBuf> = objects.unwrap_or_else(|e| fail(e)).concat();
    engine
        .objects(&objects)
        .try_compile("splise_engine")
        .unwrap_or_else(|e| fail(e));
}

/// Cargo builds proc macros and their build scripts at opt-level 0 when they are a
/// dependency, where the engine runs about ten times slower; so the engine is
/// optimised whatever the profile asks. -O1 keeps most of -O2's speed (about 15%
/// slower on join-heavy input) and compiles about 25% faster, which is what users
/// pay on every cold build. A request to optimise for size is kept.
fn engine_opt_level() -> String {
    match std::env::var("OPT_LEVEL").as_deref() {
        Ok(level @ ("s" | "z")) => level.to_owned(),
        _ => "1".to_owned(),
    }
}

/// Ends the build with one message saying how to get a C++ compiler when the one
/// `cc` picks cannot be run. `cc` would go on to fail with a dump of every
/// variable it read, so it is asked quietly here first.
fn require_compiler(engine: &cc::Build) {
    let mut quiet = engine.clone();
    quiet
        .cargo_metadata(false)
        .cargo_warnings(false)
        .cargo_debug(false)
        .cargo_output(false);
    let tried = match quiet.try_get_compiler() {
        Err(e) => e.to_string(),
        Ok(tool) => {
            let mut probe = tool.to_command();
            probe
                .arg("--version")
                .stdin(Stdio::null())
                .stdout(Stdio::null())
                .stderr(Stdio::null());
            match probe.status() {
                // Whatever its answer, the compiler is there; cc reports real failures.
                Ok(_) => return,
                Err(e) => format!("`{}`{}: {e}", tool.path().display(), chosen_by()),
            }
        }
    };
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

/// Names the environment variable the compiler came from, if any, in `cc`'s order.
fn chosen_by() -> String {
    let target = std::env::var("TARGET").unwrap_or_default();
    let kind = if std::env::var("HOST").ok() == Some(target.clone()) {
        "HOST_CXX"
    } else {
        "TARGET_CXX"
    };
    let names = [
        format!("CXX_{target}"),
        format!("CXX_{}", target.replace('-', "_")),
        kind.to_owned(),
        "CXX".to_owned(),
    ];
    names
        .iter()
        .find(|name| matches!(std::env::var_os(name), Some(v) if !v.is_empty()))
        .map(|name| format!(" (from {name})"))
        .unwrap_or_default()
}

/// Ends the build with `cc`'s error, whose compiler output came before it.
fn fail(error: impl Display) -> ! {
    eprintln!("error: splise's C++ engine did not build: {error}");
    process::exit(1);
}
