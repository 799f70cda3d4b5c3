//! Compiles the C++ engine under core/ into a static archive and links it into the
//! proc macro, running the host's C++ compiler and archiver itself.
//!
//! Every user compiles this script at opt-level 0 on every cold build, so it is
//! plain code with no dependency off MSVC hosts: no threads, few closures, no
//! generics of its own.
//!
//! The engine compiles in a fixed number of units, each a generated file that
//! includes some of the engine's files. The units follow from the sources alone,
//! so the archive has the same bytes whatever the job count or the directories;
//! at most NUM_JOBS of them compile at once.

use std::ffi::{OsStr, OsString};
use std::path::{Path, PathBuf};
use std::process::{self, Child, Command, Stdio};
use std::{env, fs};

/// The units the engine compiles in (fewer if it has fewer files), balanced: two
/// jobs compile them in two even rounds, more jobs all at once. More units would
/// add compiler start-ups and header parsing that few jobs pay for; fewer would
/// leave many jobs idle.
const UNITS: usize = 4;

/// One compile.
struct Unit {
    source: PathBuf,
    object: PathBuf,
    /// The engine files it compiles, for messages.
    files: String,
    /// The bytes of its files, to balance the units.
    weight: u64,
    /// The generated source, which includes the files.
    text: String,
    child: Option<Child>,
}

/// A program to run, with what it needs.
struct Tool {
    program: OsString,
    /// Arguments that come with the program, as in CXX="ccache g++".
    args: Vec<OsString>,
    /// Variables the program needs (MSVC's INCLUDE and LIB).
    env: Vec<(OsString, OsString)>,
    /// The variable that named it, if any.
    from: Option<String>,
}

/// What the script learns about its environment.
struct Build {
    target: String,
    out: PathBuf,
    /// Every variable read, for cargo to rerun the script when one changes.
    read: Vec<String>,
}

fn main() {
    let mut build = Build {
        target: cargo_var("TARGET"),
        out: PathBuf::from(cargo_var("OUT_DIR")),
        read: Vec::new(),
    };
    let msvc_target = cargo_var("CARGO_CFG_TARGET_ENV") == "msvc";

    let cxx = match tool(&mut build, "CXX") {
        Some(cxx) => cxx,
        None if msvc_target => msvc_tool(&mut build, "cl.exe"),
        None if build.target.ends_with("windows-gnu") => plain_tool(OsStr::new("g++")),
        None => plain_tool(OsStr::new("c++")),
    };
    let stem = compiler_stem(&cxx);
    let clang_cl = stem.starts_with("clang-cl");
    let msvc = clang_cl
        || stem == "cl"
        || msvc_target
            && !(contains(&stem, "++") || contains(&stem, "gcc") || stem.starts_with("clang"));
    let mut flags = own_flags(&mut build, msvc, clang_cl);
    for var in ["CPPFLAGS", "CXXFLAGS"] {
        if let Some((_, value)) = lookup(&mut build, var) {
            words(&value, &mut flags);
        }
    }
    let mut listed = String::new();
    for flag in &flags {
        listed.push_str(&flag.to_string_lossy());
        listed.push('\n');
    }
    write(&build.out.join("engine-flags"), listed.as_bytes());

    let probes = env::var_os("SPLISE_PROBES").as_deref() == Some(OsStr::new("1"));
    note(&mut build, "SPLISE_PROBES");
    let object = if msvc { "obj" } else { "o" };
    let mut units = engine_units(&build.out, object);
    if probes {
        probe_units(&build.out, object, &mut units);
    }
    compile(&cxx, msvc, &flags, &mut units);
    archive(&mut build, msvc, &units);

    println!("cargo:rerun-if-changed=core");
    for name in &build.read {
        println!("cargo:rerun-if-env-changed={name}");
    }
    // Cargo before 1.77 warns about this line, and rustc checks cfgs from 1.80 on:
    // the cfg target_abi, which cargo passes on from rustc 1.78, tells them apart.
    if env::var_os("CARGO_CFG_TARGET_ABI").is_some() {
        println!("cargo:rustc-check-cfg=cfg(splise_probes)");
    }
    if probes {
        println!("cargo:rustc-cfg=splise_probes");
    }
    println!("cargo:rustc-link-search=native={}", build.out.display());
    println!("cargo:rustc-link-lib=static=splise_engine");
    for unit in &units {
        let stderr = fs::read(unit.object.with_extension("stderr")).unwrap_or_default();
        for line in String::from_utf8_lossy(&stderr).lines() {
            println!("cargo:warning={line}");
        }
    }
}

