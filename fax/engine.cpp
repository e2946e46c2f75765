/*
 * Runs one fax call over the CAPI library and turns it into a status code and a stream of progress
 * texts for the caller's callback. Each public call registers an application, runs the send or
 * receive sequence, releases the registration and returns status_. The sequences put requests and
 * then block in wait, which polls the library and hands each message to handle. handle answers
 * indications, keeps the PLCI and NCCI in address_ and sets connected_, blockConfirmed_,
 * acceptCall_ and status_, which the sequences inspect once wait returns. fail reports a text and
 * overwrites status_.
 */
#include "fax/engine.h"

#include <fcntl.h>
#include <sys/time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "base/ascii.h"
#include "platform/file/file.h"
#include "platform/path/path.h"

namespace fax {

namespace {

constexpr uint8_t kController = 1;
// Internal status set only by the DISCONNECT_IND handler; the sequences turn it back into a real
// status before the call ends.
constexpr int kOrderlyEnd = 99;

// Registration: 2 logical connections, 8 data blocks of 1024 bytes (Linux's capi20_register sizes the
// message buffer itself).
constexpr unsigned kMaxLogicalConnections = 2;
// The data block size matches the 1024-byte block_ that sendData fills, so a block never exceeds
// what was registered.
constexpr unsigned kMaxDataBlocks = 8;
constexpr unsigned kMaxDataLength = 1024;

// Sent as the CIP value of CONNECT_REQ; kListenAnyCip is the CIP mask of LISTEN_REQ.
constexpr uint16_t kCipAudio31 = 4;  // 3.1 kHz audio
constexpr uint8_t kUnknownIsdnNumber = 0x81;
constexpr uint32_t kListenAnyCip = 1;

// The longest single wait inside the library, so that the clock is looked at again now and then.
constexpr std::chrono::milliseconds kWaitSlice{1000};
// Pause after a polling error other than an empty queue.
constexpr std::chrono::milliseconds kErrorPause{1000};

// What the messages can carry.
constexpr size_t kMaxNumber = 29;
constexpr size_t kMaxHeadline = 39;
constexpr size_t kMaxStationId = 52;
constexpr size_t kMaxSendFileName = 131;
// Checked against the file name as given, before it is resolved to a path.
constexpr size_t kMaxReceiveFileName = 199;
// A longer own number is refused before LISTEN_REQ is put.
constexpr size_t kMaxOwnNumber = 159;

// Command in the high byte, subcommand in the low byte, e.g. DATA_B3 with CONF gives 0x8681; being
// constexpr, it can serve as a case label in handle.
constexpr uint16_t messageKey(uint8_t command, uint8_t subcommand) {
  return static_cast<uint16_t>(command << 8 | subcommand);
}

// What is dialled of a number as office users write it ("0711 123456", "0711/123456-0",
// "(0711) 12.34.56"): its digits, "*", "#" and "+", without the separators. Nothing when it holds
// anything else (a letter, a comma), has nothing left to dial or does not fit the message.
std::optional<std::string> dialString(std::string_view number) {
  std::string dialled;
  for (char c : number) {
    if ((c >= '0' && c <= '9') || c == '*' || c == '#' || c == '+') {
      dialled += c;
    } else if (c != ' ' && c != '/' && c != '-' && c != '(' && c != ')' && c != '.') {
      // A letter or comma anywhere rejects the whole number, e.g. "0711,123" gives nothing rather
      // than "0711123".
      return std::nullopt;
    }
  }
  // "--" leaves an empty string and 30 digits exceed kMaxNumber; both give nothing.
  if (dialled.empty() || dialled.size() > kMaxNumber) return std::nullopt;
  return dialled;
}

bool protocolFits(const std::string& headline, const std::string& stationId) {
  return headline.size() <= kMaxHeadline && stationId.size() <= kMaxStationId;
}

// The upper-cased name is searched anywhere, so "page.sff" and "PAGE.SFF.TXT" both select SFF.
bool namesSff(const std::string& file) { return base::upperAscii(file).find(".SFF") != std::string::npos; }

// Q.850 causes 16 (normal call clearing) and 31 (normal, unspecified) are the network's words for a
// call that ended as it should: the remote fax machine may hang up first after the last page.
bool orderlyCallReason(uint16_t reason) { return reason == 0 || reason == 0x3490 || reason == 0x349F; }

}  // namespace

// clock_ is a reference, so the clock must outlive the engine.
Engine::Engine(const CapiLibrary* capi, const platform::clock::Clock& clock) : capi_(capi), clock_(clock) {}

int Engine::sendFax(const std::string& file, const std::string& number, const std::string& headline,
                    const std::string& stationId, const StatusCallback& callback) {
  // Every call resets the per-call state first; endCall runs even when registration failed, while
  // release runs only after a successful registration.
  beginCall(callback);
  if (registerApplication()) {
    sendSequence(file, number, headline, stationId);
    releaseApplication();
  }
  return endCall();
}

int Engine::receiveFax(const std::string& file, const std::string& headline, const std::string& stationId,
                       const std::string& ownNumber, const StatusCallback& callback) {
  beginCall(callback);
  if (registerApplication()) {
    receiveSequence(file, headline, stationId, ownNumber);
    releaseApplication();
  }
  return endCall();
}

// Every call starts from the first controller without PLCI or NCCI: what an earlier call left there
// was released with its registration.
void Engine::beginCall(const StatusCallback& callback) {
  callback_ = callback;
  applId_ = 0;
  address_ = makeAddress(kController, 0, 0);
  protocol_ = FaxProtocol{};
  number_.clear();
  ownNumber_.clear();
  receiveFile_.clear();
  connected_ = false;
  acceptCall_ = false;
  blockConfirmed_ = false;
  writeFailed_ = false;
  status_ = 0;
  reasonB3_ = 0;
  reason_ = 0;
  connectIndication_ = {};
  dataLength_ = 0;
}

int Engine::endCall() {
  // Any result other than kFaxSent, including a refused registration, adds this text. Clearing
  // callback_ afterwards makes any later report a no-op.
  if (status_ != kFaxSent) report("FEHLER CAPI");
  callback_ = nullptr;
  return status_;
}

bool Engine::registerApplication() {
  unsigned id = 0;
  if (capi_ == nullptr ||
      capi_->registerApplication(kMaxLogicalConnections, kMaxDataBlocks, kMaxDataLength, &id) != kCapiNoError) {
    status_ = kRegisterRefused;
    return false;
  }
  // Narrowed to 16 bits, the width of the application id each OutgoingMessage carries.
  applId_ = static_cast<uint16_t>(id);
  report("ANMELDUNG CAPI");
  return true;
}

void Engine::releaseApplication() {
  if (capi_->release(applId_) != kCapiNoError) {
    status_ = kReleaseRefused;
    return;
  }
  report("ABMELDUNG CAPI");
}

void Engine::sendSequence(const std::string& file, const std::string& number, const std::string& headline,
                          const std::string& stationId) {
  const std::string path = platform::path::resolve(file);
  // The length limit applies to the name as given; the open only checks that the resolved path can
  // be read.
  if (file.size() > kMaxSendFileName || !platform::file::openFile(path, O_RDONLY).valid()) {
    fail(kFileError, "ERROR FOPEN FAXFILE");
    return;
  }
  // Format 0 (SFF) for a name containing ".SFF", otherwise 5 (ASCII text).
  protocol_ = FaxProtocol{static_cast<uint8_t>(namesSff(file) ? 0 : 5), stationId, headline};
  const std::optional<std::string> dialled = dialString(number);
  number_ = dialled.value_or("");
  // An undialable number or an oversized headline or station id is refused here as kConnectFailed,
  // before any message is put.
  if (!dialled || !protocolFits(headline, stationId) || !put(Out::kConnectReq)) {
    fail(kConnectFailed, "ERROR CONNECT");
    return;
  }
  report("CONNECT_REQ OK");
  // The wait stops on CONNECT_B3_ACTIVE_IND, which sets connected_, or on DISCONNECT_IND, or after
  // two minutes without a message.
  wait(Mode::kSend, kCallSetupTimeout);
  if (!connected_) {
    fail(kNoConnection, withReason("ERROR VERBINDUNG"));
    return;
  }
  sendData(path);
  if (!connected_) {
    // No disconnect request: the release clears what is left of the call.
    fail(kConnectionLost, withReason("ERROR VERBINDUNGABBRUCH GEGENSTELLE"));
    return;
  }
  clearCall();
}

// One block in flight: the controller holds the block until its DATA_B3_CONF, so a block that is not
// confirmed ends the data phase instead of being overwritten by the next one.
void Engine::sendData(const std::string& path) {
  const std::optional<std::string> document = platform::file::readAll(path);
  if (!document) {
    fail(kReadError, "ERROR FREAD FAXFILE");
    return;
  }
  size_t offset = 0;
  while (offset < document->size() && connected_) {
    block_.fill(0);
    // Each block is at most 1024 bytes: a 2500-byte file goes as blocks of 1024, 1024 and 452. An
    // empty file sends no block and goes straight to clearing.
    dataLength_ = static_cast<uint16_t>(std::min(block_.size(), document->size() - offset));
    std::memcpy(block_.data(), document->data() + offset, dataLength_);
    blockConfirmed_ = false;
    if (!put(Out::kDataB3Req)) {
      fail(kDataNotSent, "ERROR DATEN SENDEN");
      return;
    }
    report("SENDE FAX");
    // Returns on DATA_B3_CONF or DISCONNECT_IND; a timeout leaves connected_ set and
    // blockConfirmed_ clear, which ends in kDataNotSent below.
    wait(Mode::kSend, kMessageTimeout);
    // A DATA_B3_CONF with an error Info or a DISCONNECT_IND clears connected_; sendSequence then
    // reports the lost connection.
    if (!connected_) return;
    if (!blockConfirmed_) {
      fail(kDataNotSent, "ERROR DATEN SENDEN");
      return;
    }
    offset += dataLength_;
  }
}

// The fax counts as sent only when the clearing ends with DISCONNECT_IND and neither the controller
// nor the remote side gave an error reason.
void Engine::clearCall() {
  // The DISCONNECT_IND handler overwrites status_ with kOrderlyEnd, so the data phase's result is
  // kept here to be restored.
  const int dataStatus = status_;
  if (!put(Out::kDisconnectB3Req)) {
    fail(kDisconnectFailed, "ERROR DISCONNECT");
    return;
  }
  report("DISCONNECT_B3_REQ OK");
  // In send mode DISCONNECT_B3_IND triggers DISCONNECT_REQ from handle; only DISCONNECT_IND stops
  // this wait.
  wait(Mode::kSend, kMessageTimeout);
  if (status_ == kOrderlyEnd) {
    status_ = dataStatus;
    if (status_ == kFaxSent && !clearedInOrder()) {
      fail(kConnectionLost, withReason("ERROR VERBINDUNGABBRUCH GEGENSTELLE"));
    }
  } else if (status_ == kFaxSent) {
    fail(kDisconnectFailed, "ERROR DISCONNECT");
  }
}

void Engine::receiveSequence(const std::string& file, const std::string& headline, const std::string& stationId,
                             const std::string& ownNumber) {
  // The new file takes the upper-case name, as every file the tool creates.
  receiveFile_ = platform::path::resolve(
      platform::path::join(platform::path::folderOf(file), base::upperAscii(platform::path::fileNameOf(file))));
  if (file.size() > kMaxReceiveFileName ||
      !platform::file::openFile(receiveFile_, O_WRONLY | O_CREAT | O_TRUNC).valid()) {
    fail(kFileError, "ERROR FOPEN FAXFILE");
    return;
  }
  // Format 0 (SFF) for a name containing ".SFF", otherwise 4 (TIFF).
  protocol_ = FaxProtocol{static_cast<uint8_t>(namesSff(file) ? 0 : 4), stationId, headline};
  ownNumber_ = ownNumber;
  if (ownNumber.size() > kMaxOwnNumber || !protocolFits(headline, stationId) || !put(Out::kListenReq)) {
    fail(kConnectFailed, "LISTEN_REQ NOK");
    return;
  }
  report("LISTEN_REQ OK");
  // Only a CONNECT_IND whose called number equals ownNumber_ sets this; any other call is answered
  // with "ignore".
  acceptCall_ = false;
  wait(Mode::kReceive, kCallSetupTimeout);
  // A call for another number ends with its DISCONNECT_IND as well; it is not ours.
  if (!connected_ && (status_ == kFaxSent || status_ == kOrderlyEnd)) {
    fail(kNoConnection, withReason("ERROR VERBINDUNG"));
  }
  if (status_ == kFaxSent) {
    report("RECEIVE FAX");
    // Data is written by receiveData as DATA_B3_IND messages arrive; the wait ends with
    // DISCONNECT_IND or after a minute without messages.
    wait(Mode::kReceive, kMessageTimeout);
    report("RECEIVE END");
    if (status_ == kOrderlyEnd) {
      status_ = kFaxSent;
      if (writeFailed_) {
        fail(kReadError, "ERROR FWRITE FAXFILE");
      } else if (!clearedInOrder()) {
        fail(kConnectionLost, withReason("ERROR VERBINDUNGABBRUCH GEGENSTELLE"));
      }
    } else if (status_ == kFaxSent) {
      fail(kConnectionLost, withReason("ERROR VERBINDUNGABBRUCH GEGENSTELLE"));
    }
  }
  acceptCall_ = false;
  // Keeps the internal kOrderlyEnd from being returned to the caller.
  if (status_ == kOrderlyEnd) status_ = kFaxSent;
}

void Engine::wait(Mode mode, std::chrono::milliseconds limit) {
  int64_t deadline = nowMs() + limit.count();
  for (;;) {
    unsigned char* raw = nullptr;
    const unsigned result = capi_->getMessage(applId_, &raw);
    if (result == kCapiNoError && raw != nullptr) {
      // The limit counts silence, not total time: each message restarts it.
      deadline = nowMs() + limit.count();
      if (handle(IncomingMessage(raw), mode) == Flow::kStop) return;
      continue;
    }
    const int64_t remaining = deadline - nowMs();
    if (result == kCapiReceiveQueueEmpty) {
      if (remaining <= 0) {
        report("GET_MESSAGE_TIMEOUT");
        return;
      }
      const int64_t slice = std::min<int64_t>(remaining, kWaitSlice.count());
      // The slice is split into seconds and microseconds: 2500 ms remaining gives a 1000 ms slice,
      // {1, 0}; 300 ms gives {0, 300000}.
      timeval timeout{static_cast<time_t>(slice / 1000), static_cast<suseconds_t>(slice % 1000 * 1000)};
      const unsigned waited = capi_->waitForMessage(applId_, &timeout);
      // A library that cannot wait must not turn this into a busy loop.
      if (waited != kCapiNoError && waited != kCapiReceiveQueueEmpty) {
        clock_.sleepFor(std::chrono::milliseconds(slice));
      }
      continue;
    }
    // Other polling errors also end at the deadline, but wait a fixed pause between attempts.
    if (remaining <= 0) {
      report("GET MESSAGE TIMEOUT");
      return;
    }
    report("WAIT MESSAGE");
    clock_.sleepFor(kErrorPause);
  }
}

Engine::Flow Engine::handle(const IncomingMessage& message, Mode mode) {
  // Responses echo the message number and address; the data handle is 0 except for DATA_B3_RESP,
  // which builds its own.
  const Indication indication{message.number(), message.address(), 0};
  const auto keepOrStop = [](bool ok) { return ok ? Flow::kKeepWaiting : Flow::kStop; };
  const auto okOrNot = [this](bool ok, const char* name) { report(std::string(name) + (ok ? " OK" : " NOK")); };
  switch (messageKey(message.command(), message.subcommand())) {
    case messageKey(command::kConnect, subcommand::kConf): {
      report("CONNECT_REQ");
      // Info sits at offset 12, right after the 4-byte address at offset 8.
      if (message.wordAt(12) != 0) {
        report("CONNECT_CONF NOK");
        return Flow::kStop;
      }
      report("CONNECT_CONF OK");
      // Takes the PLCI byte (bits 8 to 15) from the confirmation, keeping the controller: address_
      // 0x00000001 and confirmation 0x00000101 give 0x00000101.
      address_ = (address_ & 0xFFFF00FFu) | (message.address() & 0x0000FF00u);
      return Flow::kKeepWaiting;
    }
    case messageKey(command::kConnectActive, subcommand::kInd): {
      report("CONNECT_ACTIVE_IND OK");
      if (!put(Out::kConnectActiveResp, indication)) return Flow::kStop;
      report("CONNECT_ACTIVE_RESP OK");
      if (mode == Mode::kSend) {
        if (!put(Out::kConnectB3Req)) return Flow::kStop;
        report("CONNECT_B3_REQ OK");
      }
      return Flow::kKeepWaiting;
    }
    case messageKey(command::kConnectB3, subcommand::kConf): {
      report("CONNECT_B3_REQ");
      if (message.wordAt(12) != 0) return Flow::kStop;
      report("CONNECT_B3_CONF OK");
      // Takes the NCCI word (bits 16 to 31) and keeps controller and PLCI.
      address_ = (address_ & 0x0000FFFFu) | (message.address() & 0xFFFF0000u);
      return Flow::kKeepWaiting;
    }
    case messageKey(command::kConnectB3, subcommand::kInd): {
      report("CONNECT_B3_IND");
      address_ = (address_ & 0x0000FFFFu) | (message.address() & 0xFFFF0000u);
      const bool ok = put(Out::kConnectB3Resp, indication);
      okOrNot(ok, "CONNECT_B3_RESP");
      return keepOrStop(ok);
    }
    case messageKey(command::kConnectB3Active, subcommand::kInd): {
      report("CONNECT_B3_ACTIVE_IND");
      okOrNot(put(Out::kConnectB3ActiveResp, indication), "CONNECT_B3_ACTIVE_RESP");
      connected_ = true;
      // Stops the set-up wait: the B3 connection is up and data can flow.
      return Flow::kStop;
    }
    case messageKey(command::kDataB3, subcommand::kConf): {
      report("DATA_B3_REQ");
      // In DATA_B3_CONF the data handle is at offset 12, so Info is at 14.
      if (message.wordAt(14) != 0) {
        connected_ = false;
      } else {
        blockConfirmed_ = true;
      }
      return Flow::kStop;
    }
    case messageKey(command::kDataB3, subcommand::kInd): {
      report("DATA_B3_IND");
      report("EMPFANGE FAX");
      receiveData(message);
      // The data handle is read from offset 18 and echoed in the response.
      if (!put(Out::kDataB3Resp, {message.number(), message.address(), message.wordAt(18)})) {
        report("DATA_B3_RESP NOK");
      }
      return Flow::kKeepWaiting;
    }
    case messageKey(command::kDisconnectB3, subcommand::kConf): report("DISCONNECT_B3_CONF"); return Flow::kKeepWaiting;
    case messageKey(command::kDisconnectB3, subcommand::kInd): {
      report("DISCONNECT_B3_IND");
      reasonB3_ = message.wordAt(12);
      okOrNot(put(Out::kDisconnectB3Resp, indication), "DISCONNECT_B3_RESP");
      // Drops the NCCI; the next step can only clear the PLCI.
      address_ &= 0x0000FFFFu;
      if (mode == Mode::kSend) {
        const bool ok = put(Out::kDisconnectReq);
        okOrNot(ok, "DISCONNECT_REQ");
        return keepOrStop(ok);
      }
      return Flow::kKeepWaiting;
    }
    case messageKey(command::kDisconnect, subcommand::kConf): report("DISCONNECT_CONF"); return Flow::kKeepWaiting;
    case messageKey(command::kDisconnect, subcommand::kInd): {
      report("DISCONNECT_IND");
      reason_ = message.wordAt(12);
      okOrNot(put(Out::kDisconnectResp, indication), "DISCONNECT_RESP");
      report("ISDN SHUTDOWN");
      // Drops the PLCI, leaving only the controller byte.
      address_ &= 0xFFFF00FFu;
      connected_ = false;
      status_ = kOrderlyEnd;
      return Flow::kStop;
    }
    case messageKey(command::kInfo, subcommand::kInd):
      report("INFO_IND");
      okOrNot(put(Out::kInfoResp, indication), "INFO_RESP");
      return Flow::kKeepWaiting;
    case messageKey(command::kInfo, subcommand::kConf): report("INFO_CONF"); return Flow::kKeepWaiting;
    case messageKey(command::kResetB3, subcommand::kInd): {
      report("RESET_B3_IND");
      const bool ok = put(Out::kResetB3Resp, indication);
      okOrNot(ok, "RESET_B3_RESP");
      return keepOrStop(ok);
    }
    case messageKey(command::kResetB3, subcommand::kConf): report("RESET_B3_CONF"); return Flow::kKeepWaiting;
    case messageKey(command::kListen, subcommand::kConf):
      report("LISTEN_REQ");
      if (message.wordAt(12) != 0) return Flow::kStop;
      report("LISTEN_CONF OK");
      return Flow::kKeepWaiting;
    case messageKey(command::kConnect, subcommand::kInd): {
      report("CONNECT_IND OK");
      address_ = (address_ & 0xFFFF00FFu) | (message.address() & 0x0000FF00u);
      // Kept because CONNECT_RESP is put later, when ALERT_CONF arrives, and must echo this
      // indication, not the confirmation.
      connectIndication_ = indication;
      // The called party number starts at offset 14, after the address and the 2-byte CIP value.
      // Its first content byte is the number type, which substr(1) skips before the comparison.
      const std::string_view called = message.structureAt(14);
      if (!called.empty() && called.substr(1) == ownNumber_) {
        report("CONNECT_MSN OK");
        acceptCall_ = true;
      }
      const bool ok = put(Out::kAlertReq);
      okOrNot(ok, "ALERT_REQ");
      return keepOrStop(ok);
    }
    case messageKey(command::kAlert, subcommand::kConf): {
      report("ALERT_REQ");
      if (message.wordAt(12) != 0) return Flow::kStop;
      report("ALERT_CONF OK");
      const bool ok = put(Out::kConnectResp, connectIndication_);
      okOrNot(ok, "CONNECT_RESP");
      return keepOrStop(ok);
    }
    // Unknown messages are reported and do not end the wait.
    default: report("FEHLER COMMAND"); return Flow::kKeepWaiting;
  }
}

// On a 64-bit platform the library hands the data over in Data64 (the 32-bit Data field cannot hold
// a pointer there).
void Engine::receiveData(const IncomingMessage& message) {
  // The layout matches the DATA_B3_REQ that put builds: address 8, Data 12, length 16, handle 18,
  // flags 20, Data64 22.
  const uint16_t length = message.wordAt(16);
  uintptr_t pointer = 0;
  if constexpr (sizeof(void*) == 8) {
    pointer = static_cast<uintptr_t>(message.qwordAt(22));
  } else {
    pointer = static_cast<uintptr_t>(message.dwordAt(12));
  }
  if (pointer == 0 || length == 0) return;
  const std::string_view data(reinterpret_cast<const char*>(pointer), length);
  // A failed append does not stop the call; writeFailed_ is checked once the call has been
  // cleared.
  if (!platform::file::append(receiveFile_, data)) writeFailed_ = true;
}

bool Engine::put(Out kind) { return put(kind, Indication{}); }

bool Engine::put(Out kind, const Indication& indication) {
  // After one message could not be built or put, every later put is refused, so the call sends
  // nothing more.
  if (status_ == kInvalidMessage) {
    report("Error Invalid Msg");
    return false;
  }
  const auto request = [&](uint8_t cmd) { return OutgoingMessage(applId_, cmd, subcommand::kReq, 0); };
  const auto response = [&](uint8_t cmd) {
    OutgoingMessage m(applId_, cmd, subcommand::kResp, indication.number);
    m.dword(indication.address);
    return m;
  };
  std::optional<OutgoingMessage> m;
  switch (kind) {
    case Out::kConnectReq: {
      m = request(command::kConnect);
      m->dword(address_);
      m->word(kCipAudio31);
      std::string called(1, static_cast<char>(kUnknownIsdnNumber));
      // Every character dialString lets through lies below 0x40, so masking with 0x3F keeps it as
      // it is; "0711123456" gives a structure of 11 bytes with the type byte.
      for (char c : number_) called += static_cast<char>(c & 0x3F);
      m->structure(called);
      m->emptyStructure();  // calling party number
      m->emptyStructure();  // called party subaddress
      m->emptyStructure();  // calling party subaddress
      // CONNECT_REQ carries the full B1 configuration; CONNECT_RESP carries only the bit rate.
      m->faxBProtocol(protocol_, true);
      m->emptyStructure();  // BC
      m->emptyStructure();  // LLC
      m->emptyStructure();  // HLC
      m->emptyStructure();  // additional info
      break;
    }
    case Out::kConnectB3Req:
    case Out::kDisconnectB3Req:
      m = request(kind == Out::kConnectB3Req ? command::kConnectB3 : command::kDisconnectB3);
      m->dword(address_);
      m->emptyStructure();  // NCPI
      break;
    case Out::kDataB3Req:
      m = request(command::kDataB3);
      m->dword(address_);
      m->dword(0);  // 32-bit data pointer: unused, the block is in Data64
      m->word(dataLength_);
      m->word(0);  // data handle
      m->word(0);  // flags
      // The block stays valid because sendData puts one block and waits for its confirmation
      // before refilling block_.
      m->qword(reinterpret_cast<uintptr_t>(block_.data()));
      break;
    case Out::kDisconnectReq:
    case Out::kAlertReq:
      m = request(kind == Out::kDisconnectReq ? command::kDisconnect : command::kAlert);
      m->dword(address_);
      m->emptyStructure();  // additional info
      break;
    case Out::kListenReq:
      m = request(command::kListen);
      m->dword(address_);
      m->dword(0);  // info mask
      m->dword(kListenAnyCip);
      m->dword(0);          // CIP mask 2
      m->emptyStructure();  // calling party number
      m->emptyStructure();  // calling party subaddress
      break;
    case Out::kConnectResp:
      m = response(command::kConnect);
      // 0 accepts the call; 1 lets it ring on for other applications.
      m->word(acceptCall_ ? 0 : 1);  // 1: ignore the call
      m->faxBProtocol(protocol_, false);
      m->emptyStructure();  // connected number
      m->emptyStructure();  // connected subaddress
      m->emptyStructure();  // LLC
      m->emptyStructure();  // additional info
      break;
    case Out::kConnectB3Resp:
      m = response(command::kConnectB3);
      m->word(0);           // reject: accept
      m->emptyStructure();  // NCPI
      break;
    case Out::kDataB3Resp:
      m = response(command::kDataB3);
      m->word(indication.dataHandle);
      break;
    case Out::kConnectActiveResp: m = response(command::kConnectActive); break;
    case Out::kConnectB3ActiveResp: m = response(command::kConnectB3Active); break;
    case Out::kDisconnectB3Resp: m = response(command::kDisconnectB3); break;
    case Out::kDisconnectResp: m = response(command::kDisconnect); break;
    case Out::kInfoResp: m = response(command::kInfo); break;
    case Out::kResetB3Resp: m = response(command::kResetB3); break;
  }
  // Each Out value has a case, so m is set here; finish returns nullptr when a parameter
  // overflowed the 212 bytes.
  const uint8_t* bytes = m->finish();
  // The library reads the message only while it is being put; it takes no const pointer.
  if (bytes == nullptr || capi_->putMessage(applId_, const_cast<uint8_t*>(bytes)) != kCapiNoError) {
    fail(kInvalidMessage, "Error Invalid Msg");
    return false;
  }
  return true;
}

void Engine::report(const std::string& text) const {
  if (callback_) callback_(text);
}

void Engine::fail(int status, const std::string& text) {
  report(text);
  status_ = status;
}

std::string Engine::withReason(const std::string& text) const {
  // The B3 reason takes precedence; e.g. a reason of 0x3491 turns "ERROR VERBINDUNG" into "ERROR
  // VERBINDUNG 0x3491". Eight bytes hold the four hex digits of any 16-bit value.
  const uint16_t reason = reasonB3_ != 0 ? reasonB3_ : reason_;
  if (reason == 0) return text;
  char hex[8];
  std::snprintf(hex, sizeof hex, "%04X", reason);
  return text + " 0x" + hex;
}

// The network reports causes as 0x3480 plus the Q.850 cause: 16 gives 0x3490 and 31 gives 0x349F.
bool Engine::clearedInOrder() const { return reasonB3_ == 0 && orderlyCallReason(reason_); }

// Only differences between readings are used, for the deadlines in wait.
int64_t Engine::nowMs() const { return platform::clock::toLocalEpochMs(clock_.now()); }

}  // namespace fax
