// Binding of the heavy shared libraries on first use. Each start of the job tool loaded 77 libraries
// (printing, drawing, databases, TLS and their dependencies), and most of a start was the dynamic
// loader's work, though a job uses few of them. So the programs do not link those libraries: they link
// stubs generated at build time from the library's own exported functions (lazy_stubs.cmake). A stub
// jumps through its slot; the first call of each function lands in korvan_lazy_bind(), which opens the
// library by its SONAME (once per library), looks the function up in it and puts it in the slot, so
// every later call goes straight to the library.
//
// What the rest may use: nothing but the stub targets korvan_lazy_<name> (lazy_library.cmake) in
// place of the library. Only functions can be stubbed; a library whose data symbols we use stays
// linked. A library or function missing at run time ends the program with one line on standard error
// naming the library and the loader's reason: a call that cannot be made is never made wrongly.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::lazy {

// One library's record in its generated stubs. The layout is the generated assembly's: keep in step
// with lazy_stubs.cmake.
struct Library {
  const char* soname;            // what dlopen() is given, e.g. "libcairo.so.2"
  const char* strings;           // the functions' names, NUL-terminated, one after the other
  const std::uint32_t* offsets;  // offset in strings of each function's name, by index
  void** slots;                  // what each stub jumps through: its binding thunk, then the function
  void* handle;                  // the library once opened (written atomically)
};

}  // namespace platform::lazy

// Called by a stub's binding thunk, with the argument registers saved: the address of function `index`
// of `library`, stored in its slot. Never returns on failure (message on stderr, then abort()).
extern "C" void* korvan_lazy_bind(platform::lazy::Library* library, std::size_t index) noexcept;