/// The flags of every compile before CPPFLAGS and CXXFLAGS. Cargo builds a proc
/// macro at opt-level 0 when it is a dependency, where the engine would run many
/// times slower, so the engine is optimised whatever the profile: GCC and Clang at
/// -O1, which compiles faster than -O2 and expands about as fast, and MSVC at /O2,
/// its level for speed. No debug info, which no user needs.
fn own_flags(build: &mut Build, msvc: bool, clang_cl: bool) -> Vec<OsString> {
    let mut flags: Vec<OsString> = Vec::new();
    let arch = cargo_var("CARGO_CFG_TARGET_ARCH");
    if msvc {
        // No /EH: C++ without exceptions.
        add(
            &mut flags,
            &["-nologo", "-std:c++17", "-O2", "/GR-", "-Brepro", "-W4"],
        );
        let features = cargo_var("CARGO_CFG_TARGET_FEATURE");
        let mut crt_static = false;
        for feature in features.split(',') {
            crt_static |= feature == "crt-static";
        }
        add(&mut flags, &[if crt_static { "-MT" } else { "-MD" }]);
        // clang-cl builds for its own default target, which cl.exe has no flag for:
        // a 32-bit rustc needs 32-bit objects.
        if clang_cl {
            flags.push(format!("--target={}", build.target).into());
        }
    } else {
        add(
            &mut flags,
            &[
                "-std=c++17",
                "-O1",
                "-fno-exceptions",
                "-fno-rtti",
                "-Wall",
                "-Wextra",
            ],
        );
        if cargo_var("CARGO_CFG_TARGET_OS") != "windows" {
            add(&mut flags, &["-fPIC"]);
        }
        // For a 32-bit rustc with a multilib compiler, say.
        if arch == "x86" {
            add(&mut flags, &["-m32"]);
        } else if arch == "x86_64" && cargo_var("CARGO_CFG_TARGET_POINTER_WIDTH") == "32" {
            add(&mut flags, &["-mx32"]);
        } else if arch == "x86_64" {
            add(&mut flags, &["-m64"]);
        }
    }
    if !msvc && cargo_var("CARGO_CFG_TARGET_VENDOR") == "apple" {
        // For an x86_64 rustc on an arm64 Mac, say.
        let name = match arch.as_str() {
            "aarch64" => "arm64",
            "x86" => "i386",
            _ => build.target.split('-').next().unwrap_or_default(),
        };
        flags.push("-arch".into());
        flags.push(name.into());
        if cargo_var("CARGO_CFG_TARGET_OS") == "macos" {
            // The macOS rustc links for, so that the linker does not warn that the
            // engine was built for a newer one: rustc's default unless set.
            let version = match env::var("MACOSX_DEPLOYMENT_TARGET") {
                Ok(version) if !version.is_empty() => version,
                _ if arch == "aarch64" => "11.0".to_owned(),
                _ => "10.12".to_owned(),
            };
            note(build, "MACOSX_DEPLOYMENT_TARGET");
            flags.push(format!("-mmacosx-version-min={version}").into());
        }
    }
    // Relative to the package, which cargo runs the script in, so that no path of
    // the build machine reaches the objects.
    flags.push("-Icore".into());
    flags
}

/// Appends `list` to `flags`.
fn add(flags: &mut Vec<OsString>, list: &[&str]) {
    for flag in list {
        flags.push(OsString::from(flag));
    }
}

/// The compiler's file name without extension, lowercased. The family follows from
/// it: cl and clang-cl take MSVC's flags, and so, on an MSVC target, does any
/// compiler whose name is not GCC's or Clang's.
fn compiler_stem(cxx: &Tool) -> String {
    // With CXX="ccache cl", the compiler is the last word that is no flag.
    let mut name = Path::new(&cxx.program);
    for arg in &cxx.args {
        if !arg.to_string_lossy().starts_with('-') {
            name = Path::new(arg);
        }
    }
    name.file_stem()
        .unwrap_or_default()
        .to_string_lossy()
        .to_lowercase()
}

/// The engine's files, core/*.cpp, in at most UNITS units of about equal weight:
/// each file, heaviest first, goes to the lightest unit so far.
fn engine_units(out: &Path, object: &str) -> Vec<Unit> {
    let mut units: Vec<Unit> = Vec::new();
    for (weight, name) in cpp_files("core") {
        let mut lightest = units.len();
        if units.len() == UNITS {
            lightest = 0;
            for i in 1..units.len() {
                if units[i].weight < units[lightest].weight {
                    lightest = i;
                }
            }
        } else {
            let source = out.join(format!("engine-{lightest}.cpp"));
            units.push(Unit {
                object: source.with_extension(object),
                source,
                files: String::new(),
                weight: 0,
                text: String::new(),
                child: None,
            });
        }
        let unit = &mut units[lightest];
        unit.weight += weight;
        if !unit.files.is_empty() {
            unit.files.push_str(", ");
        }
        unit.files.push_str("core/");
        unit.files.push_str(&name);
        // The compiler finds the file through the include directory core.
        unit.text.push_str(&format!("#include \"{name}\"\n"));
    }
    for unit in &units {
        write(&unit.source, unit.text.as_bytes());
    }
    units
}

