// The engine tests' model of a customer table: the rows as the test believes them to be, the table's
// orders with their keys computed here independently of the engine, and the check that a table and
// every one of its orders hold exactly the model.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/dbf/julian.h"
#include "platform/dbf/table.h"

namespace platform::dbf::testing {

struct Row {
  int64_t id = 0;
  std::string name;   // C30, blank padded
  std::string city;   // C20
  double amount = 0;  // N12.2, whole cents
  int32_t julian = 0;
  std::string note;  // memo
  bool deleted = false;
};

inline std::string padded(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

inline std::string upperAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

inline std::string fixed(double v, int width, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%*.*f", width, decimals, v);
  return buf;
}

// A number as bytes that sort like the number.
inline std::string numberKey(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  bits = (bits >> 63) ? ~bits : bits | (1ULL << 63);
  std::string out(8, '\0');
  for (int i = 0; i < 8; ++i) out[static_cast<size_t>(i)] = static_cast<char>(bits >> (56 - 8 * i));
  return out;
}

inline const std::vector<FieldDef>& customerFields() {
  static const std::vector<FieldDef> fields = {
      {"ID", 'N', 10, 0, 0},     {"NAME", 'C', 30, 0, 0}, {"CITY", 'C', 20, 0, 0},
      {"AMOUNT", 'N', 12, 2, 0}, {"DATE", 'D', 8, 0, 0},  {"NOTE", 'M', 10, 0, 0},
  };
  return fields;
}

class RowMaker {
 public:
  explicit RowMaker(uint64_t seed) : rng_(seed) {}

  Row make(int64_t id) {
    Row r;
    r.id = id;
    std::string name;
    const size_t len = 3 + rng_() % 25;
    for (size_t k = 0; k < len; ++k) {
      // mixed case and a few CP850 letters, so that UPPER() and unsigned byte order matter
      const unsigned pick = static_cast<unsigned>(rng_() % 30);
      name += pick < 26 ? static_cast<char>((rng_() % 2 ? 'a' : 'A') + pick) : "\x81\x84\x94 "[pick - 26];
    }
    r.name = padded(name, 30);
    static const char* kCities[] = {"Hamburg", "Berlin", "M\x81nchen", "K\x94ln", "Bremen", "Essen", "Bonn", "Kiel"};
    r.city = padded(kCities[rng_() % 8], 20);
    r.amount = static_cast<double>(static_cast<int64_t>(rng_() % 2000000) - 200000) / 100.0;
    r.julian = julianFromYmd(1995, 1, 1) + static_cast<int32_t>(rng_() % 12000);
    if (rng_() % 4 == 0) r.note = "note " + std::to_string(id) + std::string(rng_() % 300, 'x');
    return r;
  }
  uint64_t next() { return rng_(); }

 private:
  std::mt19937_64 rng_;
};

inline void writeRow(Table& t, const Row& r) {
  t.putField("ID", Value::numeric(static_cast<double>(r.id), 10, 0));
  t.putField("NAME", Value::character(r.name));
  t.putField("CITY", Value::character(r.city));
  t.putField("AMOUNT", Value::numeric(r.amount, 12, 2));
  t.putField("DATE", Value::date(r.julian));
  t.putField("NOTE", Value::character(r.note));
}

// One order of the table and what the test expects of it.
struct OrderDefinition {
  std::string ntxFile;  // "" for a tag of the structural CDX
  std::string tag;
  std::string keyExpression;
  std::string forExpression;
  bool descending = false;
  std::function<std::string(const Row&)> key;          // bytes that sort as the order should
  std::function<bool(const Row&)> includes = nullptr;  // FOR condition; null: every record
};

inline std::vector<OrderDefinition> customerOrders() {
  auto str10 = [](const Row& r) { return fixed(static_cast<double>(r.id), 10, 0); };
  return {
      {"cust_id.ntx", "", "STR(ID,10)", "", false, str10},
      {"cust_name.ntx", "", "UPPER(NAME)", "", false, [](const Row& r) { return upperAscii(r.name); }},
      {"cust_date.ntx", "", "DTOS(DATE)+CITY", "", false,
       [](const Row& r) { return dtosFromJulian(r.julian) + r.city; }},
      {"cust_amt.ntx", "", "AMOUNT", "", false, [](const Row& r) { return numberKey(r.amount); }},
      {"", "CITY", "CITY+STR(AMOUNT,12,2)", "", false, [](const Row& r) { return r.city + fixed(r.amount, 12, 2); }},
      {"", "ID", "ID", "", false, [](const Row& r) { return numberKey(static_cast<double>(r.id)); }},
      {"", "DATE", "DATE", "", false, [](const Row& r) { return dtosFromJulian(r.julian); }},
      {"", "NAMEDESC", "UPPER(NAME)", "", true, [](const Row& r) { return upperAscii(r.name); }},
      {"", "RICH", "STR(ID,10)", "AMOUNT > 5000", false, str10, [](const Row& r) { return r.amount > 5000; }},
  };
}

// Creates the table with its memo, NTX files and CDX tags in folder dir.
inline void createCustomerTable(const std::string& dir, const std::vector<OrderDefinition>& orders) {
  const std::string path = dir + "/cust.dbf";
  Table::create(path, customerFields());
  OpenOptions o;
  o.shared = false;
  auto t = Table::open(path, o);
  for (const OrderDefinition& s : orders) {
    if (s.ntxFile.empty())
      t->createTag(s.tag, s.keyExpression, s.forExpression, false, s.descending);
    else
      t->createIndex(dir + "/" + s.ntxFile, s.keyExpression, s.forExpression);
  }
}

// Opens the table with its NTX files attached after the structural CDX's tags.
inline std::unique_ptr<Table> openCustomerTable(const std::string& dir, const std::vector<OrderDefinition>& orders,
                                                bool shared) {
  OpenOptions o;
  o.shared = shared;
  auto t = Table::open(dir + "/cust.dbf", o);
  for (const OrderDefinition& s : orders) {
    if (!s.ntxFile.empty()) t->addIndex(dir + "/" + s.ntxFile);
  }
  return t;
}

// The order number of an order in a table opened by openCustomerTable.
inline int orderOf(Table& t, const OrderDefinition& s) {
  const std::string name = s.ntxFile.empty() ? s.tag : upperAscii(s.ntxFile.substr(0, s.ntxFile.size() - 4));
  for (int n = 1; n <= static_cast<int>(t.orderCount()); ++n) {
    if (t.orderName(n) == name) return n;
  }
  ADD_FAILURE() << "no order " << name;
  return 0;
}

// Every record reads back as the model has it.
inline void expectRecordsMatch(Table& t, const std::vector<Row>& model) {
  ASSERT_EQ(t.lastRec(), model.size());
  t.setHideDeleted(false);
  t.setOrder(0);
  size_t n = 0;
  for (t.goTop(); !t.eof(); t.skip(), ++n) {
    ASSERT_LT(n, model.size());
    const Row& r = model[n];
    ASSERT_EQ(t.recno(), n + 1);
    ASSERT_EQ(static_cast<int64_t>(t.getNumber("ID")), r.id) << "record " << n + 1;
    ASSERT_EQ(t.getString("NAME"), r.name) << "record " << n + 1;
    ASSERT_EQ(t.getString("CITY"), r.city) << "record " << n + 1;
    ASSERT_EQ(fixed(t.getNumber("AMOUNT"), 12, 2), fixed(r.amount, 12, 2)) << "record " << n + 1;
    ASSERT_EQ(t.getDate("DATE"), r.julian) << "record " << n + 1;
    ASSERT_EQ(t.getString("NOTE"), r.note) << "record " << n + 1;
    ASSERT_EQ(t.deleted(), r.deleted) << "record " << n + 1;
  }
  EXPECT_EQ(n, model.size());
}

// Walking the order visits each record that belongs to it exactly once, in key order (ties by record
// number), and nothing else.
inline void expectOrderMatches(Table& t, const OrderDefinition& order, const std::vector<Row>& model) {
  SCOPED_TRACE("order " + order.keyExpression + (order.forExpression.empty() ? "" : " FOR " + order.forExpression));
  t.setHideDeleted(false);
  t.setOrder(orderOf(t, order));
  std::vector<char> seen(model.size() + 1, 0);
  size_t visited = 0;
  uint32_t prev = 0;
  std::string prevKey;
  for (t.goTop(); !t.eof(); t.skip()) {
    const uint32_t rec = t.recno();
    ASSERT_GE(rec, 1u);
    ASSERT_LE(rec, model.size());
    ASSERT_FALSE(seen[rec]) << "record " << rec << " twice";
    seen[rec] = 1;
    ++visited;
    const Row& r = model[rec - 1];
    ASSERT_TRUE(!order.includes || order.includes(r)) << "record " << rec << " fails the FOR condition";
    const std::string key = order.key(r);
    if (prev != 0) {
      const bool inOrder = order.descending ? (prevKey > key || (prevKey == key && prev > rec))
                                            : (prevKey < key || (prevKey == key && prev < rec));
      ASSERT_TRUE(inOrder) << "record " << rec << " after record " << prev;
    }
    prev = rec;
    prevKey = key;
  }
  size_t expected = 0;
  for (size_t i = 0; i < model.size(); ++i) {
    if (!order.includes || order.includes(model[i])) {
      ++expected;
      EXPECT_TRUE(seen[i + 1]) << "record " << i + 1 << " missing";
      if (!seen[i + 1]) break;
    }
  }
  EXPECT_EQ(visited, expected);
}

inline void expectTableMatches(Table& t, const std::vector<OrderDefinition>& orders, const std::vector<Row>& model) {
  expectRecordsMatch(t, model);
  for (const OrderDefinition& s : orders) expectOrderMatches(t, s, model);
}

}  // namespace platform::dbf::testing
