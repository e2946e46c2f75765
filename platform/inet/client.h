// The generic internet client the protocol clients derive from: URL, connect and receive
// time-outs, line-oriented and counted reading over a buffer, TLS, and an optional protocol trace
// in which credentials never appear.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/inet/connection.h"
#include "platform/inet/trace.h"
#include "platform/inet/url.h"

namespace platform::inet {

inline constexpr std::string_view kCrLf = "\r\n";

class Client {
 public:
  // traceBase names the trace file (<traceBase>.log in traceFolder, or the first free numbered one);
  // it is made only when withTrace is true.
  Client(Url target, bool withTrace, std::string traceBase, std::filesystem::path traceFolder = {});
  virtual ~Client() = default;
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  Url url;
  int defaultPort = 0;
  int nConnTimeout = 5000;  // milliseconds; also the receive time-out
  // Milliseconds for the whole exchange, from Open on (connect, requests, every reply); 0 leaves
  // only the time-out of each single step. A peer that sends a byte just within each time-out must
  // not hold a job forever.
  int exchangeTimeoutMs = 0;
  std::optional<std::string> reply;  // last reply line; no value after a failed read
  bool initialized = false;
  long lastWrite = 0;

  // Connects to the URL's host at its port or the default port; with a text, that URL replaces
  // the object's first. "https" URLs are carried over TLS.
  bool Open(std::optional<std::string_view> target = std::nullopt);
  virtual bool Close();
  bool isOpen() const { return connection_.isOpen(); }
  // The numeric address of the server connected to; "" when not connected.
  std::string serverAddress() const { return connection_.peerAddress(); }

  // Sends the whole text. A secret send (credentials) is traced without its data.
  bool sendAll(std::string_view data, bool secret = false);
  // Writes the data, then runs Commit when asked; bytes written or -1.
  virtual long Write(std::string_view data, bool commit = false);
  virtual bool Commit() { return true; }
  // One line without its line end, at most maxLength bytes; no value on time-out, closed
  // connection, error, or a longer line.
  std::optional<std::string> receiveLine(std::size_t maxLength);
  // Up to size bytes: what is buffered or arrives in one receive; empty text at the end of the
  // connection; no value on time-out or error.
  std::optional<std::string> receive(std::size_t size);
  // Exactly size bytes, however many receives it takes; no value when the connection ends or
  // times out first.
  std::optional<std::string> receiveAll(std::size_t size);
  // Everything up to the end of the connection, at most limit bytes; no value on time-out, error,
  // or more than limit bytes (kTooLarge).
  std::optional<std::string> receiveToClose(std::size_t limit);

  NetError errorCode() const { return connection_.error(); }
  // Bytes that arrived over the connection since Open.
  std::uint64_t bytesReceived() const { return connection_.bytesReceived(); }
  const std::string& errorText() const { return connection_.errorText(); }
  void setReceiveTimeout(int ms) { receiveTimeoutMs_ = ms; }
  bool startTls();
  // A client that carries several exchanges over one connection (the mails of an SMTP session) gives
  // each its own time: the deadline starts anew, exchangeTimeoutMs from now.
  void restartDeadline();
  // Moves the running deadline later (the time a transfer of known size needs); none stays none.
  void extendDeadline(std::chrono::milliseconds by);
  // Milliseconds left until the running deadline (0 once it passed); no value without one.
  std::optional<int> deadlineLeftMs() const;
  bool isTls() const { return connection_.isTls(); }
  const ProtocolTrace& trace() const { return trace_; }
  bool tracing() const { return trace_.isOpen(); }

 protected:
  void traceEntry(std::string_view operation, std::string_view arguments, std::string_view result);
  void closeTrace() { trace_.close(); }
  // Marks the exchange as failed (a reply beyond what the caller takes) for errorCode and the trace.
  void setError(NetError error, std::string text);
  int port() const { return url.port > 0 ? url.port : defaultPort; }
  int receiveTimeout() const { return receiveTimeoutMs_ > 0 ? receiveTimeoutMs_ : nConnTimeout; }

 private:
  bool fill(int timeoutMs);

  Connection connection_;
  ProtocolTrace trace_;
  std::string buffer_;
  std::size_t bufferStart_ = 0;
  int receiveTimeoutMs_ = 0;
};

}  // namespace platform::inet