/// The engine's test probes, core/probes/*.cpp, one unit each, by name.
fn probe_units(out: &Path, object: &str, units: &mut Vec<Unit>) {
    if !Path::new("core/probes").is_dir() {
        return;
    }
    let mut files = cpp_files("core/probes");
    for file in &mut files {
        file.0 = 0;
    }
    sort(&mut files);
    for (_, name) in files {
        let stem = &name[..name.len() - ".cpp".len()];
        units.push(Unit {
            source: Path::new("core/probes").join(&name),
            object: out.join(format!("probe-{stem}.{object}")),
            files: format!("core/probes/{name}"),
            weight: 0,
            text: String::new(),
            child: None,
        });
    }
}

/// The .cpp files in `dir` with their weights, heaviest first, by name among
/// equals. A file weighs its bytes but carriage returns, so that the line ends a
/// checkout writes do not change the units.
fn cpp_files(dir: &str) -> Vec<(u64, String)> {
    let mut files = Vec::new();
    let entries = match fs::read_dir(dir) {
        Ok(entries) => entries,
        Err(e) => fail(&format!("{dir}/: {e}")),
    };
    for entry in entries {
        let path = match entry {
            Ok(entry) => entry.path(),
            Err(e) => fail(&format!("{dir}/: {e}")),
        };
        if path.extension() != Some(OsStr::new("cpp")) {
            continue;
        }
        let name = path
            .file_name()
            .unwrap_or_default()
            .to_string_lossy()
            .into_owned();
        let bytes = match fs::read(&path) {
            Ok(bytes) => bytes,
            Err(e) => fail(&format!("{dir}/{name}: {e}")),
        };
        let mut weight = 0;
        for byte in bytes {
            weight += u64::from(byte != b'\r');
        }
        files.push((weight, name));
    }
    sort(&mut files);
    files
}

/// Sorts heaviest first, by name among equals: by insertion, as the lists are
/// short and std's sort is much code to compile.
fn sort(files: &mut [(u64, String)]) {
    for i in 1..files.len() {
        let mut j = i;
        while j > 0 && (files[j].0, &files[j - 1].1) > (files[j - 1].0, &files[j].1) {
            files.swap(j, j - 1);
            j -= 1;
        }
    }
}

/// Compiles the units, at most NUM_JOBS at once, each writing its output to files
/// beside its object so that none waits on a pipe; the build ends on a failure.
fn compile(cxx: &Tool, msvc: bool, flags: &[OsString], units: &mut [Unit]) {
    let mut limit: usize = 0;
    for digit in cargo_var("NUM_JOBS").bytes() {
        if digit.is_ascii_digit() && limit < 1 << 16 {
            limit = limit * 10 + usize::from(digit - b'0');
        }
    }
    let limit = limit.max(1);
    let (mut next, mut oldest, mut failed) = (0, 0, None);
    loop {
        // After a failure no further unit starts.
        if next < units.len() && failed.is_none() && next - oldest < limit {
            let unit = &mut units[next];
            let mut command = command(cxx, msvc, flags, unit);
            command.stdout(create(&unit.object.with_extension("stdout")));
            command.stderr(create(&unit.object.with_extension("stderr")));
            match command.spawn() {
                Ok(child) => unit.child = Some(child),
                Err(e) => no_compiler(cxx, &e),
            }
            next += 1;
            continue;
        }
        if oldest == next {
            break;
        }
        // The oldest compile, which the units' order makes about the longest.
        if let Some(mut child) = units[oldest].child.take() {
            match child.wait() {
                Ok(status) if status.success() => {}
                Ok(_) => failed = failed.or(Some(oldest)),
                Err(e) => fail(&format!("a compiler was lost: {e}")),
            }
        }
        oldest += 1;
    }
    if let Some(i) = failed {
        did_not_compile(&command(cxx, msvc, flags, &units[i]), &units[i]);
    }
}

