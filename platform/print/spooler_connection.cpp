/*
 * Owns one CUPS HTTP connection to the spooler that cupsServer() names, opened at construction
 * with the caller's time-out and closed on destruction or when replaced. Moves transfer the handle
 * and leave the source null.
 */
#include "platform/print/spooler_connection.h"

#include <cups/cups.h>

#include <utility>

namespace platform::print {

// The time-out is passed to httpConnect2 in milliseconds, then to httpSetTimeout in seconds as a
// double: 300 ms becomes 0.3.
SpoolerConnection::SpoolerConnection(std::chrono::milliseconds timeout)
    : timeout_(timeout),
      http_(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                         static_cast<int>(timeout.count()), nullptr)) {
  // Without a call-back the library gives up on a wait that reaches the time-out.
  if (http_ != nullptr) httpSetTimeout(http_, std::chrono::duration<double>(timeout).count(), nullptr, nullptr);
}

SpoolerConnection::~SpoolerConnection() {
  if (http_ != nullptr) httpClose(http_);
}

SpoolerConnection::SpoolerConnection(SpoolerConnection&& other) noexcept
    : timeout_(other.timeout_), http_(std::exchange(other.http_, nullptr)) {}

// The own handle is closed first, so assigning over a live connection does not leak it.
SpoolerConnection& SpoolerConnection::operator=(SpoolerConnection&& other) noexcept {
  if (this != &other) {
    if (http_ != nullptr) httpClose(http_);
    timeout_ = other.timeout_;
    http_ = std::exchange(other.http_, nullptr);
  }
  return *this;
}

// The new connection is opened before the move assignment closes the old one.
void SpoolerConnection::reconnect() { *this = SpoolerConnection(timeout_); }

}  // namespace platform::print
