//! Compiles one empty C++ file, as the cheapest possible C++ engine would.

fn main() {
    println!("cargo:rerun-if-changed=empty.cpp");
    cc::Build::new()
        .cpp(true)
        .std("c++17")
        .file("empty.cpp")
        .compile("cc_floor_empty");
}
