// Any bytes as an SMTP server's replies: the greeting, EHLO capabilities, AUTH steps and the
// replies of one mail transaction are read, or the session fails; never a crash or an endless reply.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/reply_server.h"
#include "net/tipclient_smtp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::ReplyServer server;
  server.answer(std::string(reinterpret_cast<const char*>(data), size));
  net::TIPCLIENTSMTP smtp("127.0.0.1:" + std::to_string(server.port()), false);
  smtp.nConnTimeout = 2000;
  if (!smtp.Open()) return 0;
  bool plain = false, login = false;
  (void)smtp.ServerSuportSecure(plain, login);
  if (smtp.AUTH("office", "secret") || smtp.AUTHplain("office", "secret")) {
    if (smtp.Mail("office@dealer.test") && smtp.Rcpt("a@customer.test")) (void)smtp.Data("Subject: x\r\n\r\nbody\r\n");
  }
  smtp.Close();
  return 0;
}
