//! Compiles the C++ engine under core/ into a static archive and links it into the
//! proc macro, running the host's C++ compiler and archiver itself.
//!
//! Every user compiles this script at opt-level 0 on every cold build, and that
//! compile comes before the engine's, so it is plain code over few types: strings
//! scanned by byte rather than through std's iterators and patterns, and no
//! dependency off MSVC hosts.
//!
//! The engine compiles in a fixed number of units, each a generated file that
//! includes some of the engine's files. The units follow from the sources alone,
//! so the archive has the same bytes whatever the job count or the directories;
//! at most NUM_JOBS of them compile at once.

use std::env::{self, VarError};
use std::fs;
use std::mem::ManuallyDrop;
use std::path::{Path, MAIN_SEPARATOR};
use std::process::{exit, Child, Command, Stdio};

/// The units the engine compiles in, grouped by what each file costs the compiler
/// so that they take about as long each: two jobs compile them in three even
/// rounds, more jobs all at once. More units would add compiler start-ups and
/// header parsing that few jobs pay for; fewer would leave many jobs idle. A file
/// named in none joins the first unit.
const UNITS: &[&[&str]] = &[
    &["join.cpp", "unicode_case.cpp", "buffer.cpp"],
    &["expand.cpp", "entry.cpp", "memory.cpp"],
    &["segment.cpp", "operation.cpp"],
    &["host.cpp", "unicode.cpp", "literal.cpp"],
    // The light units: the files whose code runs little per token (attributes,
    // errors, quoting), which GCC and Clang compile at -Og. That costs about 40 %
    // less than -O1 and slows no expansion measurably.
    &["attr.cpp", "unicode_quote.cpp"],
    &["attr_value.cpp", "error.cpp"],
];

/// The number of light units, last in UNITS.
const LIGHT_UNITS: usize = 2;

/// GCC's -O1 passes that cost about a tenth of the engine's compile and gave its
/// expansions no measurable speed: points-to analysis, dead-store elimination,
/// if-conversion, the loop optimiser and loop-invariant motion. GCC 4 has these
/// flags; Clang refuses them.
const GCC_FEWER_PASSES: &[&str] = &[
    "-fno-tree-pta",
    "-fno-dse",
    "-fno-tree-dse",
    "-fno-if-conversion",
    "-fno-if-conversion2",
    "-fno-tree-loop-optimize",
    "-fno-tree-ch",
    "-fno-move-loop-invariants",
];

/// One compile.
struct Unit {
    source: String,
    /// Its outputs' path without extension: the object, and the compiler's
    /// stdout and stderr, kept in files so that no compile waits on a pipe.
    base: String,
    object: String,
    /// The engine files it compiles, for messages.
    files: String,
    /// The generated source, which includes the files.
    text: String,
    /// Whether it compiles light files.
    light: bool,
    child: Option<Child>,
}

/// A program to run: its words, as CXX="ccache g++" gives two.
struct Tool {
    words: Vec<String>,
    /// The variable that named it, or empty.
    from: String,
    /// Variables the program needs (MSVC's INCLUDE and LIB).
    #[cfg(target_env = "msvc")]
    env: Vec<(std::ffi::OsString, std::ffi::OsString)>,
}

/// What the script learns about its environment.
struct Build {
    target: String,
    out: String,
    /// Whether the target is MSVC's, and Apple's.
    msvc_target: bool,
    apple: bool,
    /// Every variable read, for cargo to rerun the script when one changes.
    read: Vec<String>,
}

