// Reading one page of a lookup host with the tool's HTTP client: the user agent and time-out the
// lookups use, and the host setting made into a URL.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tool::lookups {

struct WebPage {
  std::string body;           // empty when the answer is not text
  std::string serverAddress;  // the address connected to
};

// "http://" and the host, unless the setting names its own scheme; "" for an empty setting.
std::string hostUrl(std::string_view hostSetting);
// GET of the URL, or with a POST body that body sent as form data. Nothing when the connection, the
// request or the reading of the answer failed, or the server answered other than 200.
std::optional<WebPage> fetchPage(const std::string& url, std::optional<std::string_view> postBody = std::nullopt);

}  // namespace tool::lookups
