// The CAPI 2.0 message engine behind HBCAPIFAX and HBCAPIRECVFAX: one registration per call, the
// call set-up, one data block in flight at a time, the clearing and the release, each wait bounded by
// a time on the clock it is given.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include "fax/capi_library.h"
#include "fax/capi_message.h"
#include "fax/fax.h"
#include "platform/clock/clock.h"

namespace fax {

// How long a wait lasts without any message from the controller: ringing and fax training take a
// minute or two, a page boundary several seconds.
constexpr std::chrono::milliseconds kCallSetupTimeout{120000};  // CONNECT_REQ or LISTEN_REQ to the fax connection
constexpr std::chrono::milliseconds kMessageTimeout{60000};     // a block's confirmation, the clearing, a received fax

class Engine {
 public:
  // capi may be null (no library): every call then answers kRegisterRefused.
  Engine(const CapiLibrary* capi, const platform::clock::Clock& clock);

  int sendFax(const std::string& file, const std::string& number, const std::string& headline,
              const std::string& stationId, const StatusCallback& callback);
  int receiveFax(const std::string& file, const std::string& headline, const std::string& stationId,
                 const std::string& ownNumber, const StatusCallback& callback);

 private:
  enum class Mode { kSend, kReceive };
  enum class Flow { kKeepWaiting, kStop };
  enum class Out {
    kConnectReq,
    kConnectB3Req,
    kDataB3Req,
    kDisconnectB3Req,
    kDisconnectReq,
    kAlertReq,
    kListenReq,
    kConnectResp,
    kConnectActiveResp,
    kConnectB3Resp,
    kConnectB3ActiveResp,
    kDataB3Resp,
    kDisconnectB3Resp,
    kDisconnectResp,
    kInfoResp,
    kResetB3Resp,
  };
  // What a response echoes of its indication.
  struct Indication {
    uint16_t number = 0;
    uint32_t address = 0;
    uint16_t dataHandle = 0;
  };

  void beginCall(const StatusCallback& callback);
  int endCall();
  bool registerApplication();
  void releaseApplication();
  void sendSequence(const std::string& file, const std::string& number, const std::string& headline,
                    const std::string& stationId);
  void receiveSequence(const std::string& file, const std::string& headline, const std::string& stationId,
                       const std::string& ownNumber);
  void sendData(const std::string& path);
  void clearCall();

  // Waits for messages and handles them until a handler says stop or the controller stayed silent
  // for `limit`. Every message starts the time again.
  void wait(Mode mode, std::chrono::milliseconds limit);
  Flow handle(const IncomingMessage& message, Mode mode);
  void receiveData(const IncomingMessage& message);

  // A request (message number 0, the engine's address), or a response echoing its indication.
  bool put(Out kind);
  bool put(Out kind, const Indication& indication);
  void report(const std::string& text) const;
  void fail(int status, const std::string& text);
  // The text with the first non-zero disconnect reason of the call, if any.
  std::string withReason(const std::string& text) const;
  // The controller cleared the call without an error reason.
  bool clearedInOrder() const;
  int64_t nowMs() const;

  const CapiLibrary* capi_;
  const platform::clock::Clock& clock_;

  StatusCallback callback_;
  uint16_t applId_ = 0;
  uint32_t address_ = 0;
  FaxProtocol protocol_;
  std::string number_;
  std::string ownNumber_;
  std::string receiveFile_;
  bool connected_ = false;
  bool acceptCall_ = false;
  bool blockConfirmed_ = false;
  bool writeFailed_ = false;
  int status_ = 0;
  uint16_t reasonB3_ = 0;
  uint16_t reason_ = 0;
  Indication connectIndication_;
  std::array<uint8_t, 1024> block_{};
  uint16_t dataLength_ = 0;
};

}  // namespace fax
