/*
 * Tests whether a library loads, and calls one entry of telmic.so in the program folder.
 * boundEntry resolves the entry once and caches it in a static; it stores nothing on failure, so a
 * later TELCALL tries again. TELCALL turns each value into a pointer-sized integer and casts the
 * entry to the function type with that many arguments.
 */
#include "tool/dynamic_library.h"

#include <dlfcn.h>

#include "platform/path/path.h"
#include "platform/trust/trust.h"
#include "tool/logs.h"
#include "tool/run_settings.h"

namespace tool {

namespace {

using Arg = std::intptr_t;
using Entry0 = long (*)();
using Entry1 = long (*)(Arg);
using Entry2 = long (*)(Arg, Arg);
using Entry3 = long (*)(Arg, Arg, Arg);
using Entry4 = long (*)(Arg, Arg, Arg, Arg);
using Entry5 = long (*)(Arg, Arg, Arg, Arg, Arg);
using Entry6 = long (*)(Arg, Arg, Arg, Arg, Arg, Arg);
using Entry7 = long (*)(Arg, Arg, Arg, Arg, Arg, Arg, Arg);
using Entry8 = long (*)(Arg, Arg, Arg, Arg, Arg, Arg, Arg, Arg);
using Entry9 = long (*)(Arg, Arg, Arg, Arg, Arg, Arg, Arg, Arg, Arg);

// The binding of the process: the library stays loaded once its entry was found.
void* boundEntry() {
  // Set only after a symbol is found, so a missing library or entry is looked up again on the next
  // call.
  static void* entry = nullptr;
  if (entry != nullptr) return entry;
  const std::string library = pluginLibrary();
  // Loaded into this process with its rights: only from a file no one else can change.
  const platform::trust::Checked checked = platform::trust::checkProgram(library);
  if (!checked.trusted()) {
    // A missing file gives no report; any other refusal is reported before answering nothing.
    if (!checked.missing) refuseProgram(library, checked.refusal);
    return nullptr;
  }
  // RTLD_NOW resolves all symbols at load, so unresolved ones fail here rather than during a call.
  void* handle = ::dlopen(checked.path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return nullptr;
  void* symbol = ::dlsym(handle, "TELCALL");
  if (symbol == nullptr) symbol = ::dlsym(handle, "TELCALLA");
  // The handle is closed only when neither name is found; on success it is kept open, which keeps
  // the library loaded.
  if (symbol == nullptr) {
    ::dlclose(handle);
    return nullptr;
  }
  entry = symbol;
  return entry;
}

}  // namespace

bool DLLTEST(std::string_view library) {
  const std::string name(library);
  if (name.empty()) return false;  // an empty name would answer this program itself
  // Lazy binding is enough, as the library is freed at once.
  void* handle = ::dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) return false;
  ::dlclose(handle);
  return true;
}

std::string pluginLibrary() {
  return platform::path::join(platform::path::folderOf(runSettings().programFile), "telmic.so");
}

std::optional<long> TELCALL(const std::vector<PluginValue>& values) {
  if (values.size() > 9) return std::nullopt;
  void* entry = boundEntry();
  if (entry == nullptr) return std::nullopt;
  // Unused slots stay zero; text pointers point into the caller's strings, which outlive the call.
  Arg a[9] = {};
  for (size_t i = 0; i < values.size(); ++i) {
    if (const auto* text = std::get_if<std::string>(&values[i])) {
      a[i] = reinterpret_cast<Arg>(text->c_str());
    } else {
      a[i] = static_cast<Arg>(std::get<std::int64_t>(values[i]));
    }
  }
  // The default covers exactly nine values, as more were refused above.
  switch (values.size()) {
    case 0: return reinterpret_cast<Entry0>(entry)();
    case 1: return reinterpret_cast<Entry1>(entry)(a[0]);
    case 2: return reinterpret_cast<Entry2>(entry)(a[0], a[1]);
    case 3: return reinterpret_cast<Entry3>(entry)(a[0], a[1], a[2]);
    case 4: return reinterpret_cast<Entry4>(entry)(a[0], a[1], a[2], a[3]);
    case 5: return reinterpret_cast<Entry5>(entry)(a[0], a[1], a[2], a[3], a[4]);
    case 6: return reinterpret_cast<Entry6>(entry)(a[0], a[1], a[2], a[3], a[4], a[5]);
    case 7: return reinterpret_cast<Entry7>(entry)(a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
    case 8: return reinterpret_cast<Entry8>(entry)(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
    default: return reinterpret_cast<Entry9>(entry)(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
  }
}

}  // namespace tool
