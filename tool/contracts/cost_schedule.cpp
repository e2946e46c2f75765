// EKVERTRAG: the cost schedule of every device in KT1000, one row per financing period billed to the
// customer and one per costed service call.
//
// A device's rows are written in the order they were made, each whole in one write: financing rows
// in date order, so a run that ends among them leaves rows up to a date, and the next run goes on
// from that date; call rows are known by their call number and never made twice.
#include <string>
#include <vector>

#include "base/ascii.h"
#include "tool/contracts/contract_tables.h"
#include "tool/contracts/contracts.h"
#include "tool/logs.h"
#include "tool/portal/portal_tables.h"
#include "tool/run_settings.h"

namespace tool::contracts {

namespace {

using base::Date;
using platform::dbf::Table;
using platform::dbf::Value;

// Each of the five tables has to report ok(); otherwise EKVERTRAG leaves every device untouched
// and writes only its START and STOP traces.
struct Tables {
  OfficeTable ra{"RA1000", {"RA1004"}, 1};
  OfficeTable kt{"KT1000", {"KT1001", "KT1002", "KT1003", "KT1004"}, 1};
  OfficeTable ts{"TS1000"};
  OfficeTable tf{"TF1000", {"TF1001"}, 1};
  OfficeTable vv{"VV1000", {"VV1001"}, 1};
  bool ok() const { return ra.ok() && kt.ok() && ts.ok() && tf.ok() && vv.ok(); }
};

// Holds KT08's first three characters, KT11 as the end, KT09 as the call number and KT05 as the
// contract.
struct Covered {  // a summary entry of the device's existing rows
  std::string type;
  Date end;
  double call = 0;
  double contract = 0;
};

struct NewRow {
  double contract = 0;
  Date from;
  Date to;
  std::string costCentre;
  std::string type;
  double call = 0;
  double amount = 0;
};

// Pads the type to three characters with '0', then replaces the third one: ("900", '4') gives
// "904", and ("91", '3') gives "913".
std::string withThird(std::string type, char c) {
  type.resize(3, '0');
  type[2] = c;
  return type;
}

// Installations 0024, 0032 and 0022 pick the type from the first letter of TS05: K 910, F 920, C
// 930, E 950, anything else 940. All other installations keep "900".
std::string deviceType(const Table& ts) {
  std::string type = "900";
  const bool bigInstallation = installationIs({"0024", "0032", "0022"});
  if (bigInstallation) {
    const std::string kind = ts.getString("TS05").substr(0, 1);
    type = kind == "K" ? "910" : kind == "F" ? "920" : kind == "C" ? "930" : kind == "E" ? "950" : "940";
  }
  // A pool device becomes "913" on installations 0024 and 0032. Elsewhere it gets a third digit of
  // 3, so "920" on 0022 becomes "923" and "900" becomes "903".
  if (ts.getString("TS31").starts_with("POOL")) type = installationIs({"0024", "0032"}) ? "913" : withThird(type, '3');
  return type;
}

// The device's rows: those of its own type as one entry with their latest end, every other row as
// an entry of its own.
std::vector<Covered> existingRows(Table& kt, double device, const std::string& type) {
  std::vector<Covered> rows;
  // Order 1 is walked by KT04. seekNumber lands on the device's first row, and the loop stops at
  // the first row of another device.
  kt.setOrder(1);
  if (!portal::seekNumber(kt, device)) return rows;
  int own = -1;
  for (; !kt.eof() && kt.getNumber("KT04") == device; kt.skip()) {
    Covered row{kt.getString("KT08").substr(0, 3), fieldDate(kt, "KT11"), kt.getNumber("KT09"), kt.getNumber("KT05")};
    if (row.type != type) {
      rows.push_back(row);
    } else if (own < 0) {
      own = static_cast<int>(rows.size());
      rows.push_back(row);
    } else if (row.end > rows[static_cast<size_t>(own)].end) {
      rows[static_cast<size_t>(own)].end = row.end;
      rows[static_cast<size_t>(own)].call = row.call;
    }
  }
  return rows;
}

// existingRows merges own-type rows into one entry, so this finds that single entry, or nullptr
// when the device has none. The pointer stays valid only while existing_ is unchanged.
const Covered* ownEntry(const std::vector<Covered>& rows, const std::string& type) {
  for (const Covered& row : rows) {
    if (row.type == type) return &row;
  }
  return nullptr;
}

const Covered* entryOfCall(const std::vector<Covered>& rows, double call) {
  for (const Covered& row : rows) {
    if (row.call == call) return &row;
  }
  return nullptr;
}

// One object serves the TS1000 record the scan is on. build() must come before write(): build
// fills rows_ and billing_, and write reads both.
class DeviceSchedule {
 public:
  // device_ reads ts_, which works because t_, ts_ and device_ are declared in that order and are
  // initialised in that order.
  DeviceSchedule(Tables& t) : t_(t), ts_(*t.ts), device_(ts_.getNumber("TS04")) {
    type_ = deviceType(ts_);
    costCentre_ = ts_.getString("TS06").substr(0, 3);
    existing_ = existingRows(*t_.kt, device_, type_);
  }

