/*
 * Carries one TCP connection, optionally under TLS through OpenSSL, with two time limits: a
 * time-out for each blocking step and an optional deadline for the whole exchange. bounded cuts
 * each wait to what is left of the deadline, and waitFor records in deadlineHit_ when a wait ended
 * because of it, so failures report kDeadline rather than kTimeout. TLS reads and writes go
 * through SocketBio, which waits through the same waitFor before every socket call. fail records
 * each failure for error and errorText and returns false.
 */
#include "platform/inet/connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <chrono>
#include <cstring>
#include <memory>

namespace platform::inet {

namespace {

std::string sslErrorText() {
  std::string text;
  // Drains OpenSSL's error queue, joining its messages with "; "; empty when nothing was queued.
  while (const unsigned long e = ERR_get_error()) {
    char buffer[256];
    ERR_error_string_n(e, buffer, sizeof buffer);
    if (!text.empty()) text += "; ";
    text += buffer;
  }
  return text;
}

// An IP literal gets its certificate checked against the address, and is sent no host name.
bool isIpAddress(const std::string& host) {
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// Connects without blocking so that poll can bound the connect, then switches the socket back to
// blocking mode; later waits rely on poll and on the socket time-outs. Returns the descriptor, or
// -1 with the reason in why.
int connectOne(const addrinfo* ai, int timeoutMs, std::string& why) {
  const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
  if (fd < 0) {
    why = std::strerror(errno);
    return -1;
  }
  if (::connect(fd, ai->ai_addr, ai->ai_addrlen) < 0) {
    if (errno != EINPROGRESS) {
      why = std::strerror(errno);
      ::close(fd);
      return -1;
    }
    pollfd p{fd, POLLOUT, 0};
    int rc;
    do {
      rc = ::poll(&p, 1, timeoutMs);
    } while (rc < 0 && errno == EINTR);
    int soError = 0;
    socklen_t len = sizeof soError;
    if (rc == 0) {
      why = "connect time-out";
      ::close(fd);
      return -1;
    }
    // SO_ERROR tells whether the connect that poll reported finished actually succeeded.
    if (rc < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) < 0 || soError != 0) {
      why = std::strerror(soError ? soError : errno);
      ::close(fd);
      return -1;
    }
  }
  const int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // Without Nagle's delay, short command lines go out at once.
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

}  // namespace

// OpenSSL's own socket BIO writes with write(), which raises SIGPIPE on a connection the peer has
// closed; this one sends with MSG_NOSIGNAL so that a dead server is an error, never a killed process.
// Every read and write waits for the socket first, so that the handshake and each TLS record keep to
// the connection's deadline as plain reads do.
struct SocketBio {
  static Connection* of(BIO* bio) { return static_cast<Connection*>(BIO_get_data(bio)); }

