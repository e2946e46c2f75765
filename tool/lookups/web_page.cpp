#include "tool/lookups/web_page.h"

#include <cstdint>
#include <exception>

#include "net/tipclient_http.h"
#include "tool/run_settings.h"

namespace tool::lookups {

namespace {
constexpr int kConnectTimeoutMs = 20000;
// A tracking or currency page is a few hundred KiB at most; the request, connect included, gets
// two minutes.
constexpr std::uint64_t kMaxPage = net::kPageMaxBody;
constexpr int kExchangeMs = net::kPageExchangeMs;
}  // namespace

std::string hostUrl(std::string_view hostSetting) {
  if (hostSetting.empty()) return {};
  if (hostSetting.find("://") != std::string_view::npos) return std::string(hostSetting);
  return "http://" + std::string(hostSetting);
}

std::optional<WebPage> fetchPage(const std::string& url, std::optional<std::string_view> postBody) {
  if (url.empty()) return std::nullopt;
  try {
    const RunSettings& run = runSettings();
    net::TIPCLIENTHTTP http(url, run.NTEST > 1, run.CPATH);
    http.cUserAgent = "Client (MSIE 6.0)";
    http.nConnTimeout = kConnectTimeoutMs;
    http.maxBody = kMaxPage;
    http.exchangeTimeoutMs = kExchangeMs;
    if (!http.Open()) return std::nullopt;
    WebPage page;
    page.serverAddress = http.serverAddress();
    const bool sent = postBody ? http.Post(*postBody) : http.Get();
    // An error page is no answer of the lookup.
    if (!sent || http.nReplyCode != 200) {
      http.Close();
      return std::nullopt;
    }
    std::optional<std::string> body = http.ReadAll();
    http.Close();
    if (!body) return std::nullopt;
    // Binary content is no page to read from.
    if (body->find('\0') == std::string::npos) page.body = std::move(*body);
    return page;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace tool::lookups
