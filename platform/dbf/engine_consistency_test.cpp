// A large table with NTX files and CDX tags stays consistent through random appends, replaces,
// deletes and recalls: every record reads back as written, every order holds each record's key once
// and in order, and the files still read with an independent reader.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/dbf/dbf_test_util.h"
#include "platform/dbf/engine_test_model.h"

namespace platform::dbf::testing {
namespace {

constexpr int64_t kRecords = 100000;
constexpr int kRandomChanges = 10000;

// Dumps an index through Perl's XBase::Index: one "recno<TAB>key" line per entry, in index order.
std::vector<std::pair<uint32_t, std::string>> dumpWithPerl(const TempDir& dir, const std::string& file,
                                                           const std::string& tag, const std::string& type) {
  const std::string script = dir.file("dump.pl");
  std::ofstream(script) << "use strict; use XBase::Index;\n"
                           "my ($file, $tag, $type) = @ARGV;\n"
                           "my $i = $tag eq '' ? XBase::Index->new($file, 'type' => $type)\n"
                           "                   : XBase::Index->new($file, 'tag' => $tag, 'type' => $type);\n"
                           "die XBase::Index->errstr unless $i;\n"
                           "$i->prepare_select;\n"
                           "while (my ($k, $v) = $i->fetch) { print \"$v\\t$k\\n\"; }\n";
  std::string out;
  const int rc = run("perl " + quote(script) + " " + quote(file) + " " + quote(tag) + " " + quote(type), out);
  EXPECT_EQ(rc, 0) << out.substr(0, 500);
  std::vector<std::pair<uint32_t, std::string>> entries;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t end = out.find('\n', pos);
    if (end == std::string::npos) end = out.size();
    const std::string lineText = out.substr(pos, end - pos);
    const size_t tab = lineText.find('\t');
    if (tab != std::string::npos) entries.emplace_back(std::stoul(lineText.substr(0, tab)), lineText.substr(tab + 1));
    pos = end + 1;
  }
  return entries;
}

// The engine's walk of an order, as record numbers.
std::vector<uint32_t> walk(Table& t, int order) {
  t.setHideDeleted(false);
  t.setOrder(order);
  std::vector<uint32_t> recs;
  for (t.goTop(); !t.eof(); t.skip()) recs.push_back(t.recno());
  return recs;
}

TEST(EngineConsistency, LargeTableStaysConsistentThroughRandomChanges) {
  TempDir dir;
  const std::vector<OrderDefinition> orders = customerOrders();
  createCustomerTable(dir.path(), orders);
  RowMaker maker(4242);
  std::vector<Row> model;
  int64_t nextId = 1;

  {
    // Bulk load with every order kept up to date record by record.
    auto t = openCustomerTable(dir.path(), orders, false);
    for (int64_t i = 0; i < kRecords; ++i) {
      model.push_back(maker.make(nextId++));
      t->appendBlank();
      writeRow(*t, model.back());
    }
    t->commit();
  }

  {
    // Random changes in shared mode, each under its lock.
    auto t = openCustomerTable(dir.path(), orders, true);
    for (int i = 0; i < kRandomChanges; ++i) {
      const uint64_t pick = maker.next() % 100;
      if (pick < 20) {
        model.push_back(maker.make(nextId++));
        t->appendBlank();
        writeRow(*t, model.back());
        t->unlock();
        continue;
      }
      const uint32_t rec = static_cast<uint32_t>(maker.next() % model.size()) + 1;
      Row& r = model[rec - 1];
      t->gotoRecord(rec);
      ASSERT_TRUE(t->rlock());
      if (pick < 70) {
        // a new key in some orders, the same key in others
        Row changed = maker.make(maker.next() % 3 == 0 ? nextId++ : r.id);
        if (maker.next() % 2) changed.city = r.city;
        changed.deleted = r.deleted;
        r = changed;
        writeRow(*t, r);
      } else if (pick < 90) {
        t->deleteRecord();
        r.deleted = true;
      } else {
        t->recall();
        r.deleted = false;
      }
      t->unlock();
    }
    t->commit();
  }
  {
    auto t = openCustomerTable(dir.path(), orders, true);
    expectTableMatches(*t, orders, model);

    // Exact seeks find each sought identity.
    t->setOrder(orderOf(*t, orders[0]));
    for (int i = 0; i < 500; ++i) {
      const Row& r = model[maker.next() % model.size()];
      ASSERT_TRUE(t->seek(fixed(static_cast<double>(r.id), 10, 0))) << r.id;
      EXPECT_EQ(static_cast<int64_t>(t->getNumber("ID")), r.id);
    }
    EXPECT_FALSE(t->seek(fixed(static_cast<double>(nextId + 5), 10, 0)));
    EXPECT_TRUE(t->eof());

    // An independent reader sees the same entries in the same order.
    // One character and one numeric order of each format.
    for (const OrderDefinition& s : orders) {
      if (s.keyExpression != "STR(ID,10)" && s.keyExpression != "AMOUNT" && s.keyExpression != "ID" && s.tag != "CITY")
        continue;
      if (s.forExpression.size()) continue;
      SCOPED_TRACE("independent reader on " + s.keyExpression);
      const std::string file = s.ntxFile.empty() ? dir.file("cust.cdx") : dir.file(s.ntxFile);
      const bool numeric = s.keyExpression == "ID" || s.keyExpression == "AMOUNT";
      const char* type = numeric ? "N" : "C";
      const auto entries = dumpWithPerl(dir, file, s.tag, type);
      const std::vector<uint32_t> engine = walk(*t, orderOf(*t, s));
      ASSERT_EQ(entries.size(), engine.size());
      for (size_t i = 0; i < engine.size(); ++i) {
        ASSERT_EQ(entries[i].first, engine[i]) << "entry " << i;
        if (*type == 'C') {
          const std::string want = s.key(model[engine[i] - 1]);
          std::string got = entries[i].second;
          ASSERT_EQ(got.append(want.size() > got.size() ? want.size() - got.size() : 0, ' '), want) << "entry " << i;
        }
      }
    }
  }
  {
    // Reindex rebuilds the same orders from the records.
    auto t = openCustomerTable(dir.path(), orders, false);
    std::vector<std::vector<uint32_t>> before;
    for (const OrderDefinition& s : orders) before.push_back(walk(*t, orderOf(*t, s)));
    t->reindex();
    for (size_t k = 0; k < orders.size(); ++k) {
      EXPECT_EQ(walk(*t, orderOf(*t, orders[k])), before[k]) << orders[k].keyExpression;
    }
  }
}

}  // namespace
}  // namespace platform::dbf::testing