  static int write(BIO* bio, const char* data, int size) {
    BIO_clear_retry_flags(bio);
    Connection* c = of(bio);
    // A failed wait returns -1 with no retry flag, so OpenSSL takes it as a failure instead of
    // trying again.
    if (c->waitFor(POLLOUT, c->ioTimeoutMs_) <= 0) return -1;
    ssize_t n;
    do {
      n = ::send(c->fd_, data, static_cast<std::size_t>(size), MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : static_cast<int>(n);
  }

  static int read(BIO* bio, char* data, int size) {
    BIO_clear_retry_flags(bio);
    Connection* c = of(bio);
    if (c->waitFor(POLLIN, c->ioTimeoutMs_) <= 0) return -1;
    ssize_t n;
    do {
      n = ::recv(c->fd_, data, static_cast<std::size_t>(size), 0);
    } while (n < 0 && errno == EINTR);
    // The raw, encrypted bytes are what bytesReceived counts on a TLS connection.
    if (n > 0) c->received_ += static_cast<std::uint64_t>(n);
    return n < 0 ? -1 : static_cast<int>(n);
  }

  static int puts(BIO* bio, const char* text) { return write(bio, text, static_cast<int>(std::strlen(text))); }

  // Only a flush reports success; every other control returns 0.
  static long ctrl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

  static int create(BIO* bio) {
    BIO_set_init(bio, 1);
    return 1;
  }

  static const BIO_METHOD* method() {
    // The method table is made on first use and kept for the rest of the process.
    static const BIO_METHOD* m = [] {
      BIO_METHOD* meth = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "korvan socket");
      BIO_meth_set_write(meth, &SocketBio::write);
      BIO_meth_set_read(meth, &SocketBio::read);
      BIO_meth_set_puts(meth, &SocketBio::puts);
      BIO_meth_set_ctrl(meth, &SocketBio::ctrl);
      BIO_meth_set_create(meth, &SocketBio::create);
      return meth;
    }();
    return m;
  }
};

Connection::~Connection() { close(); }

// Always false, so that callers can return fail(...) directly.
bool Connection::fail(NetError error, std::string text) {
  error_ = error;
  errorText_ = std::move(text);
  return false;
}

// Example: a time-out of 5000 with 1200 ms left until the deadline gives 1200; a passed deadline
// gives 0; without a deadline the time-out itself, a negative one taken as 0.
int Connection::bounded(int timeoutMs) const {
  if (timeoutMs < 0) timeoutMs = 0;
  if (!deadline_) return timeoutMs;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, timeoutMs));
}

bool Connection::deadlinePassed() const { return deadline_ && std::chrono::steady_clock::now() >= *deadline_; }

bool Connection::failTimeout(const char* what) {
  if (deadlineHit_ || deadlinePassed()) return fail(NetError::kDeadline, "deadline of the exchange passed");
  return fail(NetError::kTimeout, what);
}

int Connection::waitFor(short events, int timeoutMs) {
  const int wait = bounded(timeoutMs);
  pollfd p{fd_, events, 0};
  int rc;
  do {
    rc = ::poll(&p, 1, wait);
  } while (rc < 0 && errno == EINTR);
  // A wait cut short by the deadline ends at it (to the millisecond).
  if (rc == 0 && (wait < std::max(timeoutMs, 0) || deadlinePassed())) deadlineHit_ = true;
  return rc;
}

void Connection::setSocketTimeouts(int timeoutMs) {
  // ioTimeoutMs_ keeps the uncut time-out for SocketBio's own waits, which bounded cuts again each
  // time.
  ioTimeoutMs_ = timeoutMs;
  // Bounds every single blocking call, also inside the TLS layer.
  timeoutMs = bounded(timeoutMs);
  timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  // A zero timeval would make the socket wait without limit, so a used-up time becomes 1 ms.
  if (timeoutMs <= 0) tv = {0, 1000};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool Connection::connect(const std::string& host, int port, int timeoutMs) {
  // Any earlier connection, and its TLS state, is closed first.
  close();
  clearError();
  if (host.empty() || port <= 0 || port > 65535) return fail(NetError::kConnect, "no host or port");
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list); rc != 0) {
    return fail(NetError::kConnect, std::string("host not found: ") + ::gai_strerror(rc));
  }
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> guard(list, ::freeaddrinfo);
  std::string why = "no address";
  deadlineHit_ = false;
  received_ = 0;
  // Tries each resolved address in turn; why keeps the reason of the last failure for the error
  // text.
  for (const addrinfo* ai = list; ai; ai = ai->ai_next) {
    if (deadlinePassed()) return fail(NetError::kDeadline, "deadline of the exchange passed");
    fd_ = connectOne(ai, bounded(timeoutMs), why);
    if (fd_ >= 0) {
      setSocketTimeouts(timeoutMs);
      return true;
    }
  }
  if (deadlinePassed()) return fail(NetError::kDeadline, "deadline of the exchange passed");
  return fail(NetError::kConnect, why);
}

bool Connection::startTls(const std::string& host, int timeoutMs) {
  if (fd_ < 0) return fail(NetError::kTls, "not connected");
  // On a connection already under TLS, a second call does nothing and succeeds.
  if (ssl_) return true;
  ERR_clear_error();
  ctx_ = SSL_CTX_new(TLS_client_method());
  if (!ctx_) return fail(NetError::kTls, sslErrorText());
  // Requires TLS 1.2 or later and a peer certificate that verifies against the system's default
  // trust paths.
  SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
  if (SSL_CTX_set_default_verify_paths(ctx_) != 1) return fail(NetError::kTls, sslErrorText());
  ssl_ = SSL_new(ctx_);
  if (!ssl_) return fail(NetError::kTls, sslErrorText());
  if (isIpAddress(host)) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), host.c_str());
  } else {
    SSL_set_tlsext_host_name(ssl_, host.c_str());
    SSL_set1_host(ssl_, host.c_str());
  }
  BIO* bio = BIO_new(SocketBio::method());
  if (!bio) return fail(NetError::kTls, sslErrorText());
  BIO_set_data(bio, this);
  // One BIO serves both directions.
  SSL_set_bio(ssl_, bio, bio);
  setSocketTimeouts(timeoutMs);
  // A failed handshake closes the socket as well, leaving the connection not open.
  if (SSL_connect(ssl_) != 1) {
    std::string why = sslErrorText();
    const long verify = SSL_get_verify_result(ssl_);
    // A failed certificate check explains the failure better than the queued OpenSSL errors.
    if (verify != X509_V_OK) why = std::string("certificate: ") + X509_verify_cert_error_string(verify);
    SSL_free(ssl_);
    ssl_ = nullptr;
    ::close(fd_);
    fd_ = -1;
    if (deadlineHit_) return fail(NetError::kDeadline, "deadline of the exchange passed");
    return fail(NetError::kTls, why.empty() ? "handshake failed" : why);
  }
  return true;
}