fn main() {
    let mut build = Build {
        target: var("TARGET"),
        out: var("OUT_DIR"),
        msvc_target: var("CARGO_CFG_TARGET_ENV") == "msvc",
        apple: var("CARGO_CFG_TARGET_VENDOR") == "apple",
        read: Vec::new(),
    };

    let cxx = match tool(&mut build, "CXX") {
        Some(cxx) => cxx,
        None if build.msvc_target => msvc_tool(&mut build, "cl.exe"),
        None if build.target.ends_with("windows-gnu") => plain_tool("g++"),
        None => plain_tool("c++"),
    };
    let stem = compiler_stem(&cxx);
    let clang_cl = stem.starts_with("clang-cl");
    let msvc = clang_cl
        || stem == "cl"
        || build.msvc_target
            && !(contains(&stem, "++") || contains(&stem, "gcc") || stem.starts_with("clang"));
    let mut own = own_flags(&mut build, msvc, clang_cl);
    if !msvc && !build.apple && is_gcc(&cxx, &stem) {
        add(&mut own, GCC_FEWER_PASSES);
    }
    let mut user = Vec::new();
    words(&lookup(&mut build, "CPPFLAGS").1, &mut user);
    words(&lookup(&mut build, "CXXFLAGS").1, &mut user);
    let mut listed = String::new();
    for flag in own.iter() {
        listed.push_str(flag);
        listed.push('\n');
    }
    for flag in user.iter() {
        listed.push_str(flag);
        listed.push('\n');
    }
    write(&path(&build.out, "engine-flags"), &listed);

    let probes = var("SPLISE_PROBES") == "1";
    note(&mut build, "SPLISE_PROBES");
    let object = if msvc { ".obj" } else { ".o" };
    let mut units = engine_units(&build.out, object);
    if probes {
        probe_units(&build.out, object, &mut units);
    }
    compile(&cxx, msvc, [&own, &user], &mut units);
    archive(&mut build, msvc, &units);

    let mut stdout = String::from("cargo:rerun-if-changed=core\n");
    for name in &build.read {
        stdout.push_str("cargo:rerun-if-env-changed=");
        stdout.push_str(name);
        stdout.push('\n');
    }
    // Cargo before 1.77 warns about this line, and rustc checks cfgs from 1.80 on:
    // the cfg target_abi, which cargo passes on from rustc 1.78, tells them apart.
    if env::var_os("CARGO_CFG_TARGET_ABI").is_some() {
        stdout.push_str("cargo:rustc-check-cfg=cfg(splise_probes)\n");
    }
    if probes {
        stdout.push_str("cargo:rustc-cfg=splise_probes\n");
    }
    stdout.push_str("cargo:rustc-link-search=native=");
    stdout.push_str(&build.out);
    stdout.push_str("\ncargo:rustc-link-lib=static=splise_engine\n");
    for unit in &units {
        let text = read(&unit.base, ".stderr");
        let mut rest = text.as_str();
        while !rest.is_empty() {
            let line = next_line(&mut rest);
            stdout.push_str("cargo:warning=");
            stdout.push_str(line);
            stdout.push('\n');
        }
    }
    print!("{stdout}");
}

