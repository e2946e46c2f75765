// One TCP connection with time-outs, optionally carried over TLS (OpenSSL) with the server's
// certificate checked against the system's trust store (OpenSSL's default paths, which honour
// SSL_CERT_FILE and SSL_CERT_DIR) and the host name or address it was opened with.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct ssl_ctx_st;
struct ssl_st;

namespace platform::inet {

// kDeadline: the whole exchange took longer than allowed; kTooLarge: the peer sent more than the
// caller accepts.
enum class NetError { kNone = 0, kConnect, kTimeout, kClosed, kTooLong, kIo, kTls, kDeadline, kTooLarge };

class Connection {
 public:
  Connection() = default;
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool connect(const std::string& host, int port, int timeoutMs);
  // Client side TLS handshake over the open connection.
  bool startTls(const std::string& host, int timeoutMs);
  bool isOpen() const { return fd_ >= 0; }
  bool isTls() const { return ssl_ != nullptr; }
  // The numeric address of the server at the other end ("192.0.2.7", "::1"); "" when not connected.
  std::string peerAddress() const;
  void close();

  bool sendAll(std::string_view data, int timeoutMs);
  // Bytes read (at least one), 0 when the peer closed the connection, -1 on time-out or error.
  long receive(char* buffer, std::size_t size, int timeoutMs);

  NetError error() const { return error_; }
  const std::string& errorText() const { return errorText_; }
  void clearError() {
    error_ = NetError::kNone;
    errorText_.clear();
  }
  void setError(NetError error, std::string text) { fail(error, std::move(text)); }

  // An end for everything that follows (connect, handshake, every send and receive), on top of
  // each call's own time-out: a peer that trickles its bytes cannot hold us past it. No value: none.
  using TimePoint = std::chrono::steady_clock::time_point;
  void setDeadline(std::optional<TimePoint> end) { deadline_ = end; }
  std::optional<TimePoint> deadline() const { return deadline_; }
  // Bytes received since the connection was opened (TLS: before decryption).
  std::uint64_t bytesReceived() const { return received_; }

 private:
  friend struct SocketBio;
  bool fail(NetError error, std::string text);
  void setSocketTimeouts(int timeoutMs);
  // timeoutMs, cut to what is left before the deadline.
  int bounded(int timeoutMs) const;
  bool deadlinePassed() const;
  bool failTimeout(const char* what);
  // Waits until the socket is ready for events, at most the time-out and not past the deadline:
  // 1 ready, 0 time-out, -1 error.
  int waitFor(short events, int timeoutMs);

  int fd_ = -1;
  ::ssl_ctx_st* ctx_ = nullptr;
  ::ssl_st* ssl_ = nullptr;
  NetError error_ = NetError::kNone;
  std::string errorText_;
  std::optional<TimePoint> deadline_;
  int ioTimeoutMs_ = 0;
  bool deadlineHit_ = false;
  std::uint64_t received_ = 0;
};

}  // namespace platform::inet
