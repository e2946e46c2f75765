#include "platform/lazy/lazy.h"

#include <dlfcn.h>
#include <errno.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char* what, const platform::lazy::Library& library, const char* name) {
  const char* reason = ::dlerror();
  std::fprintf(stderr, "%s: %s %s (function %s): %s\n", program_invocation_short_name, what, library.soname, name,
               reason != nullptr ? reason : "unknown reason");
  std::abort();
}

}  // namespace

extern "C" void* korvan_lazy_bind(platform::lazy::Library* library, std::size_t index) noexcept {
  const char* name = library->strings + library->offsets[index];
  // No lock (one held across dlopen() could deadlock against the loader's own): threads that make
  // their first calls at once may each dlopen(), which hands them the same handle; one is kept, the
  // others' reference is given back.
  std::atomic_ref<void*> handle(library->handle);
  void* h = handle.load(std::memory_order_acquire);
  if (h == nullptr) {
    // Global and bound now, as when the library was linked: its dependants see its symbols, and a
    // missing dependency shows here rather than at some later call.
    void* opened = ::dlopen(library->soname, RTLD_NOW | RTLD_GLOBAL);
    if (opened == nullptr) fail("cannot load", *library, name);
    if (handle.compare_exchange_strong(h, opened, std::memory_order_acq_rel)) {
      h = opened;
    } else {
      ::dlclose(opened);
    }
  }
  ::dlerror();
  // The library's own handle: its definition, never a stub of the program's (they are hidden anyway).
  void* function = ::dlsym(h, name);
  if (function == nullptr) fail("cannot find in", *library, name);
  std::atomic_ref<void*>(library->slots[index]).store(function, std::memory_order_release);
  return function;
}
