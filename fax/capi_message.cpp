/*
 * Builds outgoing CAPI messages in a fixed buffer and reads fields of incoming ones, both in
 * little-endian order. An OutgoingMessage gets its header from the constructor and its parameters
 * from the writers, in message order. finish then adds the total length, or refuses the message
 * once any write did not fit. IncomingMessage takes its length from the first two bytes and
 * answers 0 or an empty view for any field past it.
 */
#include "fax/capi_message.h"

#include <cstring>

#include "base/byte_order.h"

namespace fax {

namespace {

constexpr uint16_t kT30 = 4;  // B1, B2 and B3 protocol for fax group 3
constexpr uint16_t kMaximumBitRate = 9600;

}  // namespace

// Bytes 2 to 7 hold the application id, command, subcommand and message number. Bytes 0 and 1 are
// left for finish.
OutgoingMessage::OutgoingMessage(uint16_t applId, uint8_t command, uint8_t subcommand, uint16_t number) {
  base::putLe16(&bytes_[2], applId);
  bytes_[4] = command;
  bytes_[5] = subcommand;
  base::putLe16(&bytes_[6], number);
}

bool OutgoingMessage::room(size_t n) {
  // Once overflow_ is set it stays set, so a write that fits after a failed one cannot produce a
  // message with a gap.
  if (overflow_ || length_ + n > kCapacity) {
    overflow_ = true;
    return false;
  }
  return true;
}

void OutgoingMessage::byte(uint8_t v) {
  if (room(1)) bytes_[length_++] = v;
}

void OutgoingMessage::word(uint16_t v) {
  if (!room(2)) return;
  base::putLe16(&bytes_[length_], v);
  length_ += 2;
}

void OutgoingMessage::dword(uint32_t v) {
  if (!room(4)) return;
  base::putLe32(&bytes_[length_], v);
  length_ += 4;
}

void OutgoingMessage::qword(uint64_t v) {
  if (!room(8)) return;
  base::putLe64(&bytes_[length_], v);
  length_ += 8;
}

void OutgoingMessage::structure(std::string_view bytes) {
  // A structure's length goes into one byte, so more than 254 content bytes cannot be written this
  // way.
  if (bytes.size() > 254 || !room(1 + bytes.size())) {
    overflow_ = true;
    return;
  }
  bytes_[length_++] = static_cast<uint8_t>(bytes.size());
  std::memcpy(&bytes_[length_], bytes.data(), bytes.size());
  length_ += bytes.size();
}

void OutgoingMessage::faxBProtocol(const FaxProtocol& protocol, bool fullB1Configuration) {
  const size_t b1Length = fullB1Configuration ? 8 : 2;
  const size_t b3Length = 6 + protocol.stationId.size() + protocol.headline.size();
  // The total counts three protocol words, the B1 configuration with its length byte, one byte for
  // the empty B2 configuration, and the B3 configuration with its length byte. With full B1, a
  // 10-byte station id and a 20-byte headline: b1Length 8, b3Length 36, total 6 + 9 + 1 + 37 = 53.
  const size_t total = 6 + (1 + b1Length) + 1 + (1 + b3Length);
  // The sizes are checked before anything is written, so an oversized protocol adds no partial
  // bytes.
  if (b3Length > 254 || total > 254) {
    overflow_ = true;
    return;
  }
  byte(static_cast<uint8_t>(total));
  word(kT30);
  word(kT30);
  word(kT30);
  byte(static_cast<uint8_t>(b1Length));
  word(kMaximumBitRate);
  if (fullB1Configuration) {
    word(0);  // transmit level in dB
    word(0);  // reserved
    word(0);  // reserved
  }
  emptyStructure();  // B2 configuration
  byte(static_cast<uint8_t>(b3Length));
  word(0);  // resolution: standard
  word(protocol.format);
  structure(protocol.stationId);
  structure(protocol.headline);
}

const uint8_t* OutgoingMessage::finish() {
  if (overflow_) return nullptr;
  base::putLe16(&bytes_[0], static_cast<uint16_t>(length_));
  return bytes_.data();
}

IncomingMessage::IncomingMessage(const uint8_t* bytes) : bytes_(bytes), length_(base::getLe16(bytes)) {}

// Each reader checks the field against the length from the message header, so a field missing from
// a shorter message reads as 0.
uint8_t IncomingMessage::byteAt(size_t offset) const { return offset + 1 <= length_ ? bytes_[offset] : 0; }

uint16_t IncomingMessage::wordAt(size_t offset) const {
  return offset + 2 <= length_ ? base::getLe16(bytes_ + offset) : 0;
}

uint32_t IncomingMessage::dwordAt(size_t offset) const {
  return offset + 4 <= length_ ? base::getLe32(bytes_ + offset) : 0;
}

uint64_t IncomingMessage::qwordAt(size_t offset) const {
  return offset + 8 <= length_ ? base::getLe64(bytes_ + offset) : 0;
}

std::string_view IncomingMessage::structureAt(size_t offset) const {
  if (offset + 1 > length_) return {};
  const size_t size = bytes_[offset];
  // A length byte that points past the message end gives an empty view, not bytes beyond the end.
  if (offset + 1 + size > length_) return {};
  return {reinterpret_cast<const char*>(bytes_ + offset + 1), size};
}

}  // namespace fax
