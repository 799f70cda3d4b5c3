//! Compiles the C++ engine under core/ and links it into the proc-macro library.

use std::path::Path;

fn main() {
    let core = Path::new("core");
    println!("cargo:rerun-if-changed=core");
    let mut sources: Vec<_> = std::fs::read_dir(core)
        .expect("the engine's sources are in core/")
        .filter_map(|entry| entry.ok().map(|e| e.path()))
        .filter(|path| path.extension().is_some_and(|ext| ext == "cpp"))
        .collect();
    sources.sort();
    for source in &sources {
        println!("cargo:rerun-if-changed={}", source.display());
    }
    cc::Build::new()
        .cpp(true)
        .std("c++17")
        .files(&sources)
        .include(core)
        .opt_level_str(&engine_opt_level())
        // Debug info for the engine doubles its compile time and serves no user.
        .debug(false)
        .warnings(true)
        .extra_warnings(true)
        .compile("splise_engine");
}

/// Cargo builds proc macros and their build scripts at opt-level 0 when they are a
/// dependency, where the engine runs about ten times slower than at -O2 and compiles
/// hardly faster; so the engine is optimised whatever the profile asks, except that a
/// request to optimise for size is kept.
fn engine_opt_level() -> String {
    match std::env::var("OPT_LEVEL").as_deref() {
        Ok(level @ ("s" | "z")) => level.to_owned(),
        _ => "2".to_owned(),
    }
}
