// Control of the tests' libcapi20.so.3: a first ISDN controller with a remote fax machine behind it.
// It answers the messages of one call as a controller does, checks every byte of every message it is
// given, collects the data blocks, and fails on cue. The tests find it with
// dlsym(handle, "fake_capi_control").
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fakecapi {

// How the remote side answers a CONNECT_REQ.
enum class Answer {
  kConnect,   // rings, answers, trains and takes the fax
  kBusy,      // DISCONNECT_IND with "user busy"
  kNoAnswer,  // rings for ever: nothing after CONNECT_CONF
  kRefuse,    // CONNECT_CONF with a non-zero Info: the controller refuses the request
};

struct Script {
  unsigned installed = 0;       // answer of capi20_isinstalled
  unsigned registerResult = 0;  // answer of capi20_register
  unsigned releaseResult = 0;   // answer of capi20_release
  Answer answer = Answer::kConnect;
  bool infoDuringSetup = true;  // an INFO_IND while the call rings, as networks send
  int hangUpAtBlock = 0;        // the remote side hangs up instead of confirming this block (1-based)
  int refuseBlock = 0;          // this block's DATA_B3_CONF carries a non-zero Info
  int silentBlock = 0;          // this block is never confirmed
  uint16_t reasonB3 = 0;        // Reason_B3 of the DISCONNECT_B3_IND that ends the fax
  uint16_t reason = 0;          // Reason of the DISCONNECT_IND that ends the call
  bool silentClearing = false;  // DISCONNECT_B3_REQ is confirmed, then nothing follows
  // The failNth-th put of this message (command, subcommand) is refused with 0x1108.
  uint8_t failCommand = 0;
  uint8_t failSubcommand = 0;
  int failNth = 0;
  // Receiving: after LISTEN_REQ a call to calledNumber arrives and, once connected, sends these blocks.
  bool incomingCall = false;
  std::string calledNumber{};
  std::vector<std::string> incomingBlocks{};
};

struct Record {
  std::vector<std::string> errors;                    // every check that failed, with the message's name
  std::vector<std::string> puts;                      // names of the messages put, in order ("CONNECT_REQ", ...)
  std::vector<std::vector<uint8_t>> connectRequests;  // every CONNECT_REQ as put
  std::string number;                                 // of the last CONNECT_REQ
  std::string stationId;                              // of the last CONNECT_REQ or CONNECT_RESP
  std::string headline;
  int format = -1;
  std::vector<size_t> blockSizes;  // DATA_B3_REQ data lengths
  std::string received;            // the blocks' bytes, in order
  int reject = -1;                 // of the last CONNECT_RESP
  unsigned lastApplId = 0;
  int registrations = 0;
  int releases = 0;
  unsigned maxLogicalConnections = 0;
  unsigned maxDataBlocks = 0;
  unsigned maxDataLength = 0;
  int emptyPolls = 0;           // capi20_get_message answers "queue empty"
  int waits = 0;                // capi20_waitformessage calls
  int unansweredAtRelease = 0;  // indications delivered and not yet answered at the release
  bool debugSinkRegistered = false;
};

class Control {
 public:
  // A new script; the record starts empty.
  virtual void reset(const Script& script) = 0;
  virtual Record record() const = 0;
  // While set, capi20_waitformessage with nothing to deliver calls the hook with its time-out
  // instead of blocking (the test moves its clock by that much); unset, it blocks for real.
  virtual void setWaitHook(std::function<void(std::chrono::milliseconds)> hook) = 0;

 protected:
  ~Control() = default;
};

}  // namespace fakecapi

extern "C" fakecapi::Control* fake_capi_control();