  void build() {
    // financing() goes first because serviceCalls() uses the reached_ date and the billing_ values
    // that it may set.
    financing();
    serviceCalls();
  }

  void write() {
    Table& kt = *t_.kt;
    const Date comparison = comparisonDate();
    for (NewRow& row : rows_) {
      if (row.contract > 0 && portal::seekNumber(*t_.vv, row.contract)) {
        const std::string centre = t_.vv->getString("VV06");
        // A contract's non-blank VV06 replaces the device's cost centre, so "XYZ9" becomes "XYZ"
        // for every row of contract 10.
        if (!base::trimBlanks(centre).empty()) row.costCentre = centre.substr(0, 3);
      }
      // Order 2 is searched by call number. A call row that already exists gets its cost centre,
      // amount and end rewritten in place, and is skipped if its lock fails.
      kt.setOrder(2);
      if (row.call > 0 && portal::seekNumber(kt, row.call)) {
        if (!kt.rlock()) continue;
        kt.putString("KT07", row.costCentre);
        kt.putNumber("KT10", row.amount);
        put(kt, "KT11", row.to);
        kt.unlock();
        continue;
      }
      std::vector<std::pair<std::string, Value>> values = {
          {"KT04", Value::numeric(device_)},          {"KT06", Value::date(row.from.julian())},
          {"KT07", Value::character(row.costCentre)}, {"KT08", Value::character(row.type)},
          {"KT09", Value::numeric(row.call)},         {"KT10", Value::numeric(row.amount)},
          {"KT11", Value::date(row.to.julian())}};
      // KT05 is written only for rows that start on or after the comparison date; earlier rows are
      // appended without it.
      if (row.from >= comparison) values.push_back({"KT05", Value::numeric(row.contract)});
      // An append that cannot get its lock leaves the rest of the device for the next run.
      if (!t_.kt.appendRecord(values)) return;
      // Releases the lock taken for the append before the next row is written.
      kt.unlock();
    }
  }

 private:
  void fetchBilling(Date date) {
    billing_ = TFTVDATE(ts_.getNumber("TS16"), date);
    // Set so that serviceCalls does not fetch the billing values a second time.
    billingFetched_ = true;
  }

  // Installation 0032 compares against the device's TS24; every other installation uses the start
  // from the billing values.
  Date comparisonDate() const { return installationIs({"0032"}) ? fieldDate(ts_, "TS24") : billing_.start; }

  // The device's active financing, when it has one with start, end and rate.
  bool findFinancing() {
    Table& tf = *t_.tf;
    // A financing row whose TF17 is non-zero counts as no financing.
    if (!portal::seekNumber(tf, device_) || tf.getNumber("TF17") != 0) return false;
    start_ = fieldDate(tf, "TF11");
    end_ = fieldDate(tf, "TF12");
    rate_ = tf.getNumber("TF13");
    return !start_.empty() && !end_.empty() && rate_ != 0;
  }

