// An owned connection to the print spooler that the environment names (CUPS_SERVER, client.conf),
// whose connect and every later wait end after the caller's time-out: a spooler that hangs never
// holds the calling thread beyond it.
#pragma once

#include <chrono>

typedef struct _http_s http_t;

namespace platform::print {

// How long the printing layer waits for the spooler to connect or answer.
constexpr std::chrono::seconds kSpoolerTimeout{30};

class SpoolerConnection {
 public:
  // Connects at once; connected() is false when the spooler did not answer within the time-out.
  explicit SpoolerConnection(std::chrono::milliseconds timeout);
  ~SpoolerConnection();
  SpoolerConnection(SpoolerConnection&& other) noexcept;
  SpoolerConnection& operator=(SpoolerConnection&& other) noexcept;
  SpoolerConnection(const SpoolerConnection&) = delete;
  SpoolerConnection& operator=(const SpoolerConnection&) = delete;

  bool connected() const { return http_ != nullptr; }
  // The library's handle for requests on this connection; null when not connected.
  http_t* get() const { return http_; }
  // Closes the connection and connects anew with the same time-out.
  void reconnect();

 private:
  std::chrono::milliseconds timeout_;
  http_t* http_ = nullptr;
};

}  // namespace platform::print
