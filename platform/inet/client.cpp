/*
 * Implements the buffered client on top of Connection. Open connects, starts TLS for https, and
 * starts the exchange deadline; sends go straight to the connection. Every read takes from buffer_
 * starting at bufferStart_, and calls fill for one more receive when the unread part runs out.
 * Each read clears the connection's error first, so errorCode afterwards tells about that read
 * alone. Most operations write one trace entry when tracing is on.
 */
#include "platform/inet/client.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace platform::inet {

namespace {

// Each fill asks for up to this many bytes; the already-read front of the buffer is dropped once
// it is longer than this.
constexpr std::size_t kReceiveBlock = 64 * 1024;

std::string errorName(NetError e) {
  switch (e) {
    case NetError::kNone: return "OK";
    case NetError::kConnect: return "CONNECT ERROR";
    case NetError::kTimeout: return "TIMEOUT";
    case NetError::kClosed: return "CLOSED";
    case NetError::kTooLong: return "LINE TOO LONG";
    case NetError::kIo: return "SOCKET ERROR";
    case NetError::kTls: return "TLS ERROR";
    case NetError::kDeadline: return "DEADLINE";
    case NetError::kTooLarge: return "TOO LARGE";
  }
  return "ERROR";
}

// One time limit for a whole receiveLine call: its remaining time goes to each fill, so the
// receive time-out bounds the line, not each single receive.
class Deadline {
 public:
  explicit Deadline(int ms) : end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)) {}
  int remaining() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now());
    // 0 once the end passed: the next fill then polls without waiting and ends in a time-out
    // unless data is already waiting.
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
  }

 private:
  std::chrono::steady_clock::time_point end_;
};

}  // namespace

Client::Client(Url target, bool withTrace, std::string traceBase, std::filesystem::path traceFolder)
    : url(std::move(target)) {
  if (withTrace) trace_.create(traceFolder, traceBase);
}

void Client::traceEntry(std::string_view operation, std::string_view arguments, std::string_view result) {
  if (trace_.isOpen()) trace_.entry(operation, arguments, result);
}

bool Client::Open(std::optional<std::string_view> target) {
  // The parsed URL replaces the object's own, so a later Open without a text connects to it again.
  if (target) url = Url::parse(*target);
  // Unread data from an earlier connection must not show up as the first reply of this one.
  buffer_.clear();
  bufferStart_ = 0;
  // The deadline starts before connect, so connecting and the TLS handshake count against
  // exchangeTimeoutMs.
  restartDeadline();
  bool ok = connection_.connect(url.host, port(), nConnTimeout);
  if (ok && url.protocol == "https") ok = connection_.startTls(url.host, nConnTimeout);
  traceEntry("InetConnect", url.host + ", " + std::to_string(port()),
             ok ? "OK" : errorName(connection_.error()) + " " + connection_.errorText());
  return ok;
}

void Client::restartDeadline() {
  std::optional<Connection::TimePoint> end;
  // With exchangeTimeoutMs 0 no end is passed, which clears any earlier deadline.
  if (exchangeTimeoutMs > 0) end = std::chrono::steady_clock::now() + std::chrono::milliseconds(exchangeTimeoutMs);
  connection_.setDeadline(end);
}

void Client::extendDeadline(std::chrono::milliseconds by) {
  if (const auto end = connection_.deadline()) connection_.setDeadline(*end + by);
}

std::optional<int> Client::deadlineLeftMs() const {
  const auto end = connection_.deadline();
  if (!end) return std::nullopt;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*end - std::chrono::steady_clock::now());
  // A passed deadline gives 0, and a very distant one is capped at the largest int.
  return static_cast<int>(std::clamp<long long>(left.count(), 0, std::numeric_limits<int>::max()));
}

void Client::setError(NetError error, std::string text) {
  traceEntry("Error", errorName(error), text);
  connection_.setError(error, std::move(text));
}

bool Client::Close() {
  const bool wasOpen = connection_.isOpen();
  connection_.close();
  // A second Close returns false and is traced as NOT OPEN.
  traceEntry("InetClose", "", wasOpen ? "OK" : "NOT OPEN");
  return wasOpen;
}

bool Client::startTls() {
  const bool ok = connection_.startTls(url.host, nConnTimeout);
  // Anything buffered before the handshake was plain text the server should not have sent.
  buffer_.clear();
  bufferStart_ = 0;
  traceEntry("InetStartTls", url.host, ok ? "OK" : errorName(connection_.error()) + " " + connection_.errorText());
  return ok;
}

bool Client::sendAll(std::string_view data, bool secret) {
  connection_.clearError();
  const bool ok = connection_.sendAll(data, receiveTimeout());
  // -1 marks a failed send; on success the whole size, since sendAll sends all or fails.
  lastWrite = ok ? static_cast<long>(data.size()) : -1;
  if (tracing()) {
    std::string shown = maskSecrets(data);
    // A secret the masking does not recognise (an encoded AUTH LOGIN line) is left out whole.
    if (secret && shown == data) shown = "***";
    traceEntry("sendAll", shown, ok ? std::to_string(data.size()) : errorName(connection_.error()));
  }
  return ok;
}

long Client::Write(std::string_view data, bool commit) {
  if (!sendAll(data)) return -1;
  // A failed Commit gives -1 even though the data was already sent.
  if (commit && !Commit()) return -1;
  return static_cast<long>(data.size());
}

