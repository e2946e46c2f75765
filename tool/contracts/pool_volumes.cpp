// PVAKT: pool contracts. The master contract of a pool ("-000") gives the pool's counters and prices;
// each member gets the prices and adds its monthly volumes; the sums go into the pool's reading of
// kind "D" in AZ1000 under 9000000 plus the master contract number, written once the group is done.
#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "tool/contracts/contract_tables.h"
#include "tool/contracts/contracts.h"
#include "tool/logs.h"
#include "tool/portal/portal.h"
#include "tool/portal/portal_tables.h"

namespace tool::contracts {

namespace {

using base::Date;
using platform::dbf::Table;
using platform::dbf::Value;

// Pool readings sit under 9000000 plus the master contract number. writeVolumes refuses any sum
// above 9999999, because AZ1000 is sought by seven right-aligned digits.
constexpr double kPoolDevices = 9000000;

// price comes from the master; volume adds up the 30-day volumes of every member that feeds this
// counter.
struct PoolCounter {
  std::string name;  // trimmed, lower case
  double price = 0;
  double volume = 0;
};

// The counter values and dates at the start and end of a span; monthlyVolumes turns them into a
// 30-day volume.
struct Reading {
  double from = 0;
  Date fromDate;
  double to = 0;
  Date toDate;
};

// ("VZ", 3, "5") gives "VZ35", and ("AZ1", 4) gives "AZ14".
std::string field(const char* group, int n, const char* tail = "") { return group + std::to_string(n) + tail; }

struct Tables {
  OfficeTable ts{"TS1000", {"TS1007"}, 1};
  OfficeTable tv{"TV1000", {"TV1003", "TV1001", "TV1002"}, 1};
  OfficeTable bz{"BZ1000"};
  OfficeTable vz{"VZ1000", {"VZ1001"}, 1};
  OfficeTable az{"AZ1000", {"AZ1001", "AZ1002"}, 1};
  bool ok() const { return ts.ok() && tv.ok() && bz.ok() && vz.ok() && az.ok(); }
};

// The current group's state lives in groupKey_, master_, counters_, rules_ and poolNames_. A
// change of key between consecutive rows writes out the group before it and then clears the state.
class Pools {
 public:
  Pools(Tables& t, bool traceAll) : t_(t), traceAll_(traceAll) {}

  void run() {
    Table& tv = *t_.tv;
    tv.setOrder(1);
    for (tv.goTop(); !tv.eof(); tv.skip()) {
      const std::string group(base::trimBlanksRight(tv.getString("TV05")));
      // "POOL A  #001-001" gives the key "POOL A  #001". Its characters 13 to 15 ("001") mark it
      // as a member, while "000" marks the master.
      std::string key = group.substr(0, 12);
      key.resize(12, ' ');
      if (key != groupKey_) {
        writeVolumes();
        groupKey_ = key;
        master_ = tv.getNumber("TV04");
        counters_ = {};
        rules_.clear();
      }
      if (group.size() >= 16 && group.substr(13, 3) == "000") {
        if (groupKey_.starts_with("POOL")) startPool(tv);
      } else if (hasCounters() && tv.rlock()) {
        member(tv, group);
        tv.unlock();
        t_.vz->unlock();
      }
    }
    // Writes the last group, which no later key change would flush.
    writeVolumes();
  }

 private:
  bool hasCounters() const {
    for (const auto& c : counters_) {
      if (c) return true;
    }
    return false;
  }

  std::string kind() const { return groupKey_.substr(0, 6); }

  void startPool(const Table& tv) {
    master_ = tv.getNumber("TV04");
    counters_ = {};
    const portal::ModelCounters pool = portal::BZINFO(groupKey_);
    rules_ = pool.rules;
    poolNames_ = pool.names;
    poolNames_.resize(9);
    // A "POOL M" pool takes its prices from the pool's VZ row. Each price is VZk5, or VZk7 when
    // VZ07 is "E" and VZk7 is non-zero. Without that row the pool has no counters.
    if (kind() == "POOL M") {
      Table& vz = *t_.vz;
      if (!portal::seekNumber(vz, kPoolDevices + master_)) return;
      const bool alternative = base::trimBlanks(vz.getString("VZ07")) == "E";
      for (int k = 1; k <= 9; ++k) {
        const std::string name = lowerTrimmed(poolNames_[static_cast<size_t>(k - 1)]);
        if (name.empty()) continue;
        const double other = vz.getNumber(field("VZ", k, "7"));
        counters_[static_cast<size_t>(k - 1)] =
            PoolCounter{name, alternative && other != 0 ? other : vz.getNumber(field("VZ", k, "5")), 0};
      }
      return;
    }
    const double first = tv.getNumber("TV23");
    const double second = tv.getNumber("TV34");
    // Other pools have two counters, priced from the master's TV23 and TV34, and get none when
    // those two sum to zero or less.
    if (first + second <= 0) return;
    for (int k = 1; k <= 2; ++k) {
      const std::string name = lowerTrimmed(poolNames_[static_cast<size_t>(k - 1)]);
      if (!name.empty()) counters_[static_cast<size_t>(k - 1)] = PoolCounter{name, k == 1 ? first : second, 0};
    }
  }

