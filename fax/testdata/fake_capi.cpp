// The tests' libcapi20.so.3 (see fake_capi.h). Built as a shared library with soname libcapi20.so.3 and
// placed beside the test program, where the fax engine looks first. The signatures come from Debian's
// capi20.h, so the fake cannot drift from the real library's interface.
#include "fax/testdata/fake_capi.h"

#include <time.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#ifndef __NO_CAPIUTILS__
#define __NO_CAPIUTILS__  // the C message helpers are not used
#endif
#include <capi20.h>
#include <capi_debug.h>

namespace fakecapi {
namespace {

// Result codes the fake returns, under these names.
constexpr unsigned kIllegalApplId = 0x1101;
constexpr unsigned kIllegalCommand = 0x1102;
constexpr unsigned kQueueEmpty = 0x1104;
constexpr unsigned kOsResourceError = 0x1108;

// Command and subcommand bytes of the messages a fax call uses; a message is keyed by command << 8
// | subcommand, e.g. DATA_B3_REQ is 0x8680.
constexpr uint8_t kAlert = 0x01, kConnect = 0x02, kConnectActive = 0x03, kDisconnect = 0x04, kListen = 0x05,
                  kInfo = 0x08, kConnectB3 = 0x82, kConnectB3Active = 0x83, kDisconnectB3 = 0x84, kDataB3 = 0x86;
constexpr uint8_t kReq = 0x80, kConf = 0x81, kInd = 0x82, kResp = 0x83;

// Little-endian reads; the wider ones are built from two narrower halves.
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return le16(p) | static_cast<uint32_t>(le16(p + 2)) << 16; }
uint64_t le64(const uint8_t* p) { return le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32; }

// Gives the readable message name, e.g. (0x86, 0x80) becomes "DATA_B3_REQ"; an unknown pair is
// shown as hex, e.g. "0x02/0x99", which fits the 16-byte buffer with its terminating zero.
std::string messageName(uint8_t command, uint8_t subcommand) {
  static const std::map<uint8_t, const char*> commands = {{kAlert, "ALERT"},
                                                          {kConnect, "CONNECT"},
                                                          {kConnectActive, "CONNECT_ACTIVE"},
                                                          {kDisconnect, "DISCONNECT"},
                                                          {kListen, "LISTEN"},
                                                          {kInfo, "INFO"},
                                                          {kConnectB3, "CONNECT_B3"},
                                                          {kConnectB3Active, "CONNECT_B3_ACTIVE"},
                                                          {kDisconnectB3, "DISCONNECT_B3"},
                                                          {kDataB3, "DATA_B3"},
                                                          {0x87, "RESET_B3"}};
  static const std::map<uint8_t, const char*> subcommands = {
      {kReq, "_REQ"}, {kConf, "_CONF"}, {kInd, "_IND"}, {kResp, "_RESP"}};
  const auto c = commands.find(command);
  const auto s = subcommands.find(subcommand);
  char unknown[16];
  std::snprintf(unknown, sizeof unknown, "0x%02X/0x%02X", command, subcommand);
  if (c == commands.end() || s == subcommands.end()) return unknown;
  return std::string(c->second) + s->second;
}

// Reads a message's parameters in order and notes every one that runs past the message.
class Cursor {
 public:
  // The failure flag is sticky: once a read runs past the end, every later read yields 0 or empty
  // and atEnd() is false. One check at the end therefore catches any overrun.
  Cursor(const uint8_t* bytes, size_t length) : bytes_(bytes), length_(length) {}
  bool ok() const { return ok_; }
  bool atEnd() const { return ok_ && pos_ == length_; }
  uint8_t byte() { return need(1) ? bytes_[pos_++] : 0; }
  uint16_t word() {
    if (!need(2)) return 0;
    pos_ += 2;
    return le16(bytes_ + pos_ - 2);
  }
  uint32_t dword() {
    if (!need(4)) return 0;
    pos_ += 4;
    return le32(bytes_ + pos_ - 4);
  }
  uint64_t qword() {
    if (!need(8)) return 0;
    pos_ += 8;
    return le64(bytes_ + pos_ - 8);
  }
  // A structure's content (its length byte counts exactly the bytes that follow).
  std::string structure() {
    // A length byte whose content runs past the message gives empty content and marks the cursor
    // as failed.
    const size_t size = byte();
    if (!need(size)) return {};
    pos_ += size;
    return std::string(reinterpret_cast<const char*>(bytes_ + pos_ - size), size);
  }