/// The command that compiles `unit`. MSVC takes the object after -Fo and the
/// source after /Tp, so that a path starting with / is no flag to clang-cl.
fn command(cxx: &Tool, msvc: bool, flags: &[OsString], unit: &Unit) -> Command {
    let mut command = Command::new(&cxx.program);
    command
        .args(&cxx.args)
        .args(flags)
        .arg("-c")
        .stdin(Stdio::null());
    for (key, value) in &cxx.env {
        command.env(key, value);
    }
    if msvc {
        let mut object = OsString::from("-Fo");
        object.push(&unit.object);
        let mut source = OsString::from("/Tp");
        source.push(&unit.source);
        command.arg(object).arg(source);
    } else {
        command.arg("-o").arg(&unit.object).arg(&unit.source);
    }
    command
}

/// Writes the archive of the units' objects, in their order, deterministically:
/// GNU ar with D, Apple's with ZERO_AR_DATE.
fn archive(build: &mut Build, msvc: bool, units: &[Unit]) {
    let ar = match tool(build, "AR") {
        Some(ar) => ar,
        None if msvc => msvc_tool(build, "lib.exe"),
        None => plain_tool(OsStr::new("ar")),
    };
    // The name rustc looks for on the target.
    let library = build
        .out
        .join(if cargo_var("CARGO_CFG_TARGET_ENV") == "msvc" {
            "splise_engine.lib"
        } else {
            "libsplise_engine.a"
        });
    let _ = fs::remove_file(&library);
    let mut command = Command::new(&ar.program);
    command.args(&ar.args);
    for (key, value) in &ar.env {
        command.env(key, value);
    }
    if let Some((_, value)) = lookup(build, "ARFLAGS") {
        let mut flags = Vec::new();
        words(&value, &mut flags);
        command.args(flags);
    }
    if msvc {
        let mut out = OsString::from("-out:");
        out.push(&library);
        command.arg("-nologo").arg(out);
    } else if cargo_var("CARGO_CFG_TARGET_VENDOR") == "apple" {
        command.env("ZERO_AR_DATE", "1").arg("crs").arg(&library);
    } else {
        command.arg("crsD").arg(&library);
    }
    for unit in units {
        command.arg(&unit.object);
    }
    let output = command.stdin(Stdio::null()).output();
    match output {
        Ok(output) if output.status.success() => {}
        Ok(output) => {
            let mut text = String::from_utf8_lossy(&output.stderr).into_owned();
            text.push_str(&String::from_utf8_lossy(&output.stdout));
            fail(&format!(
                "the archiver failed: {}\n  {command:?}",
                text.trim_end()
            ))
        }
        Err(e) => fail(&format!(
            "the archiver {:?} could not be run: {e}",
            ar.program
        )),
    }
}

/// The tool `var` names, from its first form that is set (see `lookup`); a value
/// with spaces that is no file is the program and its arguments.
fn tool(build: &mut Build, var: &str) -> Option<Tool> {
    let (from, value) = lookup(build, var)?;
    let mut tool = plain_tool(&value);
    tool.from = Some(from);
    if contains(&value.to_string_lossy(), " ") && !Path::new(&value).is_file() {
        words(&value, &mut tool.args);
        if !tool.args.is_empty() {
            tool.program = tool.args.remove(0);
        }
    }
    Some(tool)
}

/// Appends the words of `value` to `list`.
fn words(value: &OsStr, list: &mut Vec<OsString>) {
    for word in value.to_string_lossy().split_whitespace() {
        list.push(word.into());
    }
}

/// Whether `text` holds `part`, without the code of std's string search.
fn contains(text: &str, part: &str) -> bool {
    let (text, part) = (text.as_bytes(), part.as_bytes());
    let mut i = 0;
    while i + part.len() <= text.len() {
        if &text[i..i + part.len()] == part {
            return true;
        }
        i += 1;
    }
    false
}

fn plain_tool(program: &OsStr) -> Tool {
    Tool {
        program: program.to_owned(),
        args: Vec::new(),
        env: Vec::new(),
        from: None,
    }
}

