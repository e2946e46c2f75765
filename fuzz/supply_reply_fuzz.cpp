// Any bytes as a supplier's reply file: the first byte picks the supplier (ALKA, Spicers, BUERORING,
// SHARP) and the mode (confirmation or delivery), the rest is the file's text. Entries are read or
// the text is passed over; never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/tool_folder.h"
#include "tool/supply/supply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* const kCodes[] = {"A", "S", "B", "R"};
  static const char* const kNames[] = {"ACK.1", "ACK-0815-123456789.txt", "desadv.xml", "LIEFERG2.DAT"};
  const unsigned pick = data[0] % 4;
  const int mode = (data[0] / 4) % 2;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  fuzz::ToolFolder folder;
  for (const auto& e : tool::supply::parseReply(text, kCodes[pick], mode, kNames[pick])) {
    (void)tool::supply::orderNumberOfKey(e.orderReference);
  }
  return 0;
}
