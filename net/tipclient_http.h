// HTTP/1.1 client: GET, form and multipart POST, Basic authorisation, cookies, and bodies given by
// length, by chunks or by the end of the connection. "https" URLs go over TLS.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/inet/client.h"

namespace net {

// Name to value, names compared without regard to case, entries kept in the order first set.
class HeaderTable {
 public:
  void set(std::string_view name, std::string_view value);
  const std::string* find(std::string_view name) const;
  bool has(std::string_view name) const { return find(name) != nullptr; }
  void clear() { entries_.clear(); }
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

// What one reply may bring and one exchange may take when the caller does not say: a web page.
inline constexpr std::uint64_t kPageMaxBody = std::uint64_t{4} << 20;
inline constexpr int kPageExchangeMs = 2 * 60 * 1000;

class TIPCLIENTHTTP : public platform::inet::Client {
 public:
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  struct Attachment {
    std::string name;
    std::filesystem::path file;
    std::string type;
  };

  // Port 80 (443 for https), time-out 5000 ms, a web page's ceiling and deadline. With withTrace the protocol trace
  // goes to "http.log" in traceFolder (or the first free "http<n>.log").
  TIPCLIENTHTTP(platform::inet::Url target, bool withTrace = false, std::filesystem::path traceFolder = {});
  TIPCLIENTHTTP(std::string_view target, bool withTrace = false, std::filesystem::path traceFolder = {});

  int nReplyCode = 0;
  std::string cReplyDescr;
  int nVersion = 1;
  int nSubversion = 0;
  bool bChunked = false;
  HeaderTable hHeaders;
  // domain -> path -> name -> value
  std::map<std::string, std::map<std::string, std::map<std::string, std::string>>> hCookies;
  HeaderTable hFields;
  std::string cUserAgent = "Mozilla/3.0 compatible";
  std::string cAuthMode;
  std::optional<std::string> cBoundary;
  std::vector<Attachment> aAttachments;
  // The job service asks the server to close the connection after the reply.
  bool connectionClose = false;
  // The largest body this request can answer, however it is sent (length, chunks, until the end of
  // the connection); a longer one fails the read with kTooLarge before it takes the memory.
  std::uint64_t maxBody = kPageMaxBody;

  bool Get(std::optional<std::string_view> path = std::nullopt);
  bool Post(const Pairs& data, std::optional<std::string_view> path = std::nullopt);
  bool Post(std::string_view text, std::optional<std::string_view> path = std::nullopt);
  bool ReadHeaders(bool clear = true);
  // Part of the body (count bytes, or the rest); no value at its end or when it cannot be read whole.
  std::optional<std::string> Read(std::optional<std::size_t> count = std::nullopt);
  void UseBasicAuth() { cAuthMode = "Basic"; }
  // The whole body; no value when it cannot be read whole.
  std::optional<std::string> ReadAll();
  void SetCookie(std::string_view value);
  std::string GetCookies(std::optional<std::string_view> host = std::nullopt,
                         std::optional<std::string_view> path = std::nullopt) const;
  std::string Boundary(int kind = 0);
  void Attach(std::string_view name, const std::filesystem::path& file, std::string_view type = {});
  bool PostMultiPart(const Pairs& data, std::optional<std::string_view> path = std::nullopt);
  bool PostMultiPart(std::string_view text, std::optional<std::string_view> path = std::nullopt);
  bool WriteAll(const std::filesystem::path& file);
  bool StandardFields();

 private:
  std::string standardFields() const;
  bool headIsSafe(std::string_view target) const;
  bool refuseUnsafeHead();
  bool sendRequest(const std::string& head, std::string_view body);
  std::optional<std::string> multipartBody(std::string start);
  bool storeHeaderLine(std::string_view line);

  std::optional<std::uint64_t> length_;  // end of the body or of the chunk under way, in bytes read
  std::uint64_t bytesRead_ = 0;
  bool end_ = false;
  bool failed_ = false;
  std::mt19937 random_{std::random_device{}()};
};

}  // namespace net