/// The flags of every compile before CPPFLAGS and CXXFLAGS. Cargo builds a proc
/// macro at opt-level 0 when it is a dependency, where the engine would run many
/// times slower, so the engine is optimised whatever the profile: GCC and Clang at
/// -O1, which compiles faster than -O2 and expands about as fast, and MSVC at /O2,
/// its level for speed. No debug info, which no user needs.
fn own_flags(build: &mut Build, msvc: bool, clang_cl: bool) -> Vec<String> {
    let mut flags = Vec::new();
    let arch = var("CARGO_CFG_TARGET_ARCH");
    if msvc {
        // No /EH: C++ without exceptions.
        add(
            &mut flags,
            &["-nologo", "-std:c++17", "-O2", "/GR-", "-Brepro", "-W4"],
        );
        let features = format!(",{},", var("CARGO_CFG_TARGET_FEATURE"));
        let crt_static = contains(&features, ",crt-static,");
        add(&mut flags, &[if crt_static { "-MT" } else { "-MD" }]);
        // clang-cl builds for its own default target, which cl.exe has no flag for:
        // a 32-bit rustc needs 32-bit objects.
        if clang_cl {
            flags.push(format!("--target={}", build.target));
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
        if var("CARGO_CFG_TARGET_OS") != "windows" {
            add(&mut flags, &["-fPIC"]);
        }
        // For a 32-bit rustc with a multilib compiler, say.
        if arch == "x86" {
            add(&mut flags, &["-m32"]);
        } else if arch == "x86_64" && var("CARGO_CFG_TARGET_POINTER_WIDTH") == "32" {
            add(&mut flags, &["-mx32"]);
        } else if arch == "x86_64" {
            add(&mut flags, &["-m64"]);
        }
    }
    if !msvc && build.apple {
        // For an x86_64 rustc on an arm64 Mac, say.
        let name = match arch.as_str() {
            "aarch64" => "arm64",
            "x86" => "i386",
            _ => first_part(&build.target),
        };
        add(&mut flags, &["-arch", name]);
        if var("CARGO_CFG_TARGET_OS") == "macos" {
            // The macOS rustc links for, so that the linker does not warn that the
            // engine was built for a newer one: rustc's default unless set.
            let mut version = var("MACOSX_DEPLOYMENT_TARGET");
            note(build, "MACOSX_DEPLOYMENT_TARGET");
            if version.is_empty() {
                version = String::from(if arch == "aarch64" { "11.0" } else { "10.12" });
            }
            flags.push(format!("-mmacosx-version-min={version}"));
        }
    }
    // Relative to the package, which cargo runs the script in, so that no path of
    // the build machine reaches the objects.
    add(&mut flags, &["-Icore"]);
    flags
}

/// Whether `cxx` is GCC: only GCC's answer to --version names the Free Software
/// Foundation, and Clang's names clang, also where it is installed as c++ or g++.
/// The probe runs the driver alone, a few milliseconds; Clang by name needs none,
/// nor do Apple's compilers, which are Clang and which the caller leaves out. A
/// compiler that cannot run is no GCC, and its compile says so.
fn is_gcc(cxx: &Tool, stem: &str) -> bool {
    if stem.starts_with("clang") {
        return false;
    }
    let mut words = Vec::new();
    extend(&mut words, &cxx.words);
    add(&mut words, &["--version"]);
    match command(cxx, &words).output() {
        Ok(output) => {
            let text = String::from_utf8_lossy(&output.stdout);
            contains(&text, "Free Software Foundation") && !contains(&text, "clang")
        }
        Err(_) => false,
    }
}

/// Appends copies of `list` to `words`, one by one: cloning the vector would
/// compile std's code for cloning and extending by slices besides.
fn extend(words: &mut Vec<String>, list: &[String]) {
    for word in list {
        words.push(word.clone());
    }
}

/// Appends `list` to `flags`.
fn add(flags: &mut Vec<String>, list: &[&str]) {
    for flag in list {
        flags.push(String::from(*flag));
    }
}

/// The compiler's file name without extension, lowercased. The family follows from
/// it: cl and clang-cl take MSVC's flags, and so, on an MSVC target, does any
/// compiler whose name is not GCC's or Clang's.
fn compiler_stem(cxx: &Tool) -> String {
    // With CXX="ccache cl", the compiler is the last word that is no flag.
    let mut name = cxx.words[0].as_str();
    for word in &cxx.words[1..] {
        if !word.starts_with('-') {
            name = word;
        }
    }
    let bytes = name.as_bytes();
    let (mut start, mut end) = (0, bytes.len());
    for i in 0..bytes.len() {
        if bytes[i] == b'/' || bytes[i] == b'\\' {
            start = i + 1;
            end = bytes.len();
        } else if bytes[i] == b'.' && i > start {
            end = i;
        }
    }
    let mut stem = String::from(&name[start..end]);
    stem.make_ascii_lowercase();
    stem
}

/// The engine's files, core/*.cpp, in the units of UNITS that have any.
fn engine_units(out: &str, object: &str) -> Vec<Unit> {
    let mut units: Vec<Unit> = Vec::new();
    for i in 0..UNITS.len() {
        let base = path(out, &format!("engine-{i}"));
        units.push(unit(format!("{base}.cpp"), base, object, String::new()));
        units[i].light = i + LIGHT_UNITS >= UNITS.len();
    }
    for name in &cpp_files("core") {
        let mut at = 0;
        for (i, listed) in UNITS.iter().enumerate() {
            for listed in *listed {
                if name == listed {
                    at = i;
                }
            }
        }
        let unit = &mut units[at];
        if !unit.files.is_empty() {
            unit.files.push_str(", ");
        }
        unit.files.push_str("core/");
        unit.files.push_str(name);
        // The compiler finds the file through the include directory core.
        unit.text.push_str("#include \"");
        unit.text.push_str(name);
        unit.text.push_str("\"\n");
    }
    let mut i = 0;
    while i < units.len() {
        if units[i].text.is_empty() {
            units.remove(i);
        } else {
            write(&units[i].source, &units[i].text);
            i += 1;
        }
    }
    units
}

/// The engine's test probes, core/probes/*.cpp, one unit each.
fn probe_units(out: &str, object: &str, units: &mut Vec<Unit>) {
    if !Path::new("core/probes").is_dir() {
        return;
    }
    for name in &cpp_files("core/probes") {
        let stem = &name[..name.len() - ".cpp".len()];
        let base = path(out, &format!("probe-{stem}"));
        let files = format!("core/probes/{name}");
        units.push(unit(files.clone(), base, object, files));
    }
}

fn unit(source: String, base: String, object: &str, files: String) -> Unit {
    Unit {
        source,
        object: format!("{base}{object}"),
        base,
        files,
        text: String::new(),
        light: false,
        child: None,
    }
}

/// The names of the .cpp files in `dir`, sorted.
fn cpp_files(dir: &str) -> Vec<String> {
    let mut files: Vec<String> = Vec::new();
    let entries = match fs::read_dir(dir) {
        Ok(entries) => entries,
        Err(e) => fail_io(dir, &e),
    };
    for entry in entries {
        let name = match entry {
            Ok(entry) => match entry.file_name().into_string() {
                Ok(name) => name,
                Err(_) => continue,
            },
            Err(e) => fail_io(dir, &e),
        };
        if !name.ends_with(".cpp") {
            continue;
        }
        // By insertion, as the lists are short and std's sort is much code to compile.
        let mut at = files.len();
        while at > 0 && files[at - 1] > name {
            at -= 1;
        }
        files.insert(at, name);
    }
    files
}

/// Compiles the units, at most NUM_JOBS at once; the build ends on a failure.
fn compile(cxx: &Tool, msvc: bool, flags: [&[String]; 2], units: &mut [Unit]) {
    let mut limit: usize = 0;
    for &digit in var("NUM_JOBS").as_bytes() {
        if digit.is_ascii_digit() && limit < 1 << 16 {
            limit = limit * 10 + usize::from(digit - b'0');
        }
    }
    if limit == 0 {
        limit = 1;
    }
    let (mut next, mut oldest, mut failed) = (0, 0, units.len());
    loop {
        // After a failure no further unit starts.
        if next < units.len() && failed == units.len() && next - oldest < limit {
            let unit = &mut units[next];
            let mut command = command(cxx, &compile_words(cxx, msvc, flags, unit));
            command.stdout(create(&unit.base, ".stdout"));
            command.stderr(create(&unit.base, ".stderr"));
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
                Ok(_) if oldest < failed => failed = oldest,
                Ok(_) => {}
                Err(e) => fail_io("a compiler was lost", &e),
            }
        }
        oldest += 1;
    }
    if failed < units.len() {
        did_not_compile(
            &compile_words(cxx, msvc, flags, &units[failed]),
            &units[failed],
        );
    }
}

