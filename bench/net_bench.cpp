// Figures of the internet clients (printed, not checked):
//  - 1,000 mails with three 100 KB attachments to a local SMTP server, one connection per mail:
//    mails per second and CPU seconds of this process;
//  - MIME encoding speed (Base64 in 72-character lines) against OpenSSL's Base64 encoder.
#include <openssl/evp.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <random>

#include "net/email.h"
#include "platform/inet/base64.h"
#include "tests/support/files.h"
#include "tests/support/mail_reader.h"
#include "tests/support/peer.h"
#include "tests/support/test_folder.h"

namespace {

using Clock = std::chrono::steady_clock;
using tests::support::PeerProcess;
using tests::support::TestFolder;

// Counts this process alone, so the SMTP server's work is not part of the CPU figure.
double cpuSeconds() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// For example, partName("part", 2) gives "part2.bin".
std::string partName(std::string name, int i) {
  name.append(std::to_string(i));
  name.append(".bin");
  return name;
}

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The output depends only on the seed, and each generator output is cut down to one byte by the
// char cast. Seeds 1 to 3 give the three attachments, and 42 gives the encoding input.
std::string randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string data(size, '\0');
  for (auto& c : data) c = static_cast<char>(rng());
  return data;
}

void mailRun(int mails) {
  TestFolder dir;
  PeerProcess server = tests::support::startSmtpServer(dir, "smtp", {"--discard"});
  // A port of 0 means the server did not start. Its log is printed and the mail run is skipped.
  if (server.port() == 0) {
    std::printf("SMTP server did not start: %s\n", server.log().c_str());
    return;
  }
  // Written once and attached to every mail, so reading the files is included in the cost of each
  // mail.
  for (int i = 1; i <= 3; ++i) tests::support::writeFile(dir / partName("part", i), randomBytes(100 * 1024, i));
  const double cpu0 = cpuSeconds();
  const auto t0 = Clock::now();
  int sent = 0;
  // A new EMAIL for each mail, with login, send and quit, gives one connection per mail.
  for (int n = 0; n < mails; ++n) {
    net::EMAIL mail;
    mail.cHost = "127.0.0.1:" + std::to_string(server.port());
    mail.nWait = 10000;
    // A mail whose login fails is skipped and not counted as sent.
    if (!mail.Login()) continue;
    mail.Clear();
    mail.SetFrom("office@dealer.test");
    mail.SetSubject("Rechnung " + std::to_string(n));
    mail.SetData("Sehr geehrte Damen und Herren,\r\nanbei die Unterlagen.\r\n");
    mail.AddTo("customer@example.test");
    for (int i = 1; i <= 3; ++i) mail.AddAttach(dir / partName("part", i));
    if (mail.Send()) ++sent;
    mail.Quit();
  }
  const double wall = seconds(t0);
  const double cpu = cpuSeconds() - cpu0;
  // The mails/s figure divides by the mails sent, while the ms per mail figure divides by the
  // mails asked for.
  std::printf(
      "SMTP: %d of %d mails (3 x 100 KB attachments, one connection each) in %.2f s: %.1f mails/s, "
      "client CPU %.2f s (%.2f ms per mail)\n",
      sent, mails, wall, sent / wall, cpu, 1000.0 * cpu / mails);
}

// Attachment-sized inputs (1 MB), each encoded into a new text as the mail composer does, so that
// both encoders pay for their output memory alike.
void encodingRun() {
  const std::string data = randomBytes(1024 * 1024, 42);
  constexpr int kRounds = 256;
  // 256 rounds of 1 MB input give mb = 256.
  const double mb = kRounds * static_cast<double>(data.size()) / (1024.0 * 1024.0);
  std::size_t total = 0;
  auto t0 = Clock::now();
  // The sizes are summed into total, which is printed at the end, so every encoder's output is
  // used.
  for (int i = 0; i < kRounds; ++i) total += platform::inet::base64Encode(data, 72).size();
  const double ours = mb / seconds(t0);

  t0 = Clock::now();
  for (int i = 0; i < kRounds; ++i) total += platform::inet::base64Encode(data).size();
  const double oursFlat = mb / seconds(t0);

  t0 = Clock::now();
  for (int i = 0; i < kRounds; ++i) {
    // 1048576 / 3 * 4 + 8 = 1398108 bytes. EVP_EncodeBlock writes 349526 four-character groups
    // (1398104 characters) plus a NUL, which fits.
    std::string out(data.size() / 3 * 4 + 8, '\0');
    total += static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                                      reinterpret_cast<const unsigned char*>(data.data()),
                                                      static_cast<int>(data.size())));
  }
  const double block = mb / seconds(t0);

  // OpenSSL's streaming encoder writes lines of 64 characters.
  t0 = Clock::now();
  for (int i = 0; i < kRounds; ++i) {
    // Each 48 input bytes become a 64-character line plus a newline, hence 65: 21845 lines for
    // 1048560 bytes, plus 128 bytes for the last 16 input bytes that EVP_EncodeFinal flushes.
    std::string lines(data.size() / 48 * 65 + 128, '\0');
    // The context is made and freed in each round, so its setup is timed like the new string of
    // our encoder.
    EVP_ENCODE_CTX* ctx = EVP_ENCODE_CTX_new();
    EVP_EncodeInit(ctx);
    int n = 0;
    int m = 0;
    EVP_EncodeUpdate(ctx, reinterpret_cast<unsigned char*>(lines.data()), &n,
                     reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    // EncodeFinal writes right after the n bytes from EncodeUpdate, and total adds both counts.
    EVP_EncodeFinal(ctx, reinterpret_cast<unsigned char*>(lines.data()) + n, &m);
    EVP_ENCODE_CTX_free(ctx);
    total += static_cast<std::size_t>(n + m);
  }
  const double stream = mb / seconds(t0);

  // This mail never logs in; composeMessage only builds the message text, reading the attachments
  // from their files.
  net::EMAIL mail;
  TestFolder dir;
  for (int i = 1; i <= 3; ++i) {
    tests::support::writeFile(dir / partName("p", i), randomBytes(8 * 1024 * 1024, i));
  }
  mail.SetFrom("a@b.test");
  mail.SetSubject("S");
  mail.SetData("text");
  mail.AddTo("c@d.test");
  for (int i = 1; i <= 3; ++i) mail.AddAttach(dir / partName("p", i));
  t0 = Clock::now();
  for (int i = 0; i < 3; ++i) total += mail.composeMessage(platform::clock::processClock().now())->size();
  // Three compositions of 3 × 8 MB of attachments give 72 MB of input, divided by the elapsed
  // time.
  const double compose = 3 * 24.0 / seconds(t0);

  std::printf(
      "Base64 of %.0f MB in 1 MB pieces (input MB/s): ours in 72-character lines %.0f, ours unbroken %.0f, "
      "OpenSSL EVP_EncodeBlock unbroken %.0f, OpenSSL EVP_EncodeUpdate in 64-character lines %.0f\n",
      mb, ours, oursFlat, block, stream);
  std::printf("MIME message with 3 x 8 MB attachments (file reading included): %.0f MB/s  (%zu bytes made)\n", compose,
              total);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef KORVAN_SOURCE
  // The 0 leaves a KORVAN_SOURCE_DIR already set in the environment unchanged.
  setenv("KORVAN_SOURCE_DIR", KORVAN_SOURCE, 0);
#endif
  // The first argument sets the number of mails. Text that is not a number gives 0, and then no
  // mail is sent.
  const int mails = argc > 1 ? std::atoi(argv[1]) : 1000;
  encodingRun();
  mailRun(mails);
  return 0;
}