 private:
  // Fails on the first read that would pass length_ and keeps failing from then on.
  bool need(size_t n) {
    if (!ok_ || pos_ + n > length_) ok_ = false;
    return ok_;
  }
  const uint8_t* bytes_;
  size_t length_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// A message the controller sends.
class Outgoing {
 public:
  // Lays out the 8-byte header: a total length of 0 patched in done(), then the application id,
  // command, subcommand and message number.
  Outgoing(unsigned applId, uint8_t command, uint8_t subcommand, uint16_t number) {
    word(0);
    word(static_cast<uint16_t>(applId));
    bytes_.push_back(command);
    bytes_.push_back(subcommand);
    word(number);
  }
  Outgoing& byte(uint8_t v) {
    bytes_.push_back(v);
    return *this;
  }
  // Wider values are written low half first, matching le16 and le32.
  Outgoing& word(uint16_t v) { return byte(static_cast<uint8_t>(v)).byte(static_cast<uint8_t>(v >> 8)); }
  Outgoing& dword(uint32_t v) { return word(static_cast<uint16_t>(v)).word(static_cast<uint16_t>(v >> 16)); }
  Outgoing& qword(uint64_t v) { return dword(static_cast<uint32_t>(v)).dword(static_cast<uint32_t>(v >> 32)); }
  Outgoing& structure(const std::string& s) {
    byte(static_cast<uint8_t>(s.size()));
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    return *this;
  }
  // Patches the total length into the first two bytes. For example, a confirmation with address
  // and info word is 8 + 4 + 2 = 14 bytes.
  std::vector<uint8_t> done() {
    bytes_[0] = static_cast<uint8_t>(bytes_.size());
    bytes_[1] = static_cast<uint8_t>(bytes_.size() >> 8);
    return bytes_;
  }

 private:
  std::vector<uint8_t> bytes_;
};

// An indication the fake sent that still awaits its response; dataHandle is 0xFFFF except for
// incoming data blocks.
struct Pending {
  uint8_t command;
  uint16_t number;
  uint32_t address;
  uint16_t dataHandle;
};

// One instance plays controller and remote fax for the whole process. Each put is answered at once
// by queuing its confirmation and follow-up indications. getMessage hands them out one by one, and
// responses are matched against pending indications. All state is under mutex_, since the test
// reads the record while the engine uses the library.
class Fake final : public Control {
 public:
  // debugSinkRegistered survives the reset, so a sink registered earlier in the process is still
  // seen after a reset between calls.
  void reset(const Script& script) override {
    std::lock_guard<std::mutex> lock(mutex_);
    script_ = script;
    const bool sink = record_.debugSinkRegistered;
    record_ = Record{};
    record_.debugSinkRegistered = sink;
    putCounts_.clear();
    registered_ = false;
    queue_.clear();
    pending_.clear();
  }
  Record record() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return record_;
  }
  void setWaitHook(std::function<void(std::chrono::milliseconds)> hook) override {
    std::lock_guard<std::mutex> lock(mutex_);
    hook_ = std::move(hook);
  }

  void setDebugSink(capi_debug_t sink) {
    std::lock_guard<std::mutex> lock(mutex_);
    debugSink_ = sink;
    record_.debugSinkRegistered = sink != nullptr;
  }

