// CAPI 2.0 messages as bytes in the standard's little-endian layout: the requests and responses the
// fax engine builds, and a bounded view of the messages it receives.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fax {

namespace command {
constexpr uint8_t kAlert = 0x01;
constexpr uint8_t kConnect = 0x02;
constexpr uint8_t kConnectActive = 0x03;
constexpr uint8_t kDisconnect = 0x04;
constexpr uint8_t kListen = 0x05;
constexpr uint8_t kInfo = 0x08;
constexpr uint8_t kConnectB3 = 0x82;
constexpr uint8_t kConnectB3Active = 0x83;
constexpr uint8_t kDisconnectB3 = 0x84;
constexpr uint8_t kDataB3 = 0x86;
constexpr uint8_t kResetB3 = 0x87;
}  // namespace command

namespace subcommand {
constexpr uint8_t kReq = 0x80;
constexpr uint8_t kConf = 0x81;
constexpr uint8_t kInd = 0x82;
constexpr uint8_t kResp = 0x83;
}  // namespace subcommand

// The address parameter: controller byte, PLCI byte, NCCI word.
constexpr uint32_t makeAddress(uint8_t controller, uint8_t plci, uint16_t ncci) {
  return static_cast<uint32_t>(controller) | static_cast<uint32_t>(plci) << 8 | static_cast<uint32_t>(ncci) << 16;
}

// The B protocol and B3 configuration of a fax call (T.30, fax group 3).
struct FaxProtocol {
  uint8_t format = 0;     // B3 format: 0 SFF, 4 TIFF, 5 ASCII text
  std::string stationId;  // own station id (TSI)
  std::string headline;   // head line on each page
};

// One message being built in the engine's zero-filled buffer of 212 bytes. A parameter that would
// not fit marks the message as overflowing; such a message is never put.
class OutgoingMessage {
 public:
  static constexpr size_t kCapacity = 212;

  OutgoingMessage(uint16_t applId, uint8_t command, uint8_t subcommand, uint16_t number);

  void byte(uint8_t v);
  void word(uint16_t v);
  void dword(uint32_t v);
  void qword(uint64_t v);
  // A structure: its length byte, then the bytes.
  void structure(std::string_view bytes);
  void emptyStructure() { byte(0); }
  // The B protocol structure of a fax call: B1, B2 and B3 protocol 4, the B1 configuration (the full
  // 8 bytes, or only the maximum bit rate), an empty B2 configuration and the B3 configuration.
  void faxBProtocol(const FaxProtocol& protocol, bool fullB1Configuration);

  // The finished message with its total length filled in; nullptr when a parameter did not fit.
  const uint8_t* finish();
  size_t length() const { return length_; }

 private:
  bool room(size_t n);
  std::array<uint8_t, kCapacity> bytes_{};
  size_t length_ = 8;
  bool overflow_ = false;
};

// A message as the library delivered it; every read is bounded by its total length (a field beyond
// it reads as 0 or empty).
class IncomingMessage {
 public:
  explicit IncomingMessage(const uint8_t* bytes);

  uint16_t length() const { return length_; }
  uint8_t command() const { return byteAt(4); }
  uint8_t subcommand() const { return byteAt(5); }
  uint16_t number() const { return wordAt(6); }
  uint32_t address() const { return dwordAt(8); }

  uint8_t byteAt(size_t offset) const;
  uint16_t wordAt(size_t offset) const;
  uint32_t dwordAt(size_t offset) const;
  uint64_t qwordAt(size_t offset) const;
  // The content of the structure whose length byte is at offset.
  std::string_view structureAt(size_t offset) const;

 private:
  const uint8_t* bytes_;
  uint16_t length_;
};

}  // namespace fax