  // The pool's counter of this name (1 to 9), or 0.
  int poolCounterNamed(const std::string& name) const {
    for (size_t k = 0; k < counters_.size(); ++k) {
      // Names match exactly, because both sides are trimmed and lower-cased; the first slot that
      // matches wins.
      if (counters_[k] && counters_[k]->name == name) return static_cast<int>(k + 1);
    }
    return 0;
  }
  PoolCounter* poolCounter(double number) {
    // Rule numbers outside 1–9, or pointing at an empty slot, give nullptr.
    if (number < 1 || number > 9) return nullptr;
    auto& c = counters_[static_cast<size_t>(number) - 1];
    return c ? &*c : nullptr;
  }

  void member(Table& tv, const std::string& group) {
    Table& ts = *t_.ts;
    if (!portal::seekNumber(ts, tv.getNumber("TV04"))) return;
    // A "POOL G" member uses the pool's counter names; any other member uses its own model's names
    // from TS12.
    std::vector<std::string> names = kind() == "POOL G" ? poolNames_ : portal::BZINFO(ts.getString("TS12")).names;
    names.resize(9);
    // A blank third name marks a two-counter device. Those devices need no VZ row, but every other
    // device has to find and lock its VZ row first.
    const bool twoCounters = base::trimBlanks(names[2]).empty();
    const double device = ts.getNumber("TS04");
    if (!twoCounters && (!portal::seekNumber(*t_.vz, device) || !t_.vz->rlock())) return;
    const std::array<std::optional<double>, 9> volumes = monthlyVolumes(ts, device, twoCounters);
    const int last = twoCounters ? 2 : 9;
    for (int k = 1; k <= last; ++k) {
      const std::string name = lowerTrimmed(names[static_cast<size_t>(k - 1)]);
      if (name.empty()) continue;
      const std::optional<double> volume = volumes[static_cast<size_t>(k - 1)];
      // A counter named like one of the pool's counters gets that counter's price and adds its
      // volume unchanged.
      if (const int counter = poolCounterNamed(name); counter > 0) {
        PoolCounter& target = *poolCounter(counter);
        putPrice(tv, k, twoCounters, target.price);
        add(target, volume, 1, group, name);
        continue;
      }
      const portal::PoolRule* rule = ruleNamed(name);
      if (rule == nullptr) {
        if (traceAll_) DEBBUCH(group + " " + name + " NICHT GEFUNDEN!!!");
        continue;
      }
      // A rule adds volume times factor to its addTo counter and subtracts the same from
      // subtractFrom. On two-counter devices the price is written into slot addTo, and only when
      // that slot is 1 or 2.
      if (PoolCounter* target = rule->addTo > 0 ? poolCounter(rule->addTo) : nullptr; target != nullptr) {
        const int slot = twoCounters ? static_cast<int>(rule->addTo) : k;
        if (!twoCounters || slot == 1 || slot == 2) putPrice(tv, slot, twoCounters, target->price);
        add(*target, volume, rule->factor, group, name);
      }
      if (PoolCounter* source = rule->subtractFrom > 0 ? poolCounter(rule->subtractFrom) : nullptr; source != nullptr) {
        add(*source, volume, -rule->factor, group, name);
      }
    }
  }

  const portal::PoolRule* ruleNamed(const std::string& name) const {
    for (const portal::PoolRule& rule : rules_) {
      if (lowerTrimmed(rule.name) == name) return &rule;
    }
    return nullptr;
  }

  // Two-counter devices keep their prices in the contract (counter 1 in TV23, 2 in TV34), the others
  // in their price row.
  void putPrice(Table& tv, int counter, bool twoCounters, double price) {
    if (twoCounters) {
      // Any counter other than 1 goes into TV34.
      tv.putNumber(counter == 1 ? "TV23" : "TV34", price);
    } else {
      t_.vz->putNumber(field("VZ", counter, "5"), price);
    }
  }

  void add(PoolCounter& target, std::optional<double> volume, double factor, const std::string& group,
           const std::string& name) {
    // A counter without a volume adds nothing. A volume of 150 with factor -1 subtracts 150 and
    // traces "-150.00".
    if (!volume) return;
    const double amount = *volume * factor;
    target.volume += amount;
    if (traceAll_) {
      char text[48];
      std::snprintf(text, sizeof text, "%.2f", amount);
      DEBBUCH(group + " " + name + " " + text);
    }
  }

