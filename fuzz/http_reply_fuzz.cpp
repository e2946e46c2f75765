// Any bytes as an HTTP server's reply: status line, header lines, cookies and a body by length,
// chunks or the end of the connection are read, or the request fails; never a crash, an endless
// read or an allocation of what the reply merely announces.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/reply_server.h"
#include "net/tipclient_http.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::ReplyServer server;
  server.answer(std::string(reinterpret_cast<const char*>(data), size));
  net::TIPCLIENTHTTP http("http://127.0.0.1:" + std::to_string(server.port()) + "/price/list.csv");
  http.nConnTimeout = 2000;
  if (!http.Open()) return 0;
  if (http.Get()) {
    (void)http.ReadAll();
    (void)http.GetCookies();
  }
  http.Close();
  return 0;
}
