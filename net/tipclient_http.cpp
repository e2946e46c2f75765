/*
 * Speaks HTTP/1.1 over the generic inet client. It builds GET, form POST and multipart POST heads,
 * and refuses any head that would carry a CR, LF or NUL. It reads the status line and headers,
 * then hands out the body by Content-Length, by chunks, or up to the connection's close, capped at
 * maxBody. ReadHeaders resets the per-reply state (length_, bChunked, bytesRead_, end_, failed_)
 * that Read then advances. initialized records that a request went out, so a Read or ReadAll
 * without one first sends a GET. Set-Cookie lines fill a jar keyed by domain, path and name, and
 * standardFields sends the matching cookies back.
 */
#include "net/tipclient_http.h"

#include <strings.h>

#include <algorithm>
#include <charconv>
#include <fstream>

#include "base/ascii.h"
#include "platform/file/file.h"
#include "platform/inet/base64.h"
#include "platform/inet/form_encode.h"
#include "platform/regex/regex.h"

namespace net {

using base::lowerAscii;
using base::trimBlanksTabs;
using base::upperAscii;
using platform::inet::kCrLf;

namespace {

// Real servers send long Set-Cookie and policy lines; a line or a header block beyond these is not
// a reply we can use.
constexpr std::size_t kMaxHeaderLine = 16 * 1024;
constexpr std::size_t kMaxHeaderBlock = 256 * 1024;
// A chunk-size line (a hex size plus optional extensions) may be at most 1 KiB.
constexpr std::size_t kMaxChunkLine = 1024;

// Joins the pairs as name=value with '&', URL-encoding both and trimming blanks and tabs around
// the name only. For example {a,1},{b,2} gives 'a=1&b=2', and an empty list gives an empty body.
std::string formBody(const TIPCLIENTHTTP::Pairs& data) {
  std::string body;
  for (const auto& [name, value] : data) {
    if (!body.empty()) body += "&";
    body += platform::inet::urlEncode(trimBlanksTabs(name)) + "=" + platform::inet::urlEncode(value);
  }
  return body;
}

// The cookie path matches the request path when it is the path itself or one of its folders.
bool pathMatches(std::string_view cookiePath, std::string_view requestPath) {
  // Cookie path '/shop' matches '/shop/cart', because the next request character is '/', but not
  // '/shopping'; '/shop/' matches anything under it. When the paths differ, starts_with guarantees
  // the request path is longer, so the index is in range.
  if (cookiePath == "/" || cookiePath == requestPath) return true;
  if (!requestPath.starts_with(cookiePath)) return false;
  return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

}  // namespace

void HeaderTable::set(std::string_view name, std::string_view value) {
  // Names compare case-insensitively. A repeated field overwrites the value in place and keeps the
  // first spelling and position, so only the last value of a repeated header survives.
  for (auto& [n, v] : entries_) {
    if (base::equalsNoCase(n, name)) {
      v = value;
      return;
    }
  }
  entries_.emplace_back(name, value);
}

const std::string* HeaderTable::find(std::string_view name) const {
  for (const auto& [n, v] : entries_) {
    if (base::equalsNoCase(n, name)) return &v;
  }
  return nullptr;
}

TIPCLIENTHTTP::TIPCLIENTHTTP(platform::inet::Url target, bool withTrace, std::filesystem::path traceFolder)
    : Client(std::move(target), withTrace, "http", std::move(traceFolder)) {
  defaultPort = url.protocol == "https" ? 443 : 80;
  nConnTimeout = 5000;
  exchangeTimeoutMs = kPageExchangeMs;
}

TIPCLIENTHTTP::TIPCLIENTHTTP(std::string_view target, bool withTrace, std::filesystem::path traceFolder)
    : TIPCLIENTHTTP(platform::inet::Url::parse(target), withTrace, std::move(traceFolder)) {}

// Builds the header lines shared by every request, without the closing blank line. The order is
// Host, User-agent, Connection, a Basic Authorization unless the caller set one, the matching
// cookies, and then the caller's own fields.
std::string TIPCLIENTHTTP::standardFields() const {
  std::string fields = "Host: " + url.host + std::string(kCrLf);
  fields += "User-agent: " + cUserAgent + std::string(kCrLf);
  if (connectionClose) fields += "Connection: close\r\n";
  if (cAuthMode == "Basic" && !hFields.has("Authorization")) {
    fields +=
        "Authorization: Basic " + platform::inet::base64Encode(url.userId + ":" + url.password) + std::string(kCrLf);
  }
  if (const auto cookies = GetCookies(); !cookies.empty()) fields += "Cookie: " + cookies + std::string(kCrLf);
  for (const auto& [name, value] : hFields) fields += name + ": " + value + std::string(kCrLf);
  return fields;
}

bool TIPCLIENTHTTP::headIsSafe(std::string_view target) const {
  // A CR, LF or NUL in any piece of the request head would start a header line of the caller's making
  // (tracking numbers and article numbers go into queries): such a request is not sent at all.
  const auto safe = [](std::string_view piece) {
    // The explicit length 3 keeps the NUL in the set; built from the literal alone, the view would
    // stop at the NUL.
    return piece.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
  };
  bool ok = safe(target) && safe(url.host) && safe(cUserAgent) && safe(GetCookies());
  for (const auto& [name, value] : hFields) ok = ok && safe(name) && safe(value);
  // Attachment names, types and paths go into the multipart part headers, so they are checked too.
  for (const auto& a : aAttachments) ok = ok && safe(a.name) && safe(a.type) && safe(a.file.string());
  return ok;
}

bool TIPCLIENTHTTP::refuseUnsafeHead() {
  // Counts as the object's one request: a later Read must not send a plain GET in its place.
  initialized = true;
  failed_ = true;
  traceEntry("Request", "", "refused: line break in the request head");
  return false;
}

bool TIPCLIENTHTTP::StandardFields() {
  if (!headIsSafe({})) return refuseUnsafeHead();
  return sendAll(standardFields());
}

bool TIPCLIENTHTTP::sendRequest(const std::string& head, std::string_view body) {
  if (!sendAll(head)) return false;
  if (!body.empty() && !sendAll(body)) return false;
  // initialized is set only once the head and body are out, so a send failure leaves it unchanged.
  // The reply's headers are read at once.
  initialized = true;
  return ReadHeaders();
}

bool TIPCLIENTHTTP::Get(std::optional<std::string_view> path) {
  const std::string target = path ? std::string(*path) : url.queryPath();
  if (!headIsSafe(target)) return refuseUnsafeHead();
  return sendRequest("GET " + target + " HTTP/1.1\r\n" + standardFields() + std::string(kCrLf), {});
}

bool TIPCLIENTHTTP::Post(const Pairs& data, std::optional<std::string_view> path) {
  return Post(std::string_view(formBody(data)), path);
}

bool TIPCLIENTHTTP::Post(std::string_view text, std::optional<std::string_view> path) {
  const std::string target = path ? std::string(*path) : url.queryPath();
  if (!headIsSafe(target)) return refuseUnsafeHead();
  std::string head = "POST " + target + " HTTP/1.1\r\n" + standardFields();
  if (!hFields.has("Content-Type")) head += "Content-Type: application/x-www-form-urlencoded\r\n";
  head += "Content-Length: " + std::to_string(text.size()) + "\r\n\r\n";
  return sendRequest(head, text);
}

// Makes the boundary once per object: 27 dashes followed by 11 digits from 0 to 8, so every part
// of this object's requests agrees. kind 1 gives the closing form, kind 2 the bare value for the
// header, and anything else the part delimiter.
std::string TIPCLIENTHTTP::Boundary(int kind) {
  if (!cBoundary) {
    std::uniform_int_distribution<int> digit(0, 8);
    std::string b(27, '-');
    for (int i = 0; i < 11; ++i) b.push_back(static_cast<char>('0' + digit(random_)));
    cBoundary = b;
  }
  if (kind == 1) return "--" + *cBoundary + "--";
  if (kind == 2) return *cBoundary;
  return "--" + *cBoundary;
}

void TIPCLIENTHTTP::Attach(std::string_view name, const std::filesystem::path& file, std::string_view type) {
  aAttachments.push_back({std::string(name), file, std::string(type)});
}

std::optional<std::string> TIPCLIENTHTTP::multipartBody(std::string body) {
  const std::string b = Boundary(0);
  for (const auto& a : aAttachments) {
    std::string path = a.file.string();
    // Slashes become backslashes, and the file name is taken after the last backslash, or else
    // after the last colon. For example, '/tmp/a.pdf' becomes '\tmp\a.pdf', and the name sent is
    // 'a.pdf'.
    std::replace(path.begin(), path.end(), '/', '\\');
    std::string name = path;
    if (const auto cut = path.rfind('\\'); cut != std::string::npos)
      name = path.substr(cut + 1);
    else if (const auto colon = path.rfind(':'); colon != std::string::npos)
      name = path.substr(colon + 1);
    const auto content = platform::file::readAll(a.file);
    // An upload without its file would be reported as done while the server got nothing.
    if (!content) return std::nullopt;
    body += b + "\r\nContent-Disposition: form-data; name=\"" + a.name + "\"; filename=\"" + name + "\"\r\n";
    body += "Content-Type: " + (a.type.empty() ? std::string("text/html") : a.type) + "\r\n\r\n";
    body += *content + "\r\n";
  }
  body += b + "--\r\n";
  return body;
}

bool TIPCLIENTHTTP::PostMultiPart(const Pairs& data, std::optional<std::string_view> path) {
  // Each pair becomes a form-data part with its name and value trimmed and URL-encoded. These
  // parts come before the file parts that multipartBody appends.
  const std::string b = Boundary(0);
  std::string fields;
  for (const auto& [name, value] : data) {
    fields += b + "\r\nContent-Disposition: form-data; name=\"" + platform::inet::urlEncode(trimBlanksTabs(name)) +
              "\"\r\n\r\n" + platform::inet::urlEncode(trimBlanksTabs(value)) + "\r\n";
  }
  return PostMultiPart(std::string_view(fields), path);
}

bool TIPCLIENTHTTP::PostMultiPart(std::string_view text, std::optional<std::string_view> path) {
  const std::string target = path ? std::string(*path) : url.queryPath();
  // The check runs before the files are read, and an unreadable attachment fails the call before
  // anything is sent.
  if (!headIsSafe(target)) return refuseUnsafeHead();
  const auto body = multipartBody(std::string(text));
  if (!body) return false;
  std::string head = "POST " + target + " HTTP/1.1\r\n" + standardFields();
  if (!hFields.has("Content-Type")) head += "Content-Type: multipart/form-data; boundary=" + Boundary(2) + "\r\n";
  head += "Content-Length: " + std::to_string(body->size()) + "\r\n\r\n";
  return sendRequest(head, *body);
}

bool TIPCLIENTHTTP::storeHeaderLine(std::string_view line) {
  static const platform::regex::Regex colon(":");
  const auto parts = colon.split(line, 2);
  if (parts.size() < 2) return true;  // not a field; skipped
  const std::string name = trimBlanksTabs(parts[0]);
  std::string value = parts[1];
  value.erase(0, value.find_first_not_of(" \t") == std::string::npos ? value.size() : value.find_first_not_of(" \t"));
  hHeaders.set(name, value);
  const std::string key = lowerAscii(name);
  if (key == "content-length") {
    // Once chunked is seen, a Content-Length is ignored, and a chunked encoding seen later clears
    // a stored length.
    if (!bChunked) {
      std::uint64_t n = 0;
      const std::string v = trimBlanksTabs(value);
      // from_chars takes only decimal digits, so '12abc', '-1' or an empty value fails, and the
      // false return makes ReadHeaders fail the reply.
      auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
      if (ec != std::errc() || ptr != v.data() + v.size()) return false;  // a length we cannot trust
      length_ = n;
    }
  } else if (key == "transfer-encoding") {
    // The whole line is searched, so 'gzip, chunked' counts as chunked.
    if (lowerAscii(line).find("chunked") != std::string::npos) {
      bChunked = true;
      length_.reset();
    }
  } else if (key == "set-cookie") {
    SetCookie(value);
  }
  return true;
}

// Reads one reply head: the status line, then header lines up to the empty one. With clear false,
// the previous reply's headers are kept and the new ones are added to them.
bool TIPCLIENTHTTP::ReadHeaders(bool clear) {
  const auto status = receiveLine(kMaxHeaderLine);
  if (!status || status->empty()) {
    failed_ = true;
    return false;
  }
  // For example, 'HTTP/1.1 200 OK' gives version 1, subversion 1, code 200 and 'OK'. Each version
  // group matches any single character, hence the digit check below.
  static const platform::regex::Regex pattern("^HTTP/(.)\\.(.) ([0-9][0-9][0-9]) +(.*)$");
  reply = *status;
  // The per-reply body state is reset before parsing, so a new reply never inherits the last one's
  // length, chunking or end.
  length_.reset();
  bChunked = false;
  bytesRead_ = 0;
  end_ = failed_ = false;
  if (clear) hHeaders.clear();
  const auto groups = pattern.match(*status);
  if (!groups || !std::isdigit(static_cast<unsigned char>((*groups)[1][0])) ||
      !std::isdigit(static_cast<unsigned char>((*groups)[2][0]))) {
    // Not an HTTP reply (garbage, or a server of another protocol): nothing of it can be trusted.
    nVersion = 0;
    nSubversion = 9;
    nReplyCode = 0;
    cReplyDescr.clear();
    failed_ = true;
    return false;
  }
  nVersion = (*groups)[1][0] - '0';
  nSubversion = (*groups)[2][0] - '0';
  nReplyCode = std::stoi((*groups)[3]);
  cReplyDescr = (*groups)[4];
  // The limit counts the status and header lines without their line endings. Going over 256 KiB,
  // or a line that storeHeaderLine rejects, fails the reply.
  std::size_t total = status->size();
  for (;;) {
    const auto line = receiveLine(kMaxHeaderLine);
    if (!line) {
      failed_ = true;
      return false;
    }
    if (line->empty()) break;
    total += line->size();
    if (total > kMaxHeaderBlock || !storeHeaderLine(*line)) {
      failed_ = true;
      return false;
    }
  }
  return true;
}

std::optional<std::string> TIPCLIENTHTTP::Read(std::optional<std::size_t> count) {
  if (!initialized) {
    initialized = true;
    if (!Get()) {
      failed_ = true;
      return std::nullopt;
    }
  }
  if (end_ || failed_) return std::nullopt;
  auto fail = [this] {
    failed_ = true;
    return std::nullopt;
  };
  auto tooLarge = [&](std::uint64_t size) {
    setError(platform::inet::NetError::kTooLarge,
             "reply body of " + std::to_string(size) + " bytes or more, more than " + std::to_string(maxBody));
    return fail();
  };
  if (bChunked && !length_) {
    const auto sizeLine = receiveLine(kMaxChunkLine);
    if (!sizeLine || sizeLine->empty()) return fail();
    // Chunk extensions after ';' are dropped and the size is read in hex, so '1a;x=y' gives 26.
    const std::string hex = trimBlanksTabs(sizeLine->substr(0, sizeLine->find(';')));
    std::uint64_t size = 0;
    auto [ptr, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), size, 16);
    if (hex.empty() || ec != std::errc() || ptr != hex.data() + hex.size()) return fail();
    // Written as a subtraction so that bytesRead_ + size cannot overflow. With maxBody 1000 and
    // 900 bytes read, a chunk of 200 exceeds the 100 left and is reported as 1100.
    if (size > maxBody - std::min(maxBody, bytesRead_)) return tooLarge(bytesRead_ + size);
    if (size == 0) {
      // The zero chunk is followed by trailer fields, which are stored like headers, and by an
      // empty line that ends the body.
      std::size_t total = 0;
      for (;;) {
        const auto trailer = receiveLine(kMaxHeaderLine);
        if (!trailer) return fail();
        if (trailer->empty()) break;
        total += trailer->size();
        if (total > kMaxHeaderBlock || !storeHeaderLine(*trailer)) return fail();
      }
      end_ = true;
      return std::nullopt;
    }
    // length_ becomes the end of this chunk counted from the start of the body: 10 bytes read plus
    // a chunk of 0x20 give 42.
    length_ = bytesRead_ + size;
  }
  if (length_) {
    // The announced length is checked before any of it is read.
    if (*length_ > maxBody) return tooLarge(*length_);
    std::uint64_t want = *length_ - bytesRead_;
    if (count) want = std::min<std::uint64_t>(want, *count);
    auto data = receiveAll(static_cast<std::size_t>(want));
    // A body that ends before its announced length is cut short, not complete.
    if (!data) return fail();
    bytesRead_ += want;
    if (bytesRead_ == *length_) {
      if (bChunked) {
        // After a full chunk, its trailing CRLF must read as an empty line. Clearing length_ sends
        // the next Read to the next size line.
        length_.reset();
        const auto close = receiveLine(kMaxChunkLine);
        if (!close || !close->empty()) return fail();
      } else {
        end_ = true;
      }
    }
    return data;
  }
  // When no length is known, an empty receive is taken as the end of the body, and the running
  // total is checked against maxBody after each piece.
  if (count) {
    auto data = receive(*count);
    if (!data) return fail();
    if (data->empty()) {
      end_ = true;
      return std::nullopt;
    }
    bytesRead_ += data->size();
    if (bytesRead_ > maxBody) return tooLarge(bytesRead_);
    return data;
  }
  auto data = receiveToClose(static_cast<std::size_t>(maxBody - std::min(maxBody, bytesRead_)));
  if (!data) return fail();
  bytesRead_ += data->size();
  end_ = true;
  return data;
}

std::optional<std::string> TIPCLIENTHTTP::ReadAll() {
  if (!initialized) {
    initialized = true;
    if (!Get()) return std::nullopt;
  }
  // After the end (or a failure) there is no further body.
  if (failed_ || end_) return std::nullopt;
  // A body with a length, or one read up to the close, comes in a single Read without count.
  // Chunked bodies come one chunk per Read and are joined here.
  if (!bChunked) return Read();
  std::string body;
  while (auto piece = Read()) body += *piece;
  // Read returns nullopt both at the end and on failure, so failed_ tells the two apart.
  if (failed_) return std::nullopt;
  return body;
}

bool TIPCLIENTHTTP::WriteAll(const std::filesystem::path& file) {
  const auto body = ReadAll();
  if (!body) return false;
  // Written beside the target and renamed, so that a failed write never leaves half a file.
  return platform::file::replace(file.string(), *body);
}

void TIPCLIENTHTTP::SetCookie(std::string_view value) {
  // For example, 'id=ab==; Path=/shop; HttpOnly' stores id as 'ab==' under the URL's host and the
  // path '/shop'. HttpOnly and any other attribute are ignored.
  static const platform::regex::Regex semicolon(";");
  static const platform::regex::Regex equals("=");
  const auto pieces = semicolon.split(value);
  if (pieces.empty()) return;
  // The value itself may hold "=" (Base64 tokens); the name ends at the first.
  const auto nameValue = equals.split(pieces[0], 2);
  if (nameValue.size() != 2) return;
  const std::string name = trimBlanksTabs(nameValue[0]);
  const std::string cookieValue = trimBlanksTabs(nameValue[1]);
  std::string domain = url.host;
  std::string path = url.folder.empty() ? "/" : url.folder;
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    // Attributes are split at every '=', so one whose value holds '=' has more than two pieces and
    // is skipped.
    const auto attribute = equals.split(pieces[i]);
    if (attribute.size() != 2) continue;
    const std::string key = upperAscii(trimBlanksTabs(attribute[0]));
    if (key == "PATH")
      path = trimBlanksTabs(attribute[1]);
    else if (key == "DOMAIN")
      domain = trimBlanksTabs(attribute[1]);
  }
  if (name.empty()) return;
  hCookies[domain][path][name] = cookieValue;
}