  std::array<std::optional<double>, 9> monthlyVolumes(const Table& ts, double device, bool twoCounters) {
    std::array<Reading, 9> readings{};
    bool any = false;
    if (twoCounters) {
      // Counter 1 runs from TS23 to TS19, and counter 2 from TS28 to TS21, both over the dates
      // TS24 to TS63.
      readings[0] = {ts.getNumber("TS23"), fieldDate(ts, "TS24"), ts.getNumber("TS19"), fieldDate(ts, "TS63")};
      readings[1] = {ts.getNumber("TS28"), fieldDate(ts, "TS24"), ts.getNumber("TS21"), fieldDate(ts, "TS63")};
      any = true;
    } else {
      any = readingsOf(device, fieldDate(ts, "TS24"), readings);
    }
    std::array<std::optional<double>, 9> volumes;
    if (!any) return volumes;
    for (size_t k = 0; k < 9; ++k) {
      const Reading& r = readings[k];
      const double units = r.to - r.from;
      const int days = base::daysBetween(r.toDate, r.fromDate);
      // 600 units over 60 days gives 300. Zero or negative units or days leave the counter without
      // a volume.
      if (units > 0 && days > 0) volumes[k] = units / days * 30;
    }
    return volumes;
  }

  // From the reading of kind "I" (else 0 at the start date) to the newest dated reading of kind "A"
  // or "T"; false when there is no such reading.
  bool readingsOf(double device, Date startDate, std::array<Reading, 9>& readings) {
    Table& az = *t_.az;
    az.setOrder(1);
    // AZ1000 order 1 is sought by the device number right-aligned in seven characters.
    if (!az.seek(rightAligned(device, 7))) return false;
    uint32_t newest = 0;
    uint32_t start = 0;
    Date newestDate;
    for (; !az.eof() && az.getNumber("AZ04") == device; az.skip()) {
      const std::string kind = base::upperAscii(base::trimBlanks(az.getString("AZ05")));
      const Date date = fieldDate(az, "AZ06");
      // The first "I" row in index order is used as the start, whatever its date.
      if (kind == "I" && start == 0) start = az.recno();
      if ((kind == "A" || kind == "T") && !date.empty() && date > newestDate) {
        newest = az.recno();
        newestDate = date;
      }
    }
    if (newest == 0) return false;
    // Without an "I" row every counter starts at 0 on the device's TS24 date.
    for (size_t k = 0; k < 9; ++k) readings[k].fromDate = startDate;
    if (start != 0) {
      az.gotoRecord(start);
      for (int k = 1; k <= 9; ++k) {
        readings[static_cast<size_t>(k - 1)].from = az.getNumber(field("AZ1", k));
        readings[static_cast<size_t>(k - 1)].fromDate = fieldDate(az, "AZ06");
      }
    }
    az.gotoRecord(newest);
    for (int k = 1; k <= 9; ++k) {
      readings[static_cast<size_t>(k - 1)].to = az.getNumber(field("AZ1", k));
      readings[static_cast<size_t>(k - 1)].toDate = newestDate;
    }
    return true;
  }

  // The pool's reading of kind "D", replaced as a whole under its lock or appended whole.
  void writeVolumes() {
    if (!hasCounters()) return;
    const double device = kPoolDevices + master_;
    if (device > 9999999) {
      DEBBUCH("ERROR PVAKT " + groupKey_ + " " + wholeNumber(master_));
      return;
    }
    std::vector<std::pair<std::string, Value>> values;
    for (int k = 1; k <= 9; ++k) {
      const auto& c = counters_[static_cast<size_t>(k - 1)];
      // Empty slots are written as 0, so all nine volume fields are set.
      values.push_back({field("AZ1", k), Value::numeric(c ? c->volume : 0)});
      if (c && traceAll_) {
        char text[96];
        std::snprintf(text, sizeof text, "%-20.20s%10.4f%10.0f", c->name.c_str(), c->price, c->volume);
        DEBBUCH(groupKey_ + " " + text);
      }
    }
    Table& az = *t_.az;
    az.setOrder(1);
    uint32_t record = 0;
    if (az.seek(rightAligned(device, 7))) {
      // The first "D" row of the pool device is the one rewritten.
      for (; record == 0 && !az.eof() && az.getNumber("AZ04") == device; az.skip()) {
        if (base::trimBlanks(az.getString("AZ05")) == "D") record = az.recno();
      }
    }
    if (record != 0) {
      az.gotoRecord(record);
      // If the lock fails, the existing reading is left as it was.
      if (!az.rlock()) return;
      for (const auto& [name, value] : values) az.putField(name, value);
    } else {
      // A new reading puts AZ04 and AZ05 before the nine volumes.
      values.insert(values.begin(), {{"AZ04", Value::numeric(device)}, {"AZ05", Value::character("D")}});
      if (!t_.az.appendRecord(values)) return;
    }
    az.unlock();
  }

  Tables& t_;
  bool traceAll_;
  // The first key change flushes nothing, because no counters exist yet.
  std::string groupKey_ = "POOL M  #000";
  double master_ = 0;
  // Slot k-1 holds counter k; an empty slot means the pool has no such counter.
  std::array<std::optional<PoolCounter>, 9> counters_;
  std::vector<portal::PoolRule> rules_;
  std::vector<std::string> poolNames_;
};

}  // namespace

bool PVAKT(bool traceAll) {
  CallerArea caller;
  DEBBUCH("PVAKT START");
  {
    Tables t;
    // Pools runs only when all five tables are ok, and the tables live only inside this block.
    if (t.ok()) Pools(t, traceAll).run();
  }
  DEBBUCH("PVAKT STOP");
  return false;
}

}  // namespace tool::contracts