  // Worked case: financing from 15.02.2025, rate 100, quarterly billing up to 01.10.2025. Start is
  // 01.02, TFTVZEIT gives 2 months, so the first row is 01.02–01.04 at 200. After that come whole
  // quarters, 01.04–01.07 and 01.07–01.10, at 300 each.
  void financing() {
    if (!findFinancing()) return;
    const Covered* own = ownEntry(existing_, type_);
    const Date lastCovered = own != nullptr ? own->end : Date();
    reached_ = lastCovered;
    // The day before each date is compared by month. Rows reaching 01.10 (30.09) lie past a
    // financing ending 31.05 (30.05), so the rows are cut back instead of extended.
    if (!lastCovered.empty() && monthNumber(base::addDays(lastCovered, -1)) > monthNumber(base::addDays(end_, -1))) {
      correct(lastCovered);
      return;
    }
    fetchBilling(end_);
    // The first period starts at the first of the financing's start month, or carries on from the
    // latest own-type end.
    const Date start = lastCovered.empty() ? firstOfMonth(start_) : lastCovered;
    const Date limit = billing_.billedUntil;
    if (!(limit > start)) return;
    const int months = TFTVZEIT(billing_.interval, start);
    if (months <= 0) return;
    NewRow row = periodRow(start, base::addMonths(start, months), rate_ * months);
    rows_.push_back(row);
    while (limit > row.to) {
      row = periodRow(row.to, base::addMonths(row.to, billing_.interval), rate_ * billing_.interval);
      const bool pastEnd = row.to > end_;
      // A period running past the financing's end is shortened one month and one rate at a time.
      // It is dropped if nothing is left, and pastEnd stops any further periods.
      while (row.to > end_ && row.to > row.from) {
        row.to = base::addMonths(row.to, -1);
        row.amount -= rate_;
      }
      if (row.to > row.from) rows_.push_back(row);
      if (pastEnd) break;
    }
    // rows_ is non-empty here because the first period was pushed above.
    reached_ = rows_.back().to;
  }

  NewRow periodRow(Date from, Date to, double amount) const {
    return NewRow{billing_.contract, from, to, costCentre_, type_, 0, amount};
  }

  // The financing ended before the rows made so far: the rows ending on the last covered date are
  // cut back to the end of the financing.
  void correct(Date lastCovered) {
    Table& kt = *t_.kt;
    // The cut rows end on the first of the month after the financing's end: 31.05 gives 01.06.
    const Date until = firstOfMonth(base::addDays(end_, 1));
    kt.setOrder(1);
    std::vector<uint32_t> records;
    for (portal::seekNumber(kt, device_); !kt.eof() && kt.getNumber("KT04") == device_; kt.skip()) {
      // Only financing rows qualify here: no call number, a non-zero amount, and an end on the
      // last covered date.
      if (kt.getNumber("KT09") == 0 && kt.getNumber("KT10") != 0 && fieldDate(kt, "KT11") == lastCovered) {
        records.push_back(kt.recno());
      }
    }
    for (uint32_t record : records) {
      kt.gotoRecord(record);
      DEBBUCH("EK AFA TSID " + wholeNumber(device_) + " IST " + base::dtoc(fieldDate(kt, "KT11")) + " SOLL " +
              base::dtoc(end_));
      if (!kt.rlock()) continue;
      Date to = fieldDate(kt, "KT06");
      double amount = 0;
      // The row is rebuilt from its own start. Starting at 01.04 with until 01.06, it takes two
      // months, so it ends 01.06 at 200.
      while (to < until) {
        to = base::addMonths(to, 1);
        amount += rate_;
      }
      put(kt, "KT11", to);
      kt.putNumber("KT10", amount);
      kt.unlock();
    }
  }