/// MSVC's `name` where Visual Studio has it, else `name` through PATH.
#[cfg(target_env = "msvc")]
fn msvc_tool(build: &mut Build, name: &str) -> Tool {
    use find_msvc_tools::{Env, EnvGetter};
    use std::cell::RefCell;
    /// Reads the environment for find-msvc-tools, noting the names.
    struct Reader(RefCell<Vec<&'static str>>);
    impl EnvGetter for Reader {
        fn get_env(&self, name: &'static str) -> Option<Env> {
            self.0.borrow_mut().push(name);
            env::var_os(name).map(Env::Owned)
        }
    }
    let reader = Reader(RefCell::new(Vec::new()));
    let arch = build.target.split('-').next().unwrap_or_default();
    let found = find_msvc_tools::find_tool_with_env(arch, name, &reader);
    for var in reader.0.into_inner() {
        // PATH changes too often to rebuild on.
        if var != "PATH" {
            note(build, var);
        }
    }
    match found {
        Some(found) => Tool {
            program: found.path().into(),
            args: Vec::new(),
            env: found.env().into_iter().cloned().collect(),
            from: None,
        },
        None => plain_tool(OsStr::new(name)),
    }
}

#[cfg(not(target_env = "msvc"))]
fn msvc_tool(_: &mut Build, name: &str) -> Tool {
    plain_tool(OsStr::new(name))
}

/// The forms of `var`, most specific first: `var_<target>`, as it is and with
/// underscores, HOST_`var` (a proc macro builds for the host), then `var`.
fn names(target: &str, var: &str) -> [String; 4] {
    let mut underscored = String::new();
    for c in target.chars() {
        underscored.push(if c == '-' || c == '.' { '_' } else { c });
    }
    [
        format!("{var}_{target}"),
        format!("{var}_{underscored}"),
        format!("HOST_{var}"),
        var.to_owned(),
    ]
}

/// The first form of `var` that is set and not empty, with its name.
fn lookup(build: &mut Build, var: &str) -> Option<(String, OsString)> {
    let mut found = None;
    for name in names(&build.target, var) {
        if found.is_none() {
            match env::var_os(&name) {
                Some(value) if !value.is_empty() => found = Some((name.clone(), value)),
                _ => {}
            }
        }
        note(build, &name);
    }
    found
}

/// Notes that the script read `var`.
fn note(build: &mut Build, var: &str) {
    for name in &build.read {
        if name == var {
            return;
        }
    }
    build.read.push(var.to_owned());
}

/// A variable cargo sets for build scripts, empty when it does not.
fn cargo_var(name: &str) -> String {
    env::var(name).unwrap_or_default()
}

fn create(path: &Path) -> fs::File {
    fs::File::create(path).unwrap_or_else(|e| fail(&format!("{}: {e}", path.display())))
}

fn write(path: &Path, contents: &[u8]) {
    if let Err(e) = fs::write(path, contents) {
        fail(&format!("{}: {e}", path.display()));
    }
}

/// Ends the build when a unit did not compile, with the compiler's first error,
/// once, the variables its command took from the environment, and the command.
fn did_not_compile(command: &Command, unit: &Unit) -> ! {
    eprintln!(
        "error: splise's C++ engine did not compile. The compiler's first error, on {}:",
        unit.files
    );
    // MSVC reports on stdout. The first line that names an error (else the first
    // line), and the source excerpt that the compiler indents below it.
    let mut text = fs::read(unit.object.with_extension("stderr")).unwrap_or_default();
    text.extend(fs::read(unit.object.with_extension("stdout")).unwrap_or_default());
    let text = String::from_utf8_lossy(&text);
    let named = contains(&text, "error");
    let mut printed = false;
    for line in text.lines() {
        if printed {
            if !line.starts_with(' ') {
                break;
            }
        } else if named && !contains(line, "error") {
            continue;
        }
        eprintln!("  {line}");
        printed = true;
    }
    if !printed {
        eprintln!("  (it printed nothing)");
    }
    let target = cargo_var("TARGET");
    let mut set = false;
    for var in ["CXX", "CPPFLAGS", "CXXFLAGS"] {
        for name in &names(&target, var) {
            if let Some(value) = env::var_os(name) {
                if !set {
                    eprintln!(
                        "From the environment (CPPFLAGS and CXXFLAGS come after the build's own flags):"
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
             so are their forms with _<target> and HOST_."
        );
    }
    eprint!("The command: {:?}", command.get_program());
    for arg in command.get_args() {
        eprint!(" {arg:?}");
    }
    eprintln!();
    process::exit(1);
}

/// Ends the build with one message saying how to get a C++ compiler.
fn no_compiler(cxx: &Tool, error: &std::io::Error) -> ! {
    let from = match &cxx.from {
        Some(name) => format!(" (from {name})"),
        None => String::new(),
    };
    eprintln!(
        "\
error: splise needs a C++17 compiler to build its engine, and none could be run.
  Tried `{}`{from}: {error}.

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
        Path::new(&cxx.program).display()
    );
    process::exit(1);
}

/// Ends the build with an error that is neither a compiler's nor a missing one.
fn fail(error: &str) -> ! {
    eprintln!("error: splise's C++ engine did not build: {error}");
    process::exit(1);
}
