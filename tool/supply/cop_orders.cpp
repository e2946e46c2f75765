// Job "029": the order files that the office application leaves as *.COP in the folder tmp go to the
// ordering platform's gateway as they are; request and reply are archived, the reply decides the
// order's online state and, when it refuses, becomes the ordering user's notice.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "base/ascii.h"
#include "base/codepage.h"
#include "base/xbase_number.h"
#include "net/tipclient_http.h"
#include "platform/dbf/table.h"
#include "platform/dropfolder/dropfolder.h"
#include "platform/file/file.h"
#include "platform/path/path.h"
#include "tool/error_handler.h"
#include "tool/logs.h"
#include "tool/run_settings.h"
#include "tool/settings_file.h"
#include "tool/supply/cop_files.h"
#include "tool/supply/supply.h"
#include "tool/supply/supply_files.h"
#include "tool/tool_paths.h"

namespace tool::supply {

using platform::dbf::Table;
using platform::dbf::Value;

namespace {

// The generic code of a failed automation call.
constexpr int kAutomationError = 1001;
constexpr int kConnectTimeoutMs = 30000;
// The gateway answers once it has taken the order.
constexpr int kReplyTimeoutMs = 120000;
// Its reply is a short XML message; connect, sending and the wait for the reply together get five
// minutes.
constexpr std::uint64_t kMaxReply = std::uint64_t{4} << 20;
constexpr int kExchangeMs = 5 * 60 * 1000;

// The POST of an order to the gateway and its whole reply. A request that fails on the way (no host,
// no connection, a reply cut short) is a run-time error that ends the job: the order file stays and
// the next run sends it again.
std::string postOrder(bool live, const std::string& orderFile, std::string_view content) {
  const std::string host = GETINI("COP", "HOST", "");
  const std::string url = "https://" + host + "/cop-os/" + (live ? "OrderGate" : "TestGate");
  std::string why;
  try {
    net::TIPCLIENTHTTP http(url);
    http.nConnTimeout = kConnectTimeoutMs;
    http.setReceiveTimeout(kReplyTimeoutMs);
    http.maxBody = kMaxReply;
    http.exchangeTimeoutMs = kExchangeMs;
    http.connectionClose = true;
    http.hFields.set("Content-Type", "application/x-www-form-urlencoded");
    if (host.empty()) {
      why = "no host in [COP] HOST";
    } else if (!http.Open()) {
      why = http.errorText();
    } else if (!http.Post(content)) {
      why = http.errorText().empty() ? std::string("no reply") : http.errorText();
    } else if (const std::optional<std::string> body = http.ReadAll()) {
      http.Close();
      return replyText(*body, http.hHeaders.find("Content-Type"));
    } else {
      // Cut short, too large, or past the deadline.
      why = http.errorText().empty() ? std::string("reply cut short") : "reply not read whole: " + http.errorText();
    }
    http.Close();
  } catch (const std::exception& e) {
    why = e.what();
  }
  MYERROR(runtimeError(kAutomationError, "XMLHTTP POST " + url + ": " + why, orderFile, "send"));
  return {};
}

// The sibling of an order file for the gateway's reply: ".LOG" in place of ".COP".
std::string replyFileOf(const std::string& orderFile) { return orderFile.substr(0, orderFile.size() - 4) + ".LOG"; }

void sendOrder(bool live, Table& orders, Table& suppliers, const std::string& folder, const std::string& name) {
  const std::string path = folder + "/" + name;
  // A file its writer still holds, or that cannot be read now, waits for the next run: nothing of
  // it, or of another order, may go out.
  platform::dropfolder::DroppedFile file = platform::dropfolder::DroppedFile::open(path);
  std::optional<std::string> content;
  if (file.valid() && file.writer() != platform::dropfolder::Writer::kOpen) content = file.readAll();
  const platform::dropfolder::Identity identity = file.identity();
  file.close();
  if (!content) {
    DEBBUCH("ERROR FILE " + path);
    return;
  }

  const CopOrderLines lines = readOrderLines(*content);
  const double supplier = base::val(lines.supplier);
  const std::string replyFile = replyFileOf(path);
  bool accepted = false;
  if (supplier > 0 && suppliers.seek(Value::numeric(supplier))) {
    const std::string archive = zipFolderFile("datacopo.zip");
    archiveFile(archive, path);
    const std::string reply = postOrder(live, path, *content);
    if (!reply.empty()) {
      if (platform::file::replace(replyFile, reply)) archiveFile(archive, replyFile);
      accepted = reply.find("msg id=\"0\"") != std::string::npos;
      if (!accepted) FTPINFO(lines.user, reply);
    }
  } else {
    DEBBUCH("BESTELLFORMAT NICHT ERKANNT " + name);
  }
  setOrderState(orders, orderNumberOfKey(name.substr(0, 8)), accepted ? kAccepted : kSendFailed);
  LOGBUCH("Online Bestellung " + name + " - Cop" + lines.supplier + " " + (accepted ? "OK" : "ERROR"));
  // A file written anew meanwhile is another order: it stays for the next run.
  if (platform::dropfolder::identityAt(path) == identity) platform::file::removeFile(path);
  platform::file::removeFile(replyFile);
}

}  // namespace

CopOrderLines readOrderLines(std::string_view content) {
  CopOrderLines lines;
  bool haveSupplier = false;
  bool haveUser = false;
  for (const std::string& raw : textLines(content)) {
    const std::string line = base::trimBlanksTabs(raw);
    if (!haveSupplier && line.starts_with("<supplier_id>")) {
      // Up to the last "<" of the line: the closing tag.
      const std::string rest = line.substr(13);
      const size_t end = rest.rfind('<');
      lines.supplier = end == std::string::npos ? std::string() : rest.substr(0, end);
      haveSupplier = true;
    } else if (!haveUser && line.starts_with("<order_id>")) {
      lines.user = line.substr(10, 3);
      haveUser = true;
    }
  }
  return lines;
}

std::string replyText(const std::string& body, const std::string* contentType) {
  const std::string type = contentType != nullptr ? base::lowerAscii(*contentType) : std::string();
  const bool windows = type.find("iso-8859-1") != std::string::npos || type.find("latin1") != std::string::npos ||
                       type.find("1252") != std::string::npos;
  return !windows && base::isUtf8(body) ? base::utf8ToCp850(body) : base::cp1252ToCp850(body);
}

bool COPSAVE(bool live) {
  OfficeTable os("OS1000");
  OfficeTable orders("OB1000", {"OB1001", "OB1002"}, 2);
  OfficeTable suppliers("IM1322", {"IM1326"}, 1);
  if (!os.ok() || !orders.ok() || !suppliers.ok()) {
    DEBBUCH("ERROR DBFOPEN COPSAVE");
    return false;
  }
  const std::string folder = toolPath(runSettings().CPATH + "/TMP");
  for (const std::string& name : platform::path::listFiles(folder, "*.COP")) {
    sendOrder(live, *orders, *suppliers, folder, name);
  }
  return false;
}

}  // namespace tool::supply