  void serviceCalls() {
    Table& ra = *t_.ra;
    if (!portal::seekNumber(ra, device_)) return;
    if (!billingFetched_) fetchBilling(Date());
    // A contract without the service flag makes call rows "x4"; a service-flag contract or no
    // contract makes them "x1".
    const bool contractService = billing_.contract > 0 && billing_.serviceFlag <= 0;
    const std::string callType = withThird(type_, contractService ? '4' : '1');
    double carried = 0;
    for (; !ra.eof() && ra.getNumber("RA06") == device_; ra.skip()) {
      const Date callDate = fieldDate(ra, "RA14");
      const std::string text = lowerTrimmed(ra.getString("RA09"));
      // Skips calls whose RA28 is not 1, calls without a date, and calls whose text begins with
      // "kein vertrag" in any case.
      if (ra.getNumber("RA28") != 1 || callDate.empty() || text.starts_with("kein vertrag")) continue;
      const double call = ra.getNumber("RA04");
      const Covered* known = entryOfCall(existing_, call);
      if (known == nullptr) {
        rows_.push_back(callRow(ra, callType, carried));
        continue;
      }
      // A known call carrying a contract, dated within the financing rows, sets the contract
      // handed to later calls. A later known call without a contract gets that contract, unless
      // its text starts with "kst".
      if (known->contract > 0) {
        if (!reached_.empty() && !(callDate > reached_)) carried = known->contract;
      } else if (carried > 0 && !text.starts_with("kst")) {
        giveContract(call, carried, callDate);
      }
    }
  }

  NewRow callRow(const Table& ra, const std::string& callType, double carried) const {
    const CallRates rates = EKFZAZ(ts_.getNumber("TS08"), ts_.getString("TS11"), ts_.getString("TS05"),
                                   ts_.getString("TS12"), fieldDate(ra, "RA14"));
    double amount = ra.getNumber("RA24");
    const double hours = ra.getNumber("RA18");
    // With RA24 at 50, 2 hours at a labour rate of 40 and travel at 15, the amount is 145.
    if (hours > 0 && rates.labour > 0) amount += hours * rates.labour;
    if (ra.getNumber("RA19") > 0 && rates.travel > 0) amount += rates.travel;
    // The carried contract is used only when the device's billing has no contract.
    const double contract = billing_.contract == 0 && carried > 0 ? carried : billing_.contract;
    return NewRow{contract, fieldDate(ra, "RA14"), fieldDate(ra, "RA03"), costCentre_, callType, ra.getNumber("RA04"),
                  amount};
  }

  void giveContract(double call, double contract, Date callDate) {
    Table& kt = *t_.kt;
    kt.setOrder(2);
    // Nothing is written or traced when the call's row is missing or its lock fails.
    if (!portal::seekNumber(kt, call) || !kt.rlock()) return;
    kt.putNumber("KT05", contract);
    kt.unlock();
    DEBBUCH("EK RAID " + wholeNumber(call) + " TVID " + wholeNumber(contract) + " " + base::dtoc(callDate));
  }

  Tables& t_;
  const Table& ts_;
  double device_;
  std::string type_;
  std::string costCentre_;
  // Read once, when the object is built; later writes by correct or giveContract do not change it.
  std::vector<Covered> existing_;
  std::vector<NewRow> rows_;
  BillingValues billing_;
  bool billingFetched_ = false;
  Date start_, end_;  // of the financing
  // The amount per month; a period row costs rate_ times its months.
  double rate_ = 0;
  Date reached_;  // the date the device's financing rows reach
};

}  // namespace

bool EKVERTRAG() {
  CallerArea caller;
  DEBBUCH("EKVERTRAG START");
  {
    Tables t;
    if (t.ok()) {
      for (t.ts->goTop(); !t.ts->eof(); t.ts->skip()) {
        // A new DeviceSchedule is built for each TS1000 record, starting from the top. Tables
        // lives only inside the enclosing block.
        DeviceSchedule device(t);
        device.build();
        device.write();
      }
    }
  }
  DEBBUCH("EKVERTRAG STOP");
  return false;
}

}  // namespace tool::contracts
