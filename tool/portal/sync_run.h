// One run of the portal synchronisation (MYSQLAKT): its settings, what it read from the portal, what it
// worked on, and the statements it sends. Lives for one run.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/date.h"
#include "platform/dbf/table.h"
#include "platform/mysql/connection.h"
#include "platform/mysql/sql.h"

namespace tool::portal {

// Customer numbers between 6000000 and 7000000 (both excluded) are the same customers less 6000000.
int64_t mappedCustomer(int64_t number);

// The customer number of the TS1000 record as stored: TS08 for installations 0054 and 0082, else TS07.
int64_t storedCustomer(const platform::dbf::Table& ts);

// The update that sends the device row of the TS1000 record in full (keyed by TS04), with the given
// customer number; AZ1000 and BZ1000 open with their indexes give the readings and meter names.
platform::mysql::Sql deviceRow(std::string_view installation, const platform::dbf::Table& ts, int64_t customer);

// A text counts as found when a list entry begins with it; the empty text is found in any non-empty list.
bool foundText(const std::vector<std::string>& list, std::string_view text);

struct PortalLink {
  int64_t article = 0;
  std::string model;  // upper case
  int64_t rowKey = 0;
  bool confirmed = false;
};

struct PortalCounterName {
  int64_t rowKey = 0;
  std::string key;  // model in upper case and the slot: "MP C2000z1"
};

struct SyncRun {
  SyncRun(platform::mysql::Connection& connection, std::string installation)
      : db(connection), id(std::move(installation)) {}

  platform::mysql::Connection& db;
  std::string id;  // installation id
  bool full = false;
  base::Date windowStart;  // today less [INTERNET] TAGE days

  // The portal as read at the start (customer numbers mapped).
  std::vector<PortalCounterName> counterNames;
  std::vector<std::pair<int64_t, int64_t>> devices;  // device, customer
  std::vector<int64_t> customers;
  std::vector<std::string> models;
  std::vector<int64_t> articles;
  std::vector<PortalLink> links;
  std::vector<int64_t> faults;

  // What this run found and did.
  std::set<int64_t> localDevices;
  std::set<int64_t> activeCustomers;
  std::set<int64_t> handledCustomers;
  std::set<int64_t> handledArticles;

  bool inWindow(base::Date date) const { return !date.empty() && date >= windowStart; }

  // Sends a change. One the server refuses goes to the trace log as its text (secrets masked), or to
  // the result log; false when it failed.
  enum class FailureLog { kTrace, kResult, kNone };
  bool change(const platform::mysql::Sql& sql, FailureLog log = FailureLog::kTrace);
  // "<IDNR>_<base>"
  platform::mysql::Sql& table(platform::mysql::Sql& sql, platform::mysql::Fragment base) const {
    return sql.installationTable(id, base);
  }
};

// The steps of a run, in their order.
void readPortal(SyncRun& run);
// Devices, their customers and models, meter names, portal devices no longer here. False when an
// office table could not be opened: nothing was sent or deleted then.
bool syncDevices(SyncRun& run);
// Articles and their model links; nothing is sent or deleted when LA1000 or IT1000 cannot be opened.
void syncArticles(SyncRun& run);
// Customers without a device under contract, after syncDevices succeeded.
void removeInactiveCustomers(SyncRun& run);
void syncFaultCodes(SyncRun& run);

}  // namespace tool::portal