  // The real library's CapiDebug(): to the registered sink, else to standard error.
  void debugLine(const char* function, const char* format, ...) {
    capi_debug_t sink;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      sink = debugSink_;
    }
    va_list args;
    va_start(args, format);
    if (sink != nullptr) {
      sink(__FILE__, __LINE__, function, format, args);
    } else {
      std::fprintf(stderr, "            fake_capi.cpp:      CapiDebug():[%s]: ", function);
      std::vfprintf(stderr, format, args);
    }
    va_end(args);
  }

  unsigned installed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return script_.installed;
  }

  // The requested limits are recorded even for a refused registration, which returns before it is
  // counted.
  unsigned registerApplication(unsigned maxLogical, unsigned maxBlocks, unsigned maxLength, unsigned* applId) {
    std::lock_guard<std::mutex> lock(mutex_);
    record_.maxLogicalConnections = maxLogical;
    record_.maxDataBlocks = maxBlocks;
    record_.maxDataLength = maxLength;
    if (script_.registerResult != 0) return script_.registerResult;
    if (registered_) error("REGISTER", "a second registration while one is held");
    ++record_.registrations;
    // applCounter_ is not cleared by reset(), so each registration in the process gets the next
    // id.
    applId_ = ++applCounter_;
    record_.lastApplId = applId_;
    *applId = applId_;
    registered_ = true;
    // Each call gets other PLCI and NCCI values, so that a stale one in a message shows.
    plci_ = static_cast<uint8_t>(0x40 + applCounter_);
    ncci_ = static_cast<uint16_t>(0x0100 + applCounter_);
    queue_.clear();
    pending_.clear();
    blocks_ = 0;
    blockInFlight_ = false;
    remoteHangUp_ = false;
    disconnectQueued_ = false;
    incoming_ = false;
    nextIncomingBlock_ = 0;
    return 0;
  }

  // Every attempt is counted, including refused ones. Only pending indications already delivered
  // (number not above lastDelivered_) count as unanswered, so queued messages the engine never
  // took are not held against it.
  unsigned release(unsigned applId) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++record_.releases;
    if (!registered_ || applId != applId_) {
      error("RELEASE", "release of an application that is not registered");
      return kIllegalApplId;
    }
    // A scripted failure returns before unregistering, so the application stays registered.
    if (script_.releaseResult != 0) return script_.releaseResult;
    for (const Pending& p : pending_) record_.unansweredAtRelease += p.number <= lastDelivered_ ? 1 : 0;
    registered_ = false;
    queue_.clear();
    pending_.clear();
    return 0;
  }

  unsigned getMessage(unsigned applId, unsigned char** buffer) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!registered_ || applId != applId_) {
      error("GET_MESSAGE", "for an application that is not registered");
      return kIllegalApplId;
    }
    // Each empty get is counted, so the tests can limit how often the engine polls.
    if (queue_.empty()) {
      ++record_.emptyPolls;
      return kQueueEmpty;
    }
    // Like the real library: the message stays valid until the next get.
    current_ = std::move(queue_.front());
    queue_.pop_front();
    // Byte 5 is the subcommand; an indication's message number is kept for release's count.
    if (current_[5] == kInd) lastDelivered_ = le16(current_.data() + 6);
    *buffer = current_.data();
    return 0;
  }

  // The fake never adds messages on its own, so a wait either returns at once for a non-empty
  // queue or always ends with kQueueEmpty after the time-out has passed on the hook's clock or in
  // a real sleep.
  unsigned waitForMessage(unsigned applId, struct timeval* timeout) {
    std::function<void(std::chrono::milliseconds)> hook;
    std::chrono::milliseconds ms{};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++record_.waits;
      if (!registered_ || applId != applId_) {
        error("WAITFORMESSAGE", "for an application that is not registered");
        return kIllegalApplId;
      }
      if (!queue_.empty()) return 0;
      if (timeout == nullptr) {
        error("WAITFORMESSAGE", "without a time-out nothing would ever end the wait");
        return kQueueEmpty;
      }
      // For example, a time-out of {1, 500000} becomes 1500 ms.
      ms = std::chrono::milliseconds(timeout->tv_sec * 1000 + timeout->tv_usec / 1000);
      hook = hook_;
    }
    if (hook) {
      hook(ms);
    } else {
      // 1500 ms becomes 1 s and 500000000 ns.
      const timespec pause{static_cast<time_t>(ms.count() / 1000), static_cast<long>(ms.count() % 1000 * 1000000)};
      nanosleep(&pause, nullptr);
    }
    return kQueueEmpty;
  }

  unsigned putMessage(unsigned applId, const uint8_t* msg) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!registered_ || applId != applId_) {
      error("PUT_MESSAGE", "for an application that is not registered");
      return kIllegalApplId;
    }
    // 12 bytes are the 8-byte header and the 4-byte address every message of a call starts with.
    const size_t length = le16(msg);
    if (length < 12) {
      error("PUT_MESSAGE", "shorter than 12 bytes");
      return kIllegalCommand;
    }
    const uint8_t command = msg[4];
    const uint8_t subcommand = msg[5];
    const uint16_t number = le16(msg + 6);
    name_ = messageName(command, subcommand);
    record_.puts.push_back(name_);
    check(le16(msg + 2) == applId_, "application id in the header is not the registered one");
    if (subcommand == kReq) check(number == 0, "a request's message number is not 0");
    // Puts are counted per command and subcommand. With 0x86, 0x80 and failNth 2, the second
    // DATA_B3_REQ is refused; a refused put is not handled further, so nothing is queued for it.
    if (command == script_.failCommand && subcommand == script_.failSubcommand &&
        ++putCounts_[command << 8 | subcommand] == script_.failNth) {
      record_.puts.back() += " refused";
      return kOsResourceError;
    }
    // The cursor starts after the header, so its first dword is the address.
    Cursor c(msg + 8, length - 8);
    const uint32_t address = c.dword();
    switch (command << 8 | subcommand) {
      case kConnect << 8 | kReq: connectReq(msg, length, c, address); break;
      case kConnectB3 << 8 | kReq:
        check(address == ncciAddress(0), "CONNECT_B3_REQ not for the PLCI of the call");
        check(c.structure().empty(), "NCPI not empty");
        expectEnd(c);
        queue(Outgoing(applId_, kConnectB3, kConf, number).dword(ncciAddress(ncci_)).word(0).done());
        queue(indication(kConnectB3Active, ncciAddress(ncci_)).structure("").done());
        break;
      case kDataB3 << 8 | kReq: dataB3Req(c, address, number); break;
      case kDisconnectB3 << 8 | kReq:
        check(address == ncciAddress(ncci_), "DISCONNECT_B3_REQ not for the NCCI of the call");
        check(c.structure().empty(), "NCPI not empty");
        expectEnd(c);
        queue(Outgoing(applId_, kDisconnectB3, kConf, number).dword(address).word(0).done());
        // With silentClearing only the confirmation comes, and the engine waits in vain for
        // DISCONNECT_B3_IND.
        if (!script_.silentClearing) {
          queue(indication(kDisconnectB3, ncciAddress(ncci_)).word(script_.reasonB3).structure("").done());
        }
        break;
      case kDisconnect << 8 | kReq:
        check(address == ncciAddress(0), "DISCONNECT_REQ not for the PLCI of the call alone");
        check(c.structure().empty(), "additional info not empty");
        expectEnd(c);
        queue(Outgoing(applId_, kDisconnect, kConf, number).dword(address).word(0).done());
        queueDisconnect(script_.reason);
        break;
      case kListen << 8 | kReq: listenReq(c, address, number); break;
      case kAlert << 8 | kReq:
        check(address == ncciAddress(0), "ALERT_REQ not for the PLCI of the call");
        check(c.structure().empty(), "additional info not empty");
        expectEnd(c);
        queue(Outgoing(applId_, kAlert, kConf, number).dword(address).word(0).done());
        break;
      case kConnect << 8 | kResp: connectResp(c, address, number); break;
      case kConnectB3 << 8 | kResp:
        answered(command, number, address);
        check(c.word() == 0, "CONNECT_B3_RESP does not accept");
        check(c.structure().empty(), "NCPI not empty");
        expectEnd(c);
        queue(indication(kConnectB3Active, ncciAddress(ncci_)).structure("").done());
        break;
      // Each response to a received block releases the next block, or DISCONNECT_B3_IND after the
      // last one.
      case kDataB3 << 8 | kResp: {
        const uint16_t handle = c.word();
        expectEnd(c);
        answered(command, number, address, handle);
        queueNextIncomingBlock();
        break;
      }
      case kConnectActive << 8 | kResp:
        answered(command, number, address);
        expectEnd(c);
        // On an incoming call the remote side opens the B3 connection once the call is active.
        if (incoming_) queue(indication(kConnectB3, ncciAddress(ncci_)).structure("").done());
        break;
      case kConnectB3Active << 8 | kResp:
        answered(command, number, address);
        expectEnd(c);
        if (incoming_) queueNextIncomingBlock();
        break;
      case kDisconnectB3 << 8 | kResp:
        answered(command, number, address);
        expectEnd(c);
        // After a hang-up during data, or at the end of a received fax, the remote side clears the
        // call too; queueDisconnect sends only one DISCONNECT_IND.
        if (remoteHangUp_) queueDisconnect(0x3490);
        if (incoming_) queueDisconnect(script_.reason);
        break;
      case kDisconnect << 8 | kResp:
      case kInfo << 8 | kResp:
        answered(command, number, address);
        expectEnd(c);
        break;
      // Any other message is recorded as an error and refused with kIllegalCommand.
      default: error(name_, "not a message of a fax call"); return kIllegalCommand;
    }
    return 0;
  }

 private:
  // Controller 1 in the low byte, the PLCI above it, the NCCI in the upper half. For example, PLCI
  // 0x41 and NCCI 0x0101 give 0x01014101; ncciAddress(0) is the PLCI alone, 0x00004101.
  uint32_t ncciAddress(uint16_t ncci) const {
    return 1u | static_cast<uint32_t>(plci_) << 8 | static_cast<uint32_t>(ncci) << 16;
  }

  void error(const std::string& where, const std::string& what) { record_.errors.push_back(where + ": " + what); }
  void check(bool ok, const std::string& what) {
    if (!ok) error(name_, what);
  }
  void expectEnd(const Cursor& c) { check(c.atEnd(), "length does not match its parameters"); }

  // Numbers indications from 0x1201 upward, never reset, and records each as pending so its
  // response can be checked.
  Outgoing indication(uint8_t command, uint32_t address, uint16_t dataHandle = 0xFFFF) {
    const uint16_t number = ++indicationNumber_;
    pending_.push_back({command, number, address, dataHandle});
    Outgoing m(applId_, command, kInd, number);
    m.dword(address);
    return m;
  }
  void queue(std::vector<uint8_t> message) { queue_.push_back(std::move(message)); }

  // A response must answer the oldest unanswered indication of its command: same address, same
  // message number (and for data, the same data handle).
  void answered(uint8_t command, uint16_t number, uint32_t address, uint16_t dataHandle = 0xFFFF) {
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
      if (it->command != command) continue;
      check(it->number == number, "message number does not echo its indication's");
      check(it->address == address, "address is not its indication's");
      check(it->dataHandle == dataHandle, "data handle does not echo its indication's");
      pending_.erase(it);
      return;
    }
    check(false, "a response without an indication");
  }

  // At most one DISCONNECT_IND per registration, however many paths ask for one.
  void queueDisconnect(uint16_t reason) {
    if (disconnectQueued_) return;
    disconnectQueued_ = true;
    queue(indication(kDisconnect, ncciAddress(0)).word(reason).done());
  }

  // The B protocol of a fax call: T.30 throughout; the B1 configuration of the request in full, of
  // the response only its bit rate.
  void bProtocol(Cursor& outer, bool fullB1, const std::vector<int>& formats) {
    const std::string protocol = outer.structure();
    Cursor c(reinterpret_cast<const uint8_t*>(protocol.data()), protocol.size());
    const uint16_t b1Protocol = c.word(), b2Protocol = c.word(), b3Protocol = c.word();
    check(b1Protocol == 4 && b2Protocol == 4 && b3Protocol == 4, "B1, B2 and B3 protocol are not all T.30 (4)");
    const std::string b1 = c.structure();
    Cursor b1c(reinterpret_cast<const uint8_t*>(b1.data()), b1.size());
    check(b1c.word() == 9600, "B1 maximum bit rate is not 9600");
    if (fullB1) {
      check(b1.size() == 8, "B1 configuration is not 8 bytes");
      const uint16_t level = b1c.word(), reserved1 = b1c.word(), reserved2 = b1c.word();
      check(level == 0 && reserved1 == 0 && reserved2 == 0, "B1 transmit level or reserved not 0");
    } else {
      check(b1.size() == 2, "B1 configuration is not the bit rate alone");
    }
    check(b1c.atEnd(), "B1 configuration has bytes left over");
    check(c.structure().empty(), "B2 configuration not empty");
    const std::string b3 = c.structure();
    Cursor b3c(reinterpret_cast<const uint8_t*>(b3.data()), b3.size());
    check(b3c.word() == 0, "resolution is not standard");
    record_.format = b3c.word();
    bool known = false;
    for (int f : formats) known = known || f == record_.format;
    check(known, "B3 format " + std::to_string(record_.format) + " is not one of the call's");
    record_.stationId = b3c.structure();
    record_.headline = b3c.structure();
    check(b3c.atEnd(), "B3 configuration length does not match station id and head line");
    check(c.atEnd(), "B protocol length does not match its parts");
  }

  void connectReq(const uint8_t* msg, size_t length, Cursor& c, uint32_t address) {
    // The whole message is kept for the byte-by-byte comparison in the tests.
    record_.connectRequests.emplace_back(msg, msg + length);
    check(address == 1, "CONNECT_REQ not for controller 1 alone");
    check(c.word() == 4, "CIP value is not 3.1 kHz audio (4)");
    const std::string called = c.structure();
    check(!called.empty() && static_cast<uint8_t>(called[0]) == 0x81, "called party number type is not 0x81");
    record_.number = called.empty() ? "" : called.substr(1);
    for (char ch : record_.number) {
      check((ch >= '0' && ch <= '9') || ch == '*' || ch == '#' || ch == '+', "called party number has a non-digit");
    }
    check(c.structure().empty(), "calling party number not empty");
    check(c.structure().empty(), "called party subaddress not empty");
    check(c.structure().empty(), "calling party subaddress not empty");
    bProtocol(c, true, {0, 5});
    for (const char* what : {"BC", "LLC", "HLC", "additional info"}) {
      check(c.structure().empty(), std::string(what) + " not empty");
    }
    expectEnd(c);
    const uint16_t number = le16(msg + 6);
    // A refused connect gets an info value and controller 1 alone as address, with no PLCI, and
    // nothing after it.
    if (script_.answer == Answer::kRefuse) {
      queue(Outgoing(applId_, kConnect, kConf, number).dword(1).word(0x3001).done());
      return;
    }
    queue(Outgoing(applId_, kConnect, kConf, number).dword(ncciAddress(0)).word(0).done());
    // kConnect activates the call, optionally after an INFO_IND. kBusy clears it at once. Any
    // other answer leaves only the confirmation, so the engine waits for the connection until its
    // time-out.
    switch (script_.answer) {
      case Answer::kConnect:
        if (script_.infoDuringSetup) {
          queue(indication(kInfo, ncciAddress(0)).word(0x8001).structure("").done());  // alerting
        }
        queue(indication(kConnectActive, ncciAddress(0)).structure("").structure("").structure("").done());
        break;
      case Answer::kBusy: queueDisconnect(0x3491); break;
      default: break;
    }
  }

  // The block arrives in the 64-bit form: the 32-bit pointer is 0 and the qword holds the address.
  // The bytes are copied during the put, so the engine's buffer needs to last only that long.
  void dataB3Req(Cursor& c, uint32_t address, uint16_t number) {
    check(address == ncciAddress(ncci_), "DATA_B3_REQ not for the NCCI of the call");
    check(!blockInFlight_, "a block put before the previous one was confirmed");
    check(c.dword() == 0, "32-bit data pointer set in the 64-bit form");
    const uint16_t size = c.word();
    check(size > 0 && size <= record_.maxDataLength, "data length outside 1..MaxBDataLen");
    const uint16_t handle = c.word();
    check(c.word() == 0, "flags not 0");
    const uint64_t data = c.qword();
    check(data != 0, "no 64-bit data pointer");
    expectEnd(c);
    // A malformed request is not recorded or answered.
    if (!c.ok() || data == 0) return;
    record_.blockSizes.push_back(size);
    record_.received.append(reinterpret_cast<const char*>(static_cast<uintptr_t>(data)), size);
    ++blocks_;
    // A hang-up takes the block but sends DISCONNECT_B3_IND instead of its confirmation. A silent
    // block gets no answer at all. Both leave blockInFlight_ set, so any later block put is an
    // error.
    if (blocks_ == script_.hangUpAtBlock) {
      remoteHangUp_ = true;
      blockInFlight_ = true;
      queue(indication(kDisconnectB3, ncciAddress(ncci_)).word(0x3314).structure("").done());
      return;
    }
    if (blocks_ == script_.silentBlock) {
      blockInFlight_ = true;
      return;
    }
    const uint16_t info = blocks_ == script_.refuseBlock ? 0x2001 : 0;
    queue(Outgoing(applId_, kDataB3, kConf, number).dword(address).word(handle).word(info).done());
  }

  // Checks the listen masks, then, for a scripted incoming call, offers CONNECT_IND with the
  // scripted called number, a fixed calling number and empty remaining parameters.
  void listenReq(Cursor& c, uint32_t address, uint16_t number) {
    check(address == 1, "LISTEN_REQ not for controller 1");
    check(c.dword() == 0, "info mask not 0");
    check(c.dword() == 1, "CIP mask not 1");
    check(c.dword() == 0, "CIP mask 2 not 0");
    check(c.structure().empty(), "calling party number not empty");
    check(c.structure().empty(), "calling party subaddress not empty");
    expectEnd(c);
    queue(Outgoing(applId_, kListen, kConf, number).dword(1).word(0).done());
    if (!script_.incomingCall) return;
    incoming_ = true;
    queue(indication(kConnect, ncciAddress(0))
              .word(4)
              .structure("\x81" + script_.calledNumber)
              .structure("\x21\x83"
                         "0301234567")
              .structure("")
              .structure("")
              .structure("")
              .structure("")
              .structure("")
              .structure("")
              .done());
  }

  // Reject 0 accepts and the call becomes active; 1 ignores it and a DISCONNECT_IND with reason 0
  // follows.
  void connectResp(Cursor& c, uint32_t address, uint16_t number) {
    answered(kConnect, number, address);
    record_.reject = c.word();
    check(record_.reject == 0 || record_.reject == 1, "reject is neither accept nor ignore");
    bProtocol(c, false, {0, 4});
    for (const char* what : {"connected number", "connected subaddress", "LLC", "additional info"}) {
      check(c.structure().empty(), std::string(what) + " not empty");
    }
    expectEnd(c);
    if (record_.reject == 0) {
      queue(indication(kConnectActive, ncciAddress(0)).structure("").structure("").structure("").done());
    } else {
      queueDisconnect(0);
    }
  }

  // Handles run 0x0700, 0x0701, ... per block. The data pointer points into script_, so the block
  // stays valid until the next reset. After the last block the B3 connection is cleared with the
  // scripted reasonB3.
  void queueNextIncomingBlock() {
    if (nextIncomingBlock_ < script_.incomingBlocks.size()) {
      const std::string& block = script_.incomingBlocks[nextIncomingBlock_];
      const uint16_t handle = static_cast<uint16_t>(0x0700 + nextIncomingBlock_++);
      queue(indication(kDataB3, ncciAddress(ncci_), handle)
                .dword(0)
                .word(static_cast<uint16_t>(block.size()))
                .word(handle)
                .word(0)
                .qword(reinterpret_cast<uintptr_t>(block.data()))
                .done());
      return;
    }
    queue(indication(kDisconnectB3, ncciAddress(ncci_)).word(script_.reasonB3).structure("").done());
  }

  // Mutable so that the const record() can lock it.
  mutable std::mutex mutex_;
  Script script_;
  Record record_;
  std::function<void(std::chrono::milliseconds)> hook_;
  capi_debug_t debugSink_ = nullptr;
  // Puts so far for each command << 8 | subcommand key, compared with failNth.
  std::map<int, int> putCounts_;
  bool registered_ = false;
  unsigned applId_ = 0;
  unsigned applCounter_ = 0;
  uint8_t plci_ = 0;
  uint16_t ncci_ = 0;
  uint16_t indicationNumber_ = 0x1200;
  // Message number of the last indication getMessage handed out.
  uint16_t lastDelivered_ = 0;
  std::deque<std::vector<uint8_t>> queue_;
  // The message handed out last; its buffer stays valid until the next get.
  std::vector<uint8_t> current_;
  std::vector<Pending> pending_;
  std::string name_;
  int blocks_ = 0;
  bool blockInFlight_ = false;
  bool remoteHangUp_ = false;
  bool disconnectQueued_ = false;
  bool incoming_ = false;
  size_t nextIncomingBlock_ = 0;
};

