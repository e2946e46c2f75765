// Daily price lists: the suppliers' lists update the purchase and list prices, tax classes, bar codes
// and tier prices of the office application's article master.
//
//   PREISLISTEN  job "015" (due once a day from [PREISE] TIME) and user request "05" (at once)
//   LAGERAKT     one price record applied to the article found through its supplier link
//   RINGAKT      BUERORING: zip archive over HTTP holding a comma-separated list
//   ALKAAKT      ALKA: a tagged text file over FTP, for every ALKA account
//   SPICAKT      Spicers: zip archive over HTTP, generated on request (SPICNEW, SPICINF)
//
// The readers need the article tables open under their names with the indexes PREISLISTEN sets.
// Existing records change only under their record lock; a change whose record is held elsewhere is
// left for the next run, which finds the record still different.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/date.h"

namespace tool::prices {

// One line of a price list as LAGERAKT takes it. Without tiers the record has 14 elements.
struct PriceRecord {
  std::string article;       // 1 the supplier's article number
  std::string text1;         // 2
  std::string text2;         // 3
  std::string category;      // 4
  double purchase = 0;       // 5 per supplier pack
  double list = 0;           // 6 per supplier pack
  std::string unit;          // 7
  double quantity = 1;       // 8 stored in the import tables only
  std::string barcode;       // 9
  int taxClass = 1;          // 10: 1 full, 2 reduced, 0 none
  double creditor = 0;       // 11 the supplier's creditor number
  bool takePurchase = true;  // 12
  double fullVat = 0;        // 13
  double reducedVat = 0;     // 14
  bool hasTiers = false;     // elements 15 to 20 present
  double tier1Price = 0;     // 15
  double tier1Limit = 0;     // 16
  double tier2Price = 0;     // 17
  double tier2Limit = 0;     // 18
  double tier3Price = 0;     // 19
  double tier3Limit = 0;     // 20
};

bool PREISLISTEN(bool forced);
bool LAGERAKT(const PriceRecord& record);
double LAEK2(double price, double creditor);
bool LAGERINFO(std::string_view supplier);

bool RINGAKT(double fullVat, double reducedVat);
bool ALKAAKT(double fullVat, double reducedVat);
bool SPICAKT(double fullVat, double reducedVat);
bool SPICNEW(std::string_view customer);

// What the Spicers download page says about the customer's list.
struct SpicersPage {
  std::string archivePath;  // below the server, "/downloads2/..."
  std::string description;
  base::Date fileDate;
  std::string createLink;  // "/downloads2/..." or empty
  int state = 0;           // 1 a list is there, 2 one is being made
};
std::optional<SpicersPage> SPICINF(std::string_view customer);
// The cells of the page's first table, read as SPICINF reads them; nothing without a table.
std::optional<SpicersPage> scanSpicersPage(std::string_view body);

}  // namespace tool::prices
