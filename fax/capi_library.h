// The CAPI 2.0 library of the system, bound through dlopen so that the tool starts and runs every other
// job on a machine without ISDN. The library is <program folder>/libcapi20.so.3 when that file is
// there, else the system's libcapi20.so.3 (tests name another in KORVAN_CAPI_LIBRARY).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#ifndef __NO_CAPIUTILS__
#define __NO_CAPIUTILS__  // the C message helpers are not used
#endif
#include <capi20.h>
#include <capi_debug.h>

namespace fax {

// CAPI answers the engine tells apart.
constexpr unsigned kCapiNoError = 0x0000;
constexpr unsigned kCapiReceiveQueueEmpty = 0x1104;
constexpr unsigned kCapiNotInstalled = 0x1009;

// The library in a program folder, the system's library, and the one the fax engine loads.
std::string programFolderCapiLibrary(std::string_view programFolder);
std::string systemCapiLibrary();
std::string capiLibraryToLoad();

// One loaded CAPI library: its standard entries, resolved once. The library's own debug lines
// (Debian's library writes dozens per failing call to standard error) are discarded, so that they
// reach neither a console nor a log.
class CapiLibrary {
 public:
  // Nothing when the library cannot be loaded or lacks one of the standard entries.
  static std::unique_ptr<CapiLibrary> load(const std::string& library);
  ~CapiLibrary();
  CapiLibrary(const CapiLibrary&) = delete;
  CapiLibrary& operator=(const CapiLibrary&) = delete;

  decltype(&capi20_register) registerApplication = nullptr;
  decltype(&capi20_release) release = nullptr;
  decltype(&capi20_put_message) putMessage = nullptr;
  decltype(&capi20_get_message) getMessage = nullptr;
  decltype(&capi20_waitformessage) waitForMessage = nullptr;
  decltype(&capi20_isinstalled) isInstalled = nullptr;
  decltype(&capi20_get_manufacturer) getManufacturer = nullptr;
  decltype(&capi20_get_serial_number) getSerialNumber = nullptr;

 private:
  explicit CapiLibrary(void* handle) : handle_(handle) {}
  void* handle_;
};

// The library of this process, loaded on first use and kept; nullptr while it cannot be loaded (a
// later call tries again).
const CapiLibrary* processCapiLibrary();

}  // namespace fax
