// FTP client of the exchange jobs, on libcurl: login, passive mode, change folder, list by mask,
// download, upload, delete, file date (MDTM), with an optional protocol trace in which the password
// never appears. One Client is one control connection, kept open between calls until close().
//
// Server names are paths on the server as the jobs give them ("bestell.dat", "/pl/plalkawws.txt"),
// relative to the current folder. A server's file name becomes a local file name only when it is a
// plain name (isPlainName): a listing may hold "..\..\sys\evil.log", and such a file is refused and
// left on the server.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock/clock.h"

namespace platform::ftp {

struct Settings {
  // Host name or address; "host:port" overrides `port`.
  std::string host;
  int port = 21;
  std::string user;
  std::string password;
  // Connection time-out; also how long a reply or a stalled transfer may keep us waiting.
  std::chrono::milliseconds timeout{20000};
  // The largest file one download may bring; a larger one (announced or not) fails the download.
  std::uint64_t maxDownload = std::uint64_t{16} << 20;
  // The longest one request (login, listing, download, upload) may take from its start, however
  // the server trickles its data; an upload gets a second more for every 16 KiB it sends.
  std::chrono::milliseconds deadline{30 * 60 * 1000};
  // With trace, every command and reply goes to ftp.log in traceFolder (or the first free
  // ftp<n>.log), PASS masked.
  bool trace = false;
  std::filesystem::path traceFolder;
};

struct Entry {
  std::string name;  // as listed, without folder
  // The file's time from MDTM in local time; year 0 when the server does not tell it.
  platform::clock::DateTime time;
};

class Client {
 public:
  explicit Client(Settings settings);
  ~Client();  // closes
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Connects and logs in; false when the host cannot be reached or the login is refused.
  bool connect();
  bool connected() const;
  // Makes folder (relative to the current one, or absolute with a leading '/') the current folder;
  // false, and the current folder unchanged, when the server refuses it.
  bool changeFolder(std::string_view folder);
  // The files of the current folder (or of the folder part of mask) whose names match the mask's
  // last part, case-insensitively ('*', '?', "*.*" for every name), in the server's order, each with
  // its date. The whole listing is fetched and matched here: servers differ in the masks they take.
  // Nothing when the listing fails.
  std::optional<std::vector<Entry>> list(std::string_view mask);
  // Fetches a server file into folder under localName, or under the server file's own name when
  // localName is empty. The local name must be a plain name; a download that fails leaves no file and
  // an older local file of that name unchanged.
  bool download(std::string_view serverName, const std::filesystem::path& folder, std::string_view localName = {});
  // Sends a local file under the server name.
  bool upload(const std::filesystem::path& localFile, std::string_view serverName);
  bool remove(std::string_view serverName);
  // The file's time (MDTM) in local time.
  std::optional<platform::clock::DateTime> fileTime(std::string_view serverName);
  // Logs out (QUIT) and closes the connection; the trace file is closed too.
  void close();

  // What went wrong last, for traces: never holds the password.
  const std::string& lastError() const { return error_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string error_;
};

// A name that may be used as a local file name: not empty, not "." or "..", no '/', '\', ':' or
// control characters.
bool isPlainName(std::string_view name);

// The names of a server's name listing (NLST, one name a line, LF or CR LF) that match the mask
// (matched case-insensitively), in the listing's order.
std::vector<std::string> listingNames(std::string_view listing, std::string_view mask);

}  // namespace platform::ftp
