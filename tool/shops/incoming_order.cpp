#include "tool/shops/incoming_order.h"

#include <algorithm>
#include <cstdio>

#include "tool/logs.h"
#include "tool/office_table.h"

namespace tool::shops {

namespace {

constexpr size_t kMaxPositions = 99;

bool writeOne(const IncomingOrder& order, size_t first, size_t end, platform::dbf::Table& head,
              platform::dbf::Table& lines, platform::dbf::Table& reference, platform::dbf::Table& counter) {
  const std::optional<long> number = takeNumber(counter);
  if (!number) {
    DEBBUCH("ERROR " + order.marker + " LOCK AI1000");
    return false;
  }
  const double orderNumber = static_cast<double>(*number);
  double sum = 0;
  for (size_t i = first; i < end; ++i) {
    const OrderPosition& p = order.positions[i];
    if (!appendBlank(lines)) return false;
    char position[8];
    std::snprintf(position, sizeof position, "%02zu", i - first + 1);
    put(lines, "IA00", orderNumber);
    put(lines, "IA01", position);
    put(lines, "IA02", p.article);
    put(lines, "IA03", "Artikel " + p.article);
    put(lines, "IA06", p.quantity);
    put(lines, "IA07", p.price);
    put(lines, "IA09", p.quantity * p.price);
    put(lines, "IA10", static_cast<double>(p.taxClass));
    lines.unlock();
    sum += p.quantity * p.price;
  }
  if (!appendBlank(head)) return false;
  put(head, "IA00", "AUTOIMPORT");
  put(head, "IA01", today());
  put(head, "IA04", orderNumber);
  put(head, "IA05", order.marker);
  put(head, "IA08", sum);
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
  size_t first = 0;
  do {
    const size_t end = std::min(order.positions.size(), first + kMaxPositions);
    if (!writeOne(order, first, end, *head, *lines, *reference, *counter)) return false;
    first = end;
  } while (first < order.positions.size());
  return true;
}

}  // namespace tool::shops