Fake& fake() {
  static Fake* instance = new Fake();  // never destroyed: the engine may call in during exit
  return *instance;
}

}  // namespace
}  // namespace fakecapi

using fakecapi::fake;

extern "C" {

// The entry the tests find with dlsym to script and inspect the fake.
fakecapi::Control* fake_capi_control() { return &fake(); }

void register_dbg_vprintf(capi_debug_t sink) { fake().setDebugSink(sink); }

// Writes a debug line on every call, which reaches standard error unless a sink was registered.
unsigned capi20_isinstalled(void) {
  fake().debugLine(__func__, "standard loop - module: fake\n");
  return fake().installed();
}

unsigned capi20_register(unsigned MaxLogicalConnection, unsigned MaxBDataBlocks, unsigned MaxBDataLen,
                         unsigned* ApplIDp) {
  fake().debugLine(__func__, "capi_fd: %d\n", 3);
  return fake().registerApplication(MaxLogicalConnection, MaxBDataBlocks, MaxBDataLen, ApplIDp);
}

unsigned capi20_release(unsigned ApplID) { return fake().release(ApplID); }

unsigned capi20_put_message(unsigned ApplID, unsigned char* Msg) { return fake().putMessage(ApplID, Msg); }

unsigned capi20_get_message(unsigned ApplID, unsigned char** Buf) { return fake().getMessage(ApplID, Buf); }

unsigned capi20_waitformessage(unsigned ApplID, struct timeval* TimeOut) {
  return fake().waitForMessage(ApplID, TimeOut);
}

// Null when not installed; otherwise the text is copied into the caller's buffer, which is
// returned.
unsigned char* capi20_get_manufacturer(unsigned Ctrl, unsigned char* Buf) {
  (void)Ctrl;
  if (fake().installed() != 0) return nullptr;
  std::strcpy(reinterpret_cast<char*>(Buf), "FAKE-CAPI");
  return Buf;
}

unsigned char* capi20_get_serial_number(unsigned Ctrl, unsigned char* Buf) {
  (void)Ctrl;
  if (fake().installed() != 0) return nullptr;
  std::strcpy(reinterpret_cast<char*>(Buf), "0004711");
  return Buf;
}

}  // extern "C"
