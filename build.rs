//! Compiles the C++ engine under core/ and links it into the proc-macro library.
//!
//! cc picks the compiler and its flags for the target and makes the archive; this
//! script runs the compiles itself, as many at once as cargo grants jobs (cc runs
//! them in parallel only with its `parallel` feature, which brings dependencies of
//! its own). Every user pays for this script's own compile at opt-level 0 on every
//! cold build, so it is plain code: no threads, no iterator chains.

use std::ffi::OsString;
use std::path::{Path, PathBuf};
use std::process::{self, Command, Stdio};
use std::time::Duration;
use std::{env, fs, thread};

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

    // One command per file, largest first, so that the longest compiles start first.
    let mut sources: Vec<(u64, PathBuf)> = Vec::new();
    for entry in fs::read_dir("core").expect("the engine's sources are in core/") {
        let path = entry.expect("core/ can be listed").path();
        if path.extension().map_or(false, |e| e == "cpp") {
            let size = path.metadata().map_or(0, |m| m.len());
            let mut at = 0;
            while at < sources.len() && sources[at].0 >= size {
                at += 1;
            }
            sources.insert(at, (size, path));
        }
    }
    let out = PathBuf::from(env::var_os("OUT_DIR").expect("cargo sets OUT_DIR"));
    let apple =
        cfg!(target_os = "macos") && env::var("CARGO_CFG_TARGET_OS").as_deref() == Ok("macos");
    let mut commands = Vec::new();
    let mut objects = Vec::new();
    for (_, source) in &sources {
        let object = out
            .join(source.file_name().expect("a file"))
            .with_extension("o");
        // As cc compiles one object: MSVC names it with -Fo, and clang-cl takes the
        // source after `--`, so that a path starting with / is no flag.
        let mut command = compiler.to_command();
        command.arg("-c");
        if msvc {
            let mut name = OsString::from("-Fo");
            name.push(&object);
            command.arg(name);
        } else {
            command.arg("-o").arg(&object);
        }
        if compiler.is_like_clang_cl() {
            command.arg("--");
        }
        command.arg(source).stdin(Stdio::null());
        if apple {
            // cc keeps it from compiles for macOS too: Xcode's tools must not see it.
            command.env_remove("IPHONEOS_DEPLOYMENT_TARGET");
        }
        commands.push(command);
        objects.push(object);
    }

    // At most as many compilers at once as cargo grants jobs; each writes to files
    // of its own (.stdout and .stderr beside its object), so none waits on a pipe.
    let jobs = match env::var("NUM_JOBS").map(|n| n.parse::<usize>()) {
        Ok(Ok(n)) => n.max(1),
        _ => 1,
    };
    let mut running = Vec::new();
    let mut failed = None;
    let mut next = 0;
    // After a failure no further file starts.
    while (next < commands.len() && failed.is_none()) || !running.is_empty() {
        if next < commands.len() && failed.is_none() && running.len() < jobs {
            let (stdout, stderr) = (
                output(&objects[next], "stdout"),
                output(&objects[next], "stderr"),
            );
            let spawned = match (fs::File::create(stdout), fs::File::create(stderr)) {
                (Ok(stdout), Ok(stderr)) => commands[next].stdout(stdout).stderr(stderr).spawn(),
                (Err(e), _) | (_, Err(e)) => {
                    eprintln!("error: splise's C++ engine did not build: {e}");
                    process::exit(1);
                }
            };
            match spawned {
                Ok(child) => running.push((next, child)),
                Err(e) => {
                    let path = compiler.path().display();
                    no_compiler(&format!("`{path}`{}: {e}", chosen_by()));
                }
            }
            next += 1;
            continue;
        }
        // Whichever compile ends first frees its job for the next file.
        let mut ended = false;
        let mut i = 0;
        while i < running.len() {
            match running[i].1.try_wait() {
                Ok(None) => i += 1,
                Ok(Some(status)) => {
                    if !status.success() && failed.is_none() {
                        failed = Some(running[i].0);
                    }
                    running.remove(i);
                    ended = true;
                }
                Err(e) => {
                    eprintln!("error: splise's C++ engine did not build: a compiler was lost: {e}");
                    process::exit(1);
                }
            }
        }
        if !ended {
            thread::sleep(Duration::from_millis(2));
        }
    }
    if let Some(i) = failed {
        did_not_compile(&commands[i], &objects[i]);
    }

    // Now cc prints what cargo needs: the variables it reads, for cargo to rerun
    // this script when one changes, and the lines that link the archive.
    println!("cargo:rerun-if-changed=core");
    engine.cargo_metadata(true).cargo_warnings(true);
    if let Err(e) = engine.try_get_compiler() {
        fail(&e);
    }
    if let Err(e) = engine.objects(&objects).try_compile("splise_engine") {
        fail(&e);
    }
    for object in &objects {
        let stderr = fs::read(output(object, "stderr")).unwrap_or_default();
        for line in String::from_utf8_lossy(&stderr).lines() {
            println!("cargo:warning={line}");
        }
    }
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

/// The compiler cc picks, with its flags; the build ends when there is none.
fn compiler(engine: &cc::Build) -> cc::Tool {
    match engine.try_get_compiler() {
        Ok(compiler) => compiler,
        Err(e) => no_compiler(&e.to_string()),
    }
}

/// Ends the build when an engine file did not compile, with the compiler's first
/// error, once, the variables its command took from the environment, and the
/// command.
fn did_not_compile(command: &Command, object: &Path) -> ! {
    let mut shown = format!("{:?}", command.get_program());
    let mut source = String::new();
    for arg in command.get_args() {
        shown += &format!(" {arg:?}");
        source = arg.to_string_lossy().into_owned();
    }
    eprintln!(
        "error: splise's C++ engine did not compile. The compiler's first error, on {source}:"
    );
    // MSVC reports on stdout. The first line that names an error (else the first
    // line), and the source excerpt that the compiler indents below it.
    let mut text = fs::read(output(object, "stderr")).unwrap_or_default();
    text.extend(fs::read(output(object, "stdout")).unwrap_or_default());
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
    eprintln!("The command: {shown}");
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
    let mut underscored = String::new();
    for c in target.chars() {
        underscored.push(if c == '-' || c == '.' { '_' } else { c });
    }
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

/// Ends the build with cc's error.
fn fail(error: &cc::Error) -> ! {
    eprintln!("error: splise's C++ engine did not build: {error}");
    process::exit(1);
}
