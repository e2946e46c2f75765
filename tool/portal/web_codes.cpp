// SQL2WIN, SQLCODE and KSRECHTE: the customers' web codes and portal rights mirrored into sql1000,
// each change of a code noted in sql2000.
#include "base/ascii.h"
#include "base/date.h"
#include "platform/clock/clock.h"
#include "platform/path/path.h"
#include "tool/office_table.h"
#include "tool/portal/portal.h"
#include "tool/portal/portal_tables.h"
#include "tool/tables.h"
#include "tool/tool_paths.h"

namespace tool::portal {

namespace {

using platform::dbf::Value;

// sql1000 with its tag "IDNR" as the current order; not ok when the table does not exist.
class WebCodes : public OfficeTable {
 public:
  WebCodes() : OfficeTable("SQL1000") {
    if (!ok()) return;
    platform::dbf::Table& t = **this;
    if (t.setOrder("IDNR")) return;
    const std::string cdx = toolPath(platform::path::folderOf(t.path()) + "/SQL1000.CDX");
    if (platform::path::exists(cdx)) {
      t.addIndex(cdx);
      t.setOrder("IDNR");
    }
  }

  // Stands on the customer's record; false (at EOF) when it is not there.
  bool find(double customer) {
    platform::dbf::Table& t = **this;
    if (t.order() > 0) return seekNumber(t, customer);
    for (t.goTop(); !t.eof(); t.skip()) {
      if (t.getNumber("IDNR") == customer) return true;
    }
    return false;
  }
};

}  // namespace

bool SQL2WIN(double customer, std::string_view portalCode) {
  CallerArea caller;
  WebCodes codes;
  if (!codes.ok()) return false;
  OfficeTable history("SQL2000");
  platform::dbf::Table& t = *codes;
  const std::string code = base::trimBlanks(portalCode);
  if (!codes.find(customer)) {
    if (!codes.appendBlank()) return false;
    t.putField("IDNR", Value::numeric(customer));
    t.putString("CODE", code);
    for (const char* right : {"RM", "ZS", "VM"}) t.putField(right, Value::numeric(1));
    t.commit();
    t.unlock();
  }
  const std::string stored = base::lowerAscii(base::trimBlanks(t.getString("CODE")));
  if (stored.starts_with(base::lowerAscii(code))) return false;
  if (t.rlock()) {
    t.putString("CODE", code);
    t.commit();
    t.unlock();
  }
  if (history.ok()) {
    if (history.appendBlank()) {
      platform::dbf::Table& h = *history;
      h.putField("IDNR", Value::numeric(customer));
      h.putString("CODE", code);
      h.putField("DATE", Value::date(tool::today().julian()));
      h.commit();
      h.unlock();
    }
  }
  return false;
}

bool SQLCODE(double customer) {
  CallerArea caller;
  WebCodes codes;
  return codes.ok() && codes.find(customer) && base::trimBlanks(codes->getString("CODE")).size() > 6;
}

bool KSRECHTE(double customer, std::string_view customerClass, Rights& rights) {
  CallerArea caller;
  rights = customerClass.starts_with("S") ? Rights{2, 1, 2} : Rights{1, 1, 1};
  WebCodes codes;
  if (!codes.ok() || !codes.find(customer) || !codes->rlock()) return false;
  codes->putField("RM", Value::numeric(rights.rm));
  codes->putField("ZS", Value::numeric(rights.zs));
  codes->putField("VM", Value::numeric(rights.vm));
  codes->commit();
  codes->unlock();
  return false;
}

}  // namespace tool::portal