bool Client::fill(int timeoutMs) {
  // When every buffered byte has been read, the buffer is simply emptied; otherwise the read front
  // is erased only when it exceeds kReceiveBlock, so small reads do not shift the buffer on each
  // fill.
  if (bufferStart_ > 0 && bufferStart_ == buffer_.size()) {
    buffer_.clear();
    bufferStart_ = 0;
  } else if (bufferStart_ > kReceiveBlock) {
    buffer_.erase(0, bufferStart_);
    bufferStart_ = 0;
  }
  const std::size_t old = buffer_.size();
  buffer_.resize(old + kReceiveBlock);
  const long n = connection_.receive(buffer_.data() + old, kReceiveBlock, timeoutMs);
  // The block added for the receive shrinks back to what arrived. False means time-out, error, or
  // end of connection; only the end leaves the connection's error at kNone.
  buffer_.resize(old + (n > 0 ? static_cast<std::size_t>(n) : 0));
  return n > 0;
}

std::optional<std::string> Client::receiveLine(std::size_t maxLength) {
  connection_.clearError();
  Deadline deadline(receiveTimeout());
  // Search starts at the unread part and, after each fill, only in the new bytes, so no byte is
  // searched twice.
  std::size_t scanned = bufferStart_;
  std::optional<std::string> line;
  for (;;) {
    const auto lf = buffer_.find('\n', scanned);
    if (lf != std::string::npos) {
      std::size_t end = lf;
      // A CR is removed only when it lies inside this line, not when the LF is the first unread
      // byte.
      if (end > bufferStart_ && buffer_[end - 1] == '\r') --end;
      if (end - bufferStart_ <= maxLength) {
        line = buffer_.substr(bufferStart_, end - bufferStart_);
      } else {
        connection_.setError(NetError::kTooLong, "line longer than " + std::to_string(maxLength));
      }
      // A line that is too long is still consumed, so the next read starts after it.
      bufferStart_ = lf + 1;
      break;
    }
    // A line without end that is already too long will not become valid; stop reading it.
    if (buffer_.size() - bufferStart_ > maxLength + 1) {
      connection_.setError(NetError::kTooLong, "line longer than " + std::to_string(maxLength));
      break;
    }
    // fill() may move the unread data to the front of the buffer.
    const std::size_t pending = buffer_.size() - bufferStart_;
    if (!connection_.isOpen() || !fill(deadline.remaining())) break;
    scanned = bufferStart_ + pending;
  }
  // No line and no error means the connection ended or was not open; that is reported as kClosed.
  if (!line && connection_.error() == NetError::kNone) connection_.setError(NetError::kClosed, "connection closed");
  if (tracing()) {
    traceEntry("receiveLine", std::to_string(maxLength), line ? maskSecrets(*line) : errorName(connection_.error()));
  }
  return line;
}

std::optional<std::string> Client::receive(std::size_t size) {
  connection_.clearError();
  // Fills only when nothing is buffered, and returns at most what is buffered then; it is never
  // traced.
  if (bufferStart_ == buffer_.size() && !fill(receiveTimeout())) {
    if (connection_.error() != NetError::kNone) return std::nullopt;
    return std::string();
  }
  const std::size_t n = std::min(size, buffer_.size() - bufferStart_);
  std::string data = buffer_.substr(bufferStart_, n);
  bufferStart_ += n;
  return data;
}

std::optional<std::string> Client::receiveAll(std::size_t size) {
  connection_.clearError();
  std::string data;
  // The size is the peer's word (a Content-Length, a chunk size): the buffer grows with what arrives.
  data.reserve(std::min<std::size_t>(size, 1 << 16));
  while (data.size() < size) {
    if (bufferStart_ == buffer_.size() && !fill(receiveTimeout())) {
      // An end before size bytes counts as kClosed, so the caller always gets an error with no
      // value.
      if (connection_.error() == NetError::kNone) connection_.setError(NetError::kClosed, "connection closed");
      traceEntry("receiveAll", std::to_string(size),
                 errorName(connection_.error()) + " after " + std::to_string(data.size()));
      return std::nullopt;
    }
    const std::size_t n = std::min(size - data.size(), buffer_.size() - bufferStart_);
    data.append(buffer_, bufferStart_, n);
    bufferStart_ += n;
  }
  traceEntry("receiveAll", std::to_string(size), std::to_string(data.size()));
  return data;
}

std::optional<std::string> Client::receiveToClose(std::size_t limit) {
  connection_.clearError();
  // Bytes already buffered come first; the buffer is then used only as the landing place of each
  // fill.
  std::string data = buffer_.substr(bufferStart_);
  buffer_.clear();
  bufferStart_ = 0;
  // A server that never stops sending must not exhaust the memory.
  const auto tooMuch = [&] {
    // The check runs before each fill, so up to one block beyond limit can arrive before the call
    // fails.
    if (data.size() <= limit) return false;
    connection_.setError(NetError::kTooLarge, "more than " + std::to_string(limit) + " bytes");
    return true;
  };
  // The loop ends when fill returns false: the end of the connection gives the data, a time-out or
  // error gives no value.
  while (!tooMuch() && fill(receiveTimeout())) {
    data += buffer_;
    buffer_.clear();
  }
  const bool ok = connection_.error() == NetError::kNone;
  traceEntry("receiveToClose", "", ok ? std::to_string(data.size()) : errorName(connection_.error()));
  if (!ok) return std::nullopt;
  return data;
}

}  // namespace platform::inet
