//! Compiles the C++ engine under core/ and links it into the proc-macro library.

use std::path::{Path, PathBuf};

fn main() {
    let core = Path::new("core");
    println!("cargo:rerun-if-changed=core");
    let mut sources: Vec<PathBuf> = std::fs::read_dir(core)
        .expect("the engine's sources are in core/")
        .filter_map(|entry| entry.ok().map(|e| e.path()))
        .filter(|path| path.extension().is_some_and(|ext| ext == "cpp"))
        .collect();
    // Largest first, so that the longest compiles start first.
    sources.sort_by_key(|path| std::cmp::Reverse(path.metadata().map(|m| m.len()).unwrap_or(0)));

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

    // The files compile on threads of their own, as many as cargo grants jobs.
    let jobs = std::env::var("NUM_JOBS")
        .ok()
        .and_then(|n| n.parse::<usize>().ok())
        .unwrap_or(1)
        .clamp(1, sources.len().max(1));
    let objects: Vec<PathBuf> = std::thread::scope(|scope| {
        let workers: Vec<_> = (0..jobs)
            .map(|worker| {
                let mut build = engine.clone();
                build.files(sources.iter().skip(worker).step_by(jobs));
                scope.spawn(move || build.compile_intermediates())
            })
            .collect();
        workers
            .into_iter()
            .flat_map(|w| w.join().expect("a compile thread panicked"))
            .collect()
    });
    engine.objects(&objects).compile("splise_engine");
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
