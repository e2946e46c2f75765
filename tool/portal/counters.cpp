// BZINFO and MZTXT: a model's meter names and pool rules from BZ1000, a device's latest readings from
// AZ1000 (or, for models without a third meter, from its TS1000 record).
#include <algorithm>
#include <cstdio>

#include "base/ascii.h"
#include "tool/portal/portal.h"
#include "tool/portal/portal_tables.h"
#include "tool/run_settings.h"
#include "tool/tables.h"

namespace tool::portal {

namespace {

std::string fieldName(const char* group, int n) { return group + std::to_string(n); }

// "Kopien" for a first meter without a name; the second name then depends on the installation.
void defaultNames(std::vector<std::string>& names) {
  names.resize(9);
  if (!base::trimBlanks(names[0]).empty()) return;
  names[0] = "Kopien";
  const std::string& id = runSettings().CIDNR;
  names[1] = id == "0024" ? "Kopien Format A3" : (id == "0032" ? "Kopien Farbe" : "Kopien Format");
}

std::string lookupKey(std::string_view model) {
  std::string text(model);
  text.erase(std::remove(text.begin(), text.end(), '*'), text.end());
  return base::lowerAscii(base::trimBlanks(text));
}

void readEntry(CounterEntry& entry, const platform::dbf::Table& table, const std::string& field) {
  const platform::dbf::Value v = table.getField(field);
  entry.value = v.number;
  entry.decimals = v.decimals;
}

// The readings of the latest dated reading of the wanted kinds; all 0 when there is none.
void readLatest(CounterEntries& entries, double device, bool poolMode) {
  OfficeTable az("AZ1000", {"AZ1001"}, 1);
  if (!az.ok()) return;
  char key[32];
  std::snprintf(key, sizeof key, "%7.0f", device);
  if (!az->seek(std::string_view(key))) return;
  uint32_t kept = 0;
  int32_t keptDate = 0;
  for (; !az->eof() && az->getNumber("AZ04") == device; az->skip()) {
    const std::string kind = base::lowerAscii(base::trimBlanks(az->getString("AZ05")));
    const bool wanted = poolMode ? kind == "m" : (kind == "t" || kind == "a");
    const int32_t date = az->getDate("AZ06");
    if (!wanted || date == 0 || date <= keptDate) continue;
    kept = az->recno();
    keptDate = date;
  }
  if (kept == 0) return;
  az->gotoRecord(kept);
  for (int n = 1; n <= 9; ++n) readEntry(entries[static_cast<size_t>(n - 1)], *az, fieldName("AZ1", n));
}

}  // namespace

ModelCounters BZINFO(std::string_view model) {
  ModelCounters answer = definedCounters(model);
  if (!answer.names.empty()) defaultNames(answer.names);
  return answer;
}

ModelCounters definedCounters(std::string_view model) {
  CallerArea caller;
  ModelCounters answer;
  OfficeTable bz("BZ1000", {"BZ1001"}, 1);
  if (!bz.ok()) return answer;
  answer.names.assign(9, std::string());
  // A partial-key seek: the first model whose name begins with the key.
  const bool found = bz->seek(lookupKey(model));
  if (found) {
    for (int n = 1; n <= 9; ++n) answer.names[static_cast<size_t>(n - 1)] = bz->getString(fieldName("BZ1", n));
  }
  if (found && !base::trimBlanks(bz->getString("BZ21")).empty()) {
    for (int n = 1; n <= 9; ++n) {
      answer.rules.push_back({bz->getString(fieldName("BZ2", n)), bz->getNumber(fieldName("BZ3", n)),
                              bz->getNumber(fieldName("BZ4", n)), bz->getNumber(fieldName("BZ5", n))});
    }
  }
  return answer;
}

CounterEntries MZTXT(double device, std::string_view model) {
  CallerArea caller;
  ModelCounters counters = BZINFO(model);
  // Without BZ1000 a model counts as one without definitions.
  defaultNames(counters.names);
  const bool poolMode = !counters.rules.empty();
  const int mode = poolMode ? 3 : (!base::trimBlanks(counters.names[2]).empty() ? 2 : 1);
  CounterEntries entries;
  for (size_t n = 0; n < 9; ++n) entries[n].name = poolMode ? counters.rules[n].name : counters.names[n];
  if (device <= 0) return entries;
  if (mode == 1) {
    const int area = workAreas().areaOf("TS1000");
    const platform::dbf::Table* ts = area != 0 ? workAreas().table(area) : nullptr;
    if (ts != nullptr && !ts->eof()) {
      readEntry(entries[0], *ts, "TS19");
      readEntry(entries[1], *ts, "TS21");
    }
    return entries;
  }
  readLatest(entries, device, poolMode);
  return entries;
}

}  // namespace tool::portal
