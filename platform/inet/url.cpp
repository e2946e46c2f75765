#include "platform/inet/url.h"

#include "base/ascii.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace platform::inet {

namespace {

// "host", "host:port", "[v6]:port"; a port that is not a number in range is ignored.
void splitHostPort(std::string_view hostPort, Url& url) {
  std::string_view host = hostPort;
  std::string_view port;
  if (!hostPort.empty() && hostPort.front() == '[') {
    const auto close = hostPort.find(']');
    if (close != std::string_view::npos) {
      host = hostPort.substr(1, close - 1);
      if (close + 1 < hostPort.size() && hostPort[close + 1] == ':') port = hostPort.substr(close + 2);
    }
  } else if (const auto colon = hostPort.rfind(':'); colon != std::string_view::npos && hostPort.find(':') == colon) {
    host = hostPort.substr(0, colon);
    port = hostPort.substr(colon + 1);
  }
  url.host = std::string(host);
  int value = 0;
  if (!port.empty()) {
    auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (ec == std::errc() && ptr == port.data() + port.size() && value > 0 && value < 65536) url.port = value;
  }
}

}  // namespace

Url Url::parse(std::string_view text) {
  Url url;
  std::string_view rest = text;
  while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front()))) rest.remove_prefix(1);
  while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.back()))) rest.remove_suffix(1);
  if (const auto scheme = rest.find("://"); scheme != std::string_view::npos) {
    url.protocol = base::lowerAscii(rest.substr(0, scheme));
    rest.remove_prefix(scheme + 3);
  }
  std::string_view authority = rest;
  std::string_view pathPart;
  if (const auto slash = rest.find_first_of("/?"); slash != std::string_view::npos) {
    authority = rest.substr(0, slash);
    pathPart = rest.substr(slash);
  }
  // The last "@" ends the credentials: a user id may itself be a mail address.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    std::string_view credentials = authority.substr(0, at);
    authority.remove_prefix(at + 1);
    if (const auto colon = credentials.find(':'); colon != std::string_view::npos) {
      url.userId = std::string(credentials.substr(0, colon));
      url.password = std::string(credentials.substr(colon + 1));
    } else {
      url.userId = std::string(credentials);
    }
  }
  splitHostPort(authority, url);
  if (const auto q = pathPart.find('?'); q != std::string_view::npos) {
    url.query = std::string(pathPart.substr(q + 1));
    pathPart = pathPart.substr(0, q);
  }
  if (const auto hash = url.query.find('#'); hash != std::string::npos) url.query.resize(hash);
  if (const auto hash = pathPart.find('#'); hash != std::string_view::npos) pathPart = pathPart.substr(0, hash);
  if (!pathPart.empty()) {
    const auto lastSlash = pathPart.rfind('/');
    url.folder = std::string(pathPart.substr(0, lastSlash + 1));
    url.file = std::string(pathPart.substr(lastSlash + 1));
  }
  return url;
}

std::string Url::fullPath() const {
  std::string path = folder;
  if (path.empty() || path.back() != '/') path.push_back('/');
  path += file;
  return path;
}

std::string Url::queryPath() const {
  std::string path = fullPath();
  if (!query.empty()) path += "?" + query;
  return path;
}

std::string Url::masked() const {
  std::string out;
  if (!protocol.empty()) out += protocol + "://";
  if (!userId.empty()) out += userId + (password.empty() ? "@" : ":***@");
  out += host;
  if (port) {
    out.push_back(':');
    out.append(std::to_string(port));
  }
  if (!folder.empty() || !file.empty()) out += folder + file;
  if (!query.empty()) out += "?" + query;
  return out;
}

}  // namespace platform::inet