/// The words of the command that compiles `unit`: the build's own flags, a light
/// unit's level, then CPPFLAGS and CXXFLAGS, which have the last word. MSVC takes
/// the object after -Fo and the source after /Tp, so that a path starting with / is
/// no flag to clang-cl.
fn compile_words(cxx: &Tool, msvc: bool, flags: [&[String]; 2], unit: &Unit) -> Vec<String> {
    let mut words = Vec::new();
    extend(&mut words, &cxx.words);
    extend(&mut words, flags[0]);
    if unit.light && !msvc {
        add(&mut words, &["-Og"]);
    }
    extend(&mut words, flags[1]);
    add(&mut words, &["-c"]);
    if msvc {
        words.push(format!("-Fo{}", unit.object));
        words.push(format!("/Tp{}", unit.source));
    } else {
        add(&mut words, &["-o", &unit.object, &unit.source]);
    }
    words
}

/// The command that runs `words`, with what `tool` needs and no input. It is never
/// dropped: the drop code of a Command, with its map of variables, would be a
/// twentieth of this script's compile, and the script ends soon after.
fn command(tool: &Tool, words: &[String]) -> ManuallyDrop<Command> {
    let mut command = ManuallyDrop::new(Command::new(&words[0]));
    command.args(&words[1..]).stdin(Stdio::null());
    #[cfg(target_env = "msvc")]
    for (key, value) in &tool.env {
        command.env(key, value);
    }
    let _ = tool;
    command
}

