// What we write, read back by Perl's XBase::Index: the same keys in the same order with the same
// record numbers, for NTX and CDX files built key by key and in bulk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "platform/dbf/index.h"
#include "platform/dbf/index_test_support.h"
#include "platform/dbf/julian.h"

namespace platform::dbf {
namespace {

using testing::perlEntries;
using testing::ScratchDir;

// Collects a tag's entries in its logical order by stepping from first() with next().
std::vector<KeyEntry> readAllEntries(IndexTag& t) {
  std::vector<KeyEntry> out;
  for (auto e = t.first(); e; e = t.next(*e)) out.push_back(*e);
  return out;
}

// Removes trailing blanks only. The CDX name keys are compared with the Perl reader's keys in this
// trimmed form.
std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The test inserts 6000 records with at most 900 distinct names, which makes long runs of equal
// keys ordered by record number. Every key also holds a byte above 127. The NTX keys are compared
// with Perl's in full, padding included.
TEST(IndexPerl, NtxCharacterKeysInsertedOneByOne) {
  ScratchDir dir;
  const std::string path = dir.file("cust.ntx");
  TagDefinition def;
  def.keyExpression = "UPPER(NAME)";
  def.keyType = Value::Type::kCharacter;
  def.keyLength = 15;
  auto f = IndexFile::createNtx(path, def, LockLayout{});
  IndexTag& t = f->tag(0);
  std::mt19937 rng(1);
  f->lockWrite();
  for (uint32_t r = 1; r <= 6000; ++r) {
    t.insert({t.encode(Value::character("N" + std::to_string(rng() % 900) + "\x84X")), r});
  }
  for (uint32_t r = 1; r <= 6000; r += 3) t.remove({t.encode(Value::character("gone")), r});  // absent: no-op
  f->unlock();
  const auto ours = readAllEntries(t);
  const auto perl = perlEntries(path, "C");
  ASSERT_EQ(perl.size(), ours.size());
  for (size_t i = 0; i < ours.size(); ++i) {
    ASSERT_EQ(perl[i].first, ours[i].key) << i;
    ASSERT_EQ(perl[i].second, ours[i].recno) << i;
  }
}

// The tree is built in bulk rather than key by key. The values are cents from -10000.00 to
// 10000.00. Perl's key text is parsed back to a number and checked two ways: against the value
// stored for its record, and for non-decreasing order.
TEST(IndexPerl, NtxNumericKeysWithNegativesSortAsNumbers) {
  ScratchDir dir;
  const std::string path = dir.file("amount.ntx");
  TagDefinition def;
  def.keyExpression = "AMOUNT";
  def.keyType = Value::Type::kNumeric;
  def.keyLength = 10;
  def.keyDecimals = 2;
  auto f = IndexFile::createNtx(path, def, LockLayout{});
  IndexTag& t = f->tag(0);
  std::mt19937 rng(2);
  std::vector<double> values;
  std::vector<KeyEntry> entries;
  for (uint32_t r = 1; r <= 5000; ++r) {
    const double v = (static_cast<int>(rng() % 2000001) - 1000000) / 100.0;
    values.push_back(v);
    entries.push_back({t.encode(Value::numeric(v, 10, 2)), r});
  }
  // Entries are sorted by key bytes and then by record number before build receives them.
  std::sort(entries.begin(), entries.end(),
            [](const KeyEntry& a, const KeyEntry& b) { return a.key != b.key ? a.key < b.key : a.recno < b.recno; });
  f->build(t, entries);
  const auto perl = perlEntries(path, "N");
  ASSERT_EQ(perl.size(), values.size());
  // The starting value lies below any value the test can produce.
  double previous = -1e300;
  for (const auto& [key, recno] : perl) {
    const double v = std::stod(key);
    EXPECT_NEAR(v, values[recno - 1], 0.001) << key;
    EXPECT_GE(v, previous);
    previous = v;
  }
}

// One CDX file holds three tags. NAME and PRICE are filled key by key under the write lock, and
// DUE is built in bulk. Each tag is then read back through Perl by its tag name.
TEST(IndexPerl, CdxTagsOfEachKeyType) {
  ScratchDir dir;
  const std::string path = dir.file("orders.cdx");
  auto f = IndexFile::createCdx(path, LockLayout{});
  auto define = [](const char* name, const char* expr, Value::Type type, int len) {
    TagDefinition d;
    d.name = name;
    d.keyExpression = expr;
    d.keyType = type;
    d.keyLength = len;
    return d;
  };
  IndexTag& name = f->addTag(define("NAME", "UPPER(NAME)", Value::Type::kCharacter, 20));
  IndexTag& price = f->addTag(define("PRICE", "PRICE", Value::Type::kNumeric, 8));
  IndexTag& due = f->addTag(define("DUE", "DUE", Value::Type::kDate, 8));
  std::mt19937 rng(3);
  std::vector<double> prices;
  std::vector<int32_t> dates;
  std::vector<KeyEntry> bulk;
  f->lockWrite();
  for (uint32_t r = 1; r <= 20000; ++r) {
    name.insert({name.encode(Value::character("C" + std::to_string(rng() % 5000))), r});
    // The prices are multiples of 1/8 between -12500 and 12500. These are exact in binary, so
    // Perl's values are compared with EXPECT_EQ rather than with a tolerance.
    prices.push_back((static_cast<int>(rng() % 200001) - 100000) / 8.0);
    price.insert({price.encode(Value::numeric(prices.back())), r});
    // Every seventh record has the empty date 0. The other dates use days 1 to 28, so every year
    // and month gives a valid date.
    dates.push_back(r % 7 == 0 ? 0
                               : julianFromYmd(1990 + static_cast<int>(rng() % 40), 1 + rng() % 12, 1 + rng() % 28));
    bulk.push_back({due.encode(Value::date(dates.back())), r});
  }
  std::sort(bulk.begin(), bulk.end(),
            [](const KeyEntry& a, const KeyEntry& b) { return a.key != b.key ? a.key < b.key : a.recno < b.recno; });
  f->build(due, bulk);
  f->unlock();

  const auto ours = readAllEntries(name);
  const auto perlNames = perlEntries(path, "C", "NAME");
  ASSERT_EQ(perlNames.size(), ours.size());
  for (size_t i = 0; i < ours.size(); ++i) {
    ASSERT_EQ(perlNames[i].first, rtrim(ours[i].key)) << i;
    ASSERT_EQ(perlNames[i].second, ours[i].recno) << i;
  }
  const auto perlPrices = perlEntries(path, "N", "PRICE");
  ASSERT_EQ(perlPrices.size(), prices.size());
  double previous = -1e300;
  for (const auto& [key, recno] : perlPrices) {
    const double v = std::stod(key);
    EXPECT_EQ(v, prices[recno - 1]);
    EXPECT_GE(v, previous);
    previous = v;
  }
  const auto perlDates = perlEntries(path, "N", "DUE");
  ASSERT_EQ(perlDates.size(), dates.size());
  // The starting value -1 sits below day 0, the day number of an empty date, so empty dates pass
  // the order check.
  int32_t previousDay = -1;
  for (const auto& [key, recno] : perlDates) {
    const int32_t day = static_cast<int32_t>(std::stol(key));
    EXPECT_EQ(day, dates[recno - 1]);
    EXPECT_GE(day, previousDay);
    previousDay = day;
  }
}

}  // namespace
}  // namespace platform::dbf
