// Any bytes as an FTP server's name listing: the names that match a mask are picked, and each one is
// checked before it could become a local file name; never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/ftp/ftp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view listing(reinterpret_cast<const char*>(data), size);
  for (const char* mask : {"*", "*.TXT", "ACK?.*"}) {
    for (const auto& name : platform::ftp::listingNames(listing, mask)) (void)platform::ftp::isPlainName(name);
  }
  return 0;
}