/// Writes the archive of the units' objects, in their order, deterministically:
/// GNU ar with D, Apple's with ZERO_AR_DATE.
fn archive(build: &mut Build, msvc: bool, units: &[Unit]) {
    let ar = match tool(build, "AR") {
        Some(ar) => ar,
        None if msvc => msvc_tool(build, "lib.exe"),
        None => plain_tool("ar"),
    };
    // The name rustc looks for on the target.
    let library = path(
        &build.out,
        if build.msvc_target {
            "splise_engine.lib"
        } else {
            "libsplise_engine.a"
        },
    );
    let _ = fs::remove_file(&library);
    let mut words = Vec::new();
    extend(&mut words, &ar.words);
    let apple = build.apple;
    self::words(&lookup(build, "ARFLAGS").1, &mut words);
    if msvc {
        add(&mut words, &["-nologo"]);
        words.push(format!("-out:{library}"));
    } else {
        add(&mut words, &[if apple { "crs" } else { "crsD" }, &library]);
    }
    for unit in units {
        words.push(unit.object.clone());
    }
    let mut command = command(&ar, &words);
    if apple && !msvc {
        command.env("ZERO_AR_DATE", "1");
    }
    match command.output() {
        Ok(output) if output.status.success() => {}
        Ok(output) => {
            let mut text = String::from_utf8_lossy(&output.stderr).into_owned();
            text.push_str(&String::from_utf8_lossy(&output.stdout));
            // Without its trailing line ends, and without std's Unicode-aware trim.
            while text.ends_with('\n') || text.ends_with('\r') {
                text.pop();
            }
            fail(&format!(
                "the archiver failed: {text}\n  {}",
                quoted(&words)
            ))
        }
        Err(e) => fail_io(&format!("the archiver {:?} could not be run", words[0]), &e),
    }
}

/// The tool `var` names, from its first form that is set (see `lookup`); a value
/// with spaces that is no file is the program and its arguments.
fn tool(build: &mut Build, var: &str) -> Option<Tool> {
    let (from, value) = lookup(build, var);
    if value.is_empty() {
        return None;
    }
    let mut tool = plain_tool(&value);
    tool.from = from;
    if contains(&value, " ") && !Path::new(&value).is_file() {
        let mut list = Vec::new();
        words(&value, &mut list);
        if !list.is_empty() {
            tool.words = list;
        }
    }
    Some(tool)
}

/// Appends the words of `value`, split at ASCII whitespace, to `list`.
fn words(value: &str, list: &mut Vec<String>) {
    let bytes = value.as_bytes();
    let (mut start, mut i) = (0, 0);
    while i <= bytes.len() {
        if i == bytes.len() || bytes[i].is_ascii_whitespace() {
            if start < i {
                list.push(String::from(&value[start..i]));
            }
            start = i + 1;
        }
        i += 1;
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

/// What comes before the first '-' of `text`.
fn first_part(text: &str) -> &str {
    let bytes = text.as_bytes();
    let mut end = 0;
    while end < bytes.len() && bytes[end] != b'-' {
        end += 1;
    }
    &text[..end]
}

/// Takes the first line off `rest`, without its line end.
fn next_line<'a>(rest: &mut &'a str) -> &'a str {
    let text: &'a str = rest;
    let bytes = text.as_bytes();
    let mut end = 0;
    while end < bytes.len() && bytes[end] != b'\n' {
        end += 1;
    }
    *rest = if end < bytes.len() {
        &text[end + 1..]
    } else {
        ""
    };
    if end > 0 && bytes[end - 1] == b'\r' {
        end -= 1;
    }
    &text[..end]
}

