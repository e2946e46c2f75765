/*
 * Finds and loads the CAPI 2.0 library at run time and resolves its entry points into a
 * CapiLibrary. capiLibraryToLoad picks the file, CapiLibrary::load opens it and binds every
 * standard entry, and processCapiLibrary keeps a single instance per process behind a mutex.
 */
#include "fax/capi_library.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdlib>
#include <mutex>

#include "platform/host/host.h"
#include "platform/path/path.h"

namespace fax {

namespace {

constexpr const char* kLibraryName = "libcapi20.so.3";

// Has the shape of the callback that register_dbg_vprintf receives, and drops every line it is
// given.
int discardDebugLine(const char*, int, const char*, const char*, va_list) { return 0; }

template <typename Entry>
bool bind(void* handle, const char* name, Entry& entry) {
  // dlsym gives a void*, which is cast to the entry's function pointer type. A missing symbol
  // leaves the entry null and returns false.
  entry = reinterpret_cast<Entry>(::dlsym(handle, name));
  return entry != nullptr;
}

}  // namespace

std::string programFolderCapiLibrary(std::string_view programFolder) {
  return platform::path::join(programFolder, kLibraryName);
}

std::string systemCapiLibrary() {
  const char* named = std::getenv("KORVAN_CAPI_LIBRARY");
  return named != nullptr && *named != '\0' ? std::string(named) : std::string(kLibraryName);
}

std::string capiLibraryToLoad() {
  const std::string beside = programFolderCapiLibrary(platform::path::folderOf(platform::host::programFile()));
  // A library beside the program file wins when it exists on disk. Otherwise the name from
  // systemCapiLibrary goes to dlopen, which searches its usual places.
  if (auto found = platform::path::resolveExisting(beside)) return *found;
  return systemCapiLibrary();
}

std::unique_ptr<CapiLibrary> CapiLibrary::load(const std::string& library) {
  if (library.empty()) return nullptr;  // an empty name would answer this program itself
  // RTLD_NOW resolves all of the library's references at load time, so an incomplete library fails
  // here and not on a later call. RTLD_LOCAL keeps its symbols from serving other libraries.
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return nullptr;
  std::unique_ptr<CapiLibrary> capi(new CapiLibrary(handle));
  const bool complete =
      bind(handle, "capi20_register", capi->registerApplication) && bind(handle, "capi20_release", capi->release) &&
      bind(handle, "capi20_put_message", capi->putMessage) && bind(handle, "capi20_get_message", capi->getMessage) &&
      bind(handle, "capi20_waitformessage", capi->waitForMessage) &&
      bind(handle, "capi20_isinstalled", capi->isInstalled) &&
      bind(handle, "capi20_get_manufacturer", capi->getManufacturer) &&
      bind(handle, "capi20_get_serial_number", capi->getSerialNumber);
  // Returning drops capi, whose destructor closes the handle again.
  if (!complete) return nullptr;
  // Not a standard entry: other CAPI libraries may lack it and then have no debug lines to silence.
  decltype(&register_dbg_vprintf) silence = nullptr;
  if (bind(handle, "register_dbg_vprintf", silence)) silence(&discardDebugLine);
  return capi;
}

CapiLibrary::~CapiLibrary() { ::dlclose(handle_); }

const CapiLibrary* processCapiLibrary() {
  static std::mutex mutex;
  static std::unique_ptr<CapiLibrary> bound;
  std::lock_guard<std::mutex> lock(mutex);
  // A failed load leaves bound null, so the next call tries again. A loaded library stays until
  // the process ends, so the returned pointer stays valid.
  if (bound == nullptr) bound = CapiLibrary::load(capiLibraryToLoad());
  return bound.get();
}

}  // namespace fax