std::string TIPCLIENTHTTP::GetCookies(std::optional<std::string_view> host,
                                      std::optional<std::string_view> path) const {
  const std::string h = host ? std::string(*host) : url.host;
  std::string p = path ? std::string(*path) : url.fullPath();
  if (p.empty()) p = "/";
  if (h.empty()) return {};
  std::vector<const std::pair<const std::string, std::map<std::string, std::map<std::string, std::string>>>*> domains;
  for (const auto& entry : hCookies) {
    const std::string& d = entry.first;
    const bool same = base::equalsNoCase(d, h);
    const bool under = h.front() == '.' && d.size() >= h.size() &&
                       base::equalsNoCase(std::string_view(d).substr(d.size() - h.size()), h);
    if (same || under) domains.push_back(&entry);
  }
  // Longer domains come first, then longer paths, and stable sorting keeps the jar's own order for
  // equal lengths. Names within a path follow std::map order, and two cookies come out as 'a=1;
  // b=2'.
  std::stable_sort(domains.begin(), domains.end(), [](auto* a, auto* b) { return a->first.size() > b->first.size(); });
  std::string out;
  for (const auto* domain : domains) {
    std::vector<const std::pair<const std::string, std::map<std::string, std::string>>*> paths;
    for (const auto& entry : domain->second) {
      if (pathMatches(entry.first, p)) paths.push_back(&entry);
    }
    std::stable_sort(paths.begin(), paths.end(), [](auto* a, auto* b) { return a->first.size() > b->first.size(); });
    for (const auto* cookiePath : paths) {
      for (const auto& [name, value] : cookiePath->second) {
        if (!out.empty()) out += "; ";
        out += name + "=" + value;
      }
    }
  }
  return out;
}

}  // namespace net
