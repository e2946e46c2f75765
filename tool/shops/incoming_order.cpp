#include "tool/shops/incoming_order.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "base/xbase_number.h"
#include "platform/dbf/dbf_field.h"
#include "tool/logs.h"
#include "tool/office_table.h"

namespace tool::shops {

namespace {

constexpr size_t kMaxPositions = 99;
static_assert(kMaxPositions < 100, "position numbers are two digits");

// The amounts as the tables will hold them, each rounded to its field: a line's value is the stored
// quantity times the stored price, and an order's sum adds the stored line values, so that the
// office application finds them agreeing to the cent.
struct StoredAmounts {
  struct Line {
    double quantity = 0, price = 0, value = 0;
  };
  std::vector<Line> lines;
  std::vector<double> sums;  // one per order of at most kMaxPositions positions
};

// A number as the table's field stores it: rounded at the field's decimals; nothing, traced, when it
// does not fit the field. A field that is not numeric, or that the table lacks, takes it as it is.
std::optional<double> stored(const platform::dbf::Table& table, std::string_view name, double n,
                             std::string_view marker) {
  const int i = table.fieldIndex(name);
  if (i < 0) return n;
  const platform::dbf::FieldDef& f = table.field(static_cast<size_t>(i));
  if (f.type != 'N' && f.type != 'F') return n;
  std::string text;
  if (!platform::dbf::formatNumericField(n, f.length, f.decimals, text)) {
    DEBBUCH("ERROR " + std::string(marker) + " FELD " + std::string(name) + " " + plainNumber(n) + " zu breit");
    return std::nullopt;
  }
  return base::xbaseRound(n, f.decimals);
}

// Nothing when one amount does not fit its field: the order is then not written at all, for a blank
// quantity beside a full line value would be a wrong order in the office.
std::optional<StoredAmounts> storedAmounts(const IncomingOrder& order, const platform::dbf::Table& head,
                                           const platform::dbf::Table& lines) {
  StoredAmounts out;
  double sum = 0;
  for (size_t i = 0; i < order.positions.size(); ++i) {
    const OrderPosition& p = order.positions[i];
    const std::optional<double> quantity = stored(lines, "IA06", p.quantity, order.marker);
    const std::optional<double> price = quantity ? stored(lines, "IA07", p.price, order.marker) : std::nullopt;
    const std::optional<double> value = price ? stored(lines, "IA09", *quantity * *price, order.marker) : std::nullopt;
    if (!value) return std::nullopt;
    out.lines.push_back({*quantity, *price, *value});
    sum += *value;
    if ((i + 1) % kMaxPositions == 0 || i + 1 == order.positions.size()) {
      const std::optional<double> total = stored(head, "IA08", sum, order.marker);
      if (!total) return std::nullopt;
      out.sums.push_back(*total);
      sum = 0;
    }
  }
  if (out.sums.empty()) out.sums.push_back(0);  // an order without positions
  return out;
}

bool writeOne(const IncomingOrder& order, const StoredAmounts& amounts, size_t first, size_t end,
              platform::dbf::Table& head, platform::dbf::Table& lines, platform::dbf::Table& reference,
              platform::dbf::Table& counter) {
  const std::optional<long> number = takeNumber(counter);
  if (!number) {
    DEBBUCH("ERROR " + order.marker + " LOCK AI1000");
    return false;
  }
  const double orderNumber = static_cast<double>(*number);
  for (size_t i = first; i < end; ++i) {
    const OrderPosition& p = order.positions[i];
    if (!appendBlank(lines)) return false;
    char position[3];  // IA01: two digits, as an order has at most kMaxPositions positions
    std::snprintf(position, sizeof position, "%02zu", (i - first + 1) % 100);
    put(lines, "IA00", orderNumber);
    put(lines, "IA01", position);
    put(lines, "IA02", p.article);
    put(lines, "IA03", "Artikel " + p.article);
    const StoredAmounts::Line& amount = amounts.lines[i];
    put(lines, "IA06", amount.quantity);
    put(lines, "IA07", amount.price);
    put(lines, "IA09", amount.value);
    put(lines, "IA10", static_cast<double>(p.taxClass));
    lines.unlock();
  }
  if (!appendBlank(head)) return false;
  put(head, "IA00", "AUTOIMPORT");
  put(head, "IA01", today());
  put(head, "IA04", orderNumber);
  put(head, "IA05", order.marker);
  put(head, "IA08", amounts.sums[first / kMaxPositions]);
  put(head, "IA10", order.customer);
  put(head, "IA11", order.name);
  put(head, "IA12", order.name2);
  put(head, "IA13", order.street);
  put(head, "IA14", order.country);
  put(head, "IA15", order.postCode);
  put(head, "IA16", order.city);
  head.unlock();
  if (!order.withReference) return true;
  if (!appendBlank(reference)) return false;
  put(reference, "AA00", "AUTOIMPORT");
  put(reference, "AA01", today());
  put(reference, "AA04", orderNumber);
  put(reference, "AA05", order.reference);
  put(reference, "AA06", order.orderId);
  put(reference, "AA07", today());
  put(reference, "AA09", order.contact);
  put(reference, "AA10", order.costCentre);
  reference.unlock();
  return true;
}

}  // namespace

bool saveOrder(const IncomingOrder& order) {
  OfficeTable head("IA1000", {"IA1001"}, 1, MissingIndex::kTraced);
  OfficeTable lines("IA2000", {"IA2001"}, 1, MissingIndex::kTraced);
  OfficeTable counter("AI1000");
  OfficeTable reference("AA1000", {"AA1001"}, 1, MissingIndex::kTraced);
  for (auto [table, name] :
       {std::pair{&head, "IA1000"}, {&lines, "IA2000"}, {&counter, "AI1000"}, {&reference, "AA1000"}}) {
    if (!table->ok()) {
      DEBBUCH("ERROR " + order.marker + " DBFOPEN " + name);
      return false;
    }
  }
  // Checked before a number is taken: an order that cannot be stored whole leaves no trace in the tables.
  const std::optional<StoredAmounts> amounts = storedAmounts(order, *head, *lines);
  if (!amounts) return false;
  size_t first = 0;
  do {
    const size_t end = std::min(order.positions.size(), first + kMaxPositions);
    if (!writeOne(order, *amounts, first, end, *head, *lines, *reference, *counter)) return false;
    first = end;
  } while (first < order.positions.size());
  return true;
}

}  // namespace tool::shops