std::string Connection::peerAddress() const {
  if (fd_ < 0) return {};
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return {};
  char host[NI_MAXHOST];
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&peer), length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) {
    return {};
  }
  return host;
}

void Connection::close() {
  if (ssl_) {
    SSL_shutdown(ssl_);
    SSL_free(ssl_);
    ssl_ = nullptr;
  }
  if (ctx_) {
    SSL_CTX_free(ctx_);
    ctx_ = nullptr;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool Connection::sendAll(std::string_view data, int timeoutMs) {
  if (fd_ < 0) return fail(NetError::kIo, "not connected");
  // Cleared per call, so that a deadline hit in an earlier step cannot mark this one.
  deadlineHit_ = false;
  while (!data.empty()) {
    // Each piece waits at most the time-out, and all of them together not past the deadline.
    if (deadlinePassed()) return fail(NetError::kDeadline, "deadline of the exchange passed");
    // Renewed for each piece, so the socket time-outs shrink as the deadline nears.
    setSocketTimeouts(timeoutMs);
    if (ssl_) {
      ERR_clear_error();
      // At most 1 MiB per SSL_write, whose length is an int.
      const int chunk = static_cast<int>(std::min<std::size_t>(data.size(), 1 << 20));
      const int n = SSL_write(ssl_, data.data(), chunk);
      if (n <= 0) {
        if (deadlineHit_) return fail(NetError::kDeadline, "deadline of the exchange passed");
        return fail(NetError::kIo, "TLS send failed " + sslErrorText());
      }
      data.remove_prefix(static_cast<std::size_t>(n));
    } else {
      const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        // A blocking send that runs into SO_SNDTIMEO fails with EAGAIN or EWOULDBLOCK.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return failTimeout("send time-out");
        return fail(NetError::kIo, std::strerror(errno));
      }
      data.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  return true;
}

long Connection::receive(char* buffer, std::size_t size, int timeoutMs) {
  if (fd_ < 0) {
    fail(NetError::kIo, "not connected");
    return -1;
  }
  deadlineHit_ = false;
  // Bytes already decrypted inside OpenSSL do not show on the socket, so poll would wait for
  // nothing; the wait is skipped then.
  if (!(ssl_ && SSL_pending(ssl_) > 0)) {
    const int rc = waitFor(POLLIN, timeoutMs);
    if (rc == 0) {
      failTimeout("receive time-out");
      return -1;
    }
    if (rc < 0) {
      fail(NetError::kIo, std::strerror(errno));
      return -1;
    }
  }
  if (ssl_) {
    ioTimeoutMs_ = timeoutMs;  // for the rest of a TLS record
    ERR_clear_error();
    const int n = SSL_read(ssl_, buffer, static_cast<int>(std::min<std::size_t>(size, 1 << 30)));
    if (n > 0) return n;
    const int e = SSL_get_error(ssl_, n);
    // A clean TLS close counts as the end of the connection: 0 bytes and no error.
    if (e == SSL_ERROR_ZERO_RETURN) return 0;
    if (deadlineHit_) {
      failTimeout("receive time-out");
      return -1;
    }
    // A peer that drops the connection without a TLS close is a cut connection, not a clean end.
    fail(NetError::kIo, "TLS receive failed " + sslErrorText());
    return -1;
  }
  ssize_t n;
  do {
    n = ::recv(fd_, buffer, size, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      failTimeout("receive time-out");
    } else {
      fail(NetError::kIo, std::strerror(errno));
    }
    return -1;
  }
  // Only plain reads are counted here; TLS reads are counted in SocketBio.
  received_ += static_cast<std::uint64_t>(n);
  return n;
}

}  // namespace platform::inet
