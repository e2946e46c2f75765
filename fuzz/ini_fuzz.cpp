// Any bytes as an INI file: read, changed and written back; what is written reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/ini/ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using platform::ini::IniText;
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  IniText ini(content);
  for (const auto& section : ini.sections()) {
    for (const auto& key : ini.keys(section)) (void)ini.value(section, key);
  }
  ini.set("SYSTEM", "PATH", "/srv/korvan");
  ini.set("FAX", "IDNR", std::nullopt);
  const std::string written = ini.text();
  if (IniText(written).value("SYSTEM", "PATH") != "/srv/korvan") std::abort();
  if (IniText(written).text() != written) std::abort();
  return 0;
}
