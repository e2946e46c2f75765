// URL object of the internet clients: protocol://user:password@host:port/path/file?query
#pragma once

#include <string>
#include <string_view>

namespace platform::inet {

struct Url {
  std::string protocol;  // "http", "https", "smtp", "pop3" ... lower case
  std::string host;      // host without port
  int port = 0;          // 0: none given, the client's default port holds
  std::string folder;    // folder part, starts and ends with "/" when present
  std::string file;      // last path component
  std::string query;     // after "?", without it
  std::string userId;
  std::string password;

  // Accepts a full URL or a bare host setting ("mail.example.com", "127.0.0.1:2525").
  static Url parse(std::string_view text);

  // Path for a request line: the folder (with "/" appended when it does not end in one), the file,
  // and "?" with the query when there is one.
  std::string queryPath() const;
  // Folder and file without the query.
  std::string fullPath() const;
  // The URL for traces and logs: never carries the user id's password.
  std::string masked() const;
};

}  // namespace platform::inet
