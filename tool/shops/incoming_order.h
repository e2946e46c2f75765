// Inside the shop order files: one incoming order as the importers read it, and its writer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/xml/xml.h"

namespace tool::shops {

struct OrderPosition {
  std::string article;  // code page 850
  double quantity = 0;
  double price = 0;
  int taxClass = 0;
};

struct IncomingOrder {
  std::string marker;  // IA05: the importer
  double customer = 0;
  std::string name, name2, street, country, postCode, city;  // IA11 ... IA16
  std::string reference;                                     // AA05
  std::string orderId;                                       // AA06
  std::string contact;                                       // AA09
  std::string costCentre;                                    // AA10
  bool withReference = true;                                 // whether the AA1000 record is written
  std::vector<OrderPosition> positions;
};

// The office's VAT rates in percent: the first MD1000 record's MD28 (full) and MD29 (reduced).
struct Rates {
  double full = 0;
  double reduced = 0;
};

// The readers of the shop order files, without their tables: an openTRANS ORDER document (VSAVE),
// the flat order layout (VSAVE3) and the tagged text order, read line by line in code page 850 (ASAVE).
IncomingOrder readOpenTransOrder(const platform::xml::Document& doc, const Rates& rates);
IncomingOrder readFlatOrder(const platform::xml::Document& doc, const Rates& rates);
IncomingOrder readTextOrder(std::string_view text);

// Writes the order as a head in IA1000, its positions in IA2000 and the reference record in AA1000,
// numbered with the next number of AI1000. A position number has two digits: an order of more than 99
// positions is written as several orders of 99 with the same head. Quantity, price, line value (IA09)
// and sum (IA08) are stored rounded to their fields, the line value and the sum worked out from the
// rounded values. False, with a trace, when the tables cannot be opened, no number can be taken or an
// amount does not fit its field (then nothing is written): the caller keeps its file.
bool saveOrder(const IncomingOrder& order);

}  // namespace tool::shops
