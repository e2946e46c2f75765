// One TCP connection with time-outs, optionally carried over TLS (OpenSSL) with the server's
// certificate checked against the system's trust store (OpenSSL's default paths, which honour
// SSL_CERT_FILE and SSL_CERT_DIR) and the host name or address it was opened with.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct ssl_ctx_st;
struct ssl_st;

namespace platform::inet {

enum class NetError { kNone = 0, kConnect, kTimeout, kClosed, kTooLong, kIo, kTls };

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

 private:
  bool fail(NetError error, std::string text);
  void setSocketTimeouts(int timeoutMs);

  int fd_ = -1;
  ::ssl_ctx_st* ctx_ = nullptr;
  ::ssl_st* ssl_ = nullptr;
  NetError error_ = NetError::kNone;
  std::string errorText_;
};

}  // namespace platform::inet
