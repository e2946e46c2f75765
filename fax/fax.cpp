#include "fax/fax.h"

#include <array>
#include <cstring>

#include "fax/capi_library.h"
#include "fax/engine.h"

namespace fax {

namespace {

// The text a CAPI information call wrote into our buffer, never read past the buffer.
template <size_t N>
std::string bufferText(const unsigned char* answer, const std::array<unsigned char, N>& buffer) {
  if (answer == nullptr) return {};
  const void* end = std::memchr(buffer.data(), 0, buffer.size());
  const size_t length =
      end != nullptr ? static_cast<size_t>(static_cast<const unsigned char*>(end) - buffer.data()) : buffer.size();
  return std::string(reinterpret_cast<const char*>(buffer.data()), length);
}

}  // namespace

int HBCAPIFAX(const std::string& cFile, const std::string& cNumber, const std::string& cHeadline,
              const std::string& cStationId, const StatusCallback& bStatus) {
  Engine engine(processCapiLibrary(), platform::clock::processClock());
  return engine.sendFax(cFile, cNumber, cHeadline, cStationId, bStatus);
}

int HBCAPIRECVFAX(const std::string& cFile, const std::string& cHeadline, const std::string& cStationId,
                  const std::string& cOwnNumber, const StatusCallback& bStatus) {
  Engine engine(processCapiLibrary(), platform::clock::processClock());
  return engine.receiveFax(cFile, cHeadline, cStationId, cOwnNumber, bStatus);
}

long HBCAPIINSTALLED() {
  const CapiLibrary* capi = processCapiLibrary();
  return capi != nullptr ? static_cast<long>(capi->isInstalled()) : static_cast<long>(kCapiNotInstalled);
}

std::string HBCAPIMANUFACTURER() {
  const CapiLibrary* capi = processCapiLibrary();
  if (capi == nullptr) return {};
  std::array<unsigned char, 64> buffer{};
  return bufferText(capi->getManufacturer(0, buffer.data()), buffer);
}

// The standard's serial number is at most 7 digits and a zero; the larger buffer leaves room for a
// library that writes more.
std::string HBCAPISERIAL() {
  const CapiLibrary* capi = processCapiLibrary();
  if (capi == nullptr) return {};
  std::array<unsigned char, 64> buffer{};
  return bufferText(capi->getSerialNumber(0, buffer.data()), buffer);
}

}  // namespace fax