fn plain_tool(program: &str) -> Tool {
    Tool {
        words: vec![String::from(program)],
        from: String::new(),
        #[cfg(target_env = "msvc")]
        env: Vec::new(),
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
    let found = find_msvc_tools::find_tool_with_env(first_part(&build.target), name, &reader);
    for var in reader.0.into_inner() {
        // PATH changes too often to rebuild on.
        if var != "PATH" {
            note(build, var);
        }
    }
    match found {
        Some(found) => Tool {
            words: vec![found.path().to_string_lossy().into_owned()],
            from: String::new(),
            env: found.env().into_iter().cloned().collect(),
        },
        None => plain_tool(name),
    }
}

#[cfg(not(target_env = "msvc"))]
fn msvc_tool(_: &mut Build, name: &str) -> Tool {
    plain_tool(name)
}

/// The forms of `var`, most specific first: `var_<target>`, as it is and with
/// underscores, HOST_`var` (a proc macro builds for the host), then `var`.
fn names(target: &str, var: &str) -> [String; 4] {
    let mut underscored = String::new();
    for &byte in target.as_bytes() {
        // Target names are ASCII.
        let byte = if byte == b'-' || byte == b'.' {
            b'_'
        } else {
            byte
        };
        underscored.push(char::from(byte));
    }
    [
        format!("{var}_{target}"),
        format!("{var}_{underscored}"),
        format!("HOST_{var}"),
        String::from(var),
    ]
}

/// The first form of `var` that is set and not empty, with its name; two empty
/// strings when none is.
fn lookup(build: &mut Build, var: &str) -> (String, String) {
    let names = names(&build.target, var);
    let mut found = (String::new(), String::new());
    for name in &names {
        if found.1.is_empty() {
            found = (name.clone(), self::var(name));
        }
        note(build, name);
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
    build.read.push(String::from(var));
}

/// The variable `name`, empty when it is not set; one that is not Unicode ends the
/// build, as no compiler, flag or path of a build can be passed on from it intact.
fn var(name: &str) -> String {
    match env::var(name) {
        Ok(value) => value,
        Err(VarError::NotPresent) => String::new(),
        Err(VarError::NotUnicode(_)) => fail(&format!("{name} is not valid Unicode")),
    }
}

/// `name` in the directory `dir`.
fn path(dir: &str, name: &str) -> String {
    format!("{dir}{MAIN_SEPARATOR}{name}")
}

/// Creates the file `base` + `extension`.
fn create(base: &str, extension: &str) -> fs::File {
    let path = format!("{base}{extension}");
    match fs::File::create(&path) {
        Ok(file) => file,
        Err(e) => fail_io(&path, &e),
    }
}

fn write(path: &str, contents: &str) {
    if let Err(e) = fs::write(path, contents) {
        fail_io(path, &e);
    }
}

/// The text of the file `base` + `extension`, empty when there is none.
fn read(base: &str, extension: &str) -> String {
    match fs::read(format!("{base}{extension}")) {
        Ok(bytes) => String::from_utf8_lossy(&bytes).into_owned(),
        Err(_) => String::new(),
    }
}

/// `words` as a shell shows them, each quoted.
fn quoted(words: &[String]) -> String {
    let mut text = String::new();
    for word in words {
        if !text.is_empty() {
            text.push(' ');
        }
        text.push_str(&format!("{word:?}"));
    }
    text
}

/// Ends the build when a unit did not compile, with the compiler's first error,
/// once, the variables its command took from the environment, and the command.
fn did_not_compile(command: &[String], unit: &Unit) -> ! {
    eprintln!(
        "error: splise's C++ engine did not compile. The compiler's first error, on {}:",
        unit.files
    );
    // MSVC reports on stdout. The first line that names an error (else the first
    // line), and the source excerpt that the compiler indents below it.
    let mut text = read(&unit.base, ".stderr");
    text.push_str(&read(&unit.base, ".stdout"));
    let named = contains(&text, "error");
    let mut rest = text.as_str();
    let mut printed = false;
    while !rest.is_empty() {
        let line = next_line(&mut rest);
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
    let target = var("TARGET");
    let mut set = false;
    for var in &["CXX", "CPPFLAGS", "CXXFLAGS"] {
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
    eprintln!("The command: {}", quoted(command));
    exit(1);
}

/// Ends the build with one message saying how to get a C++ compiler.
fn no_compiler(cxx: &Tool, error: &std::io::Error) -> ! {
    let from = if cxx.from.is_empty() {
        String::new()
    } else {
        format!(" (from {})", cxx.from)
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
        cxx.words[0]
    );
    exit(1);
}

/// Ends the build on an I/O error about `what`.
fn fail_io(what: &str, error: &std::io::Error) -> ! {
    fail(&format!("{what}: {error}"))
}

/// Ends the build with an error that is neither a compiler's nor a missing one.
fn fail(error: &str) -> ! {
    eprintln!("error: splise's C++ engine did not build: {error}");
    exit(1);
}
