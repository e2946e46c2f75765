// The ISDN fax transport: sends one fax document to one number over the first CAPI 2.0 controller and
// answers a status code; status texts go to an optional callback as they occur. One fax at a time per
// process. The CAPI library is loaded on first use (fax/capi_library.h); without it every call
// answers 1, and HBCAPIINSTALLED answers "not installed".
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace fax {

// Status codes of HBCAPIFAX and HBCAPIRECVFAX.
enum FaxStatus : int {
  kFaxSent = 0,           // the call was cleared in order with no error reason
  kRegisterRefused = 1,   // nothing else was attempted
  kReleaseRefused = 2,    // whatever the sending achieved
  kFileError = 3,         // "ERROR FOPEN FAXFILE": the document cannot be opened or its name is too long
  kConnectFailed = 4,     // "ERROR CONNECT": CONNECT_REQ cannot be put, or number, head line or station
                          // id do not fit it ("LISTEN_REQ NOK" when receiving)
  kNoConnection = 5,      // "ERROR VERBINDUNG": the fax connection did not come up
  kReadError = 6,         // "ERROR FREAD FAXFILE" ("ERROR FWRITE FAXFILE" when receiving)
  kDataNotSent = 7,       // "ERROR DATEN SENDEN": a block could not be put or was not confirmed in time
  kDisconnectFailed = 8,  // "ERROR DISCONNECT": the clearing could not be started or did not end in time
  kInvalidMessage = 9,    // "Error Invalid Msg": a message could not be put; nothing more is put
  kConnectionLost = 10,   // "ERROR VERBINDUNGABBRUCH GEGENSTELLE": the connection ended during the data
                          // phase, or the call ended with an error reason (the reason follows the text)
};

using StatusCallback = std::function<void(const std::string&)>;

// Why a send did not get through, in a few words for the result log ("besetzt", "kein
// CAPI-Controller" ...): from its status code and the failure text the call reported (the status
// text beginning "ERROR"), whose trailing "0x" and four hex digits are the ISDN or fax protocol's
// reason where one was given.
std::string failureText(int status, std::string_view failureStatusText);

// Sends cFile (an SFF file when its name contains ".SFF" in any case, else plain text that the
// controller renders) to cNumber (digits, "*", "#" and "+", at most 29 of them; the separators blank,
// "/", "-", "(", ")" and "." are dropped, anything else is refused), with the head line cHeadline
// (at most 39 characters) on each page and the station id cStationId (at most 52). The file name
// holds at most 131 characters.
int HBCAPIFAX(const std::string& cFile, const std::string& cNumber, const std::string& cHeadline,
              const std::string& cStationId, const StatusCallback& bStatus = nullptr);

// The receiving twin: waits for a call to cOwnNumber and writes the fax into cFile (SFF when its name
// contains ".SFF", else TIFF). Same status codes.
int HBCAPIRECVFAX(const std::string& cFile, const std::string& cHeadline, const std::string& cStationId,
                  const std::string& cOwnNumber, const StatusCallback& bStatus = nullptr);

// CAPI_INSTALLED's answer (0 when a controller is there).
long HBCAPIINSTALLED();
// The manufacturer's text and the serial number of the CAPI implementation ("" when unknown).
std::string HBCAPIMANUFACTURER();
std::string HBCAPISERIAL();

}  // namespace fax
