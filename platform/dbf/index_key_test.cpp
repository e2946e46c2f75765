// Key bytes: what other xBase programs expect in the files, and byte order that follows value order.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "platform/dbf/cdx_file.h"
#include "platform/dbf/index.h"
#include "platform/dbf/index_test_support.h"
#include "platform/dbf/julian.h"
#include "platform/dbf/ntx_file.h"

namespace platform::dbf {
namespace {

struct NumberCase {
  double value;
  int width;
  int decimals;
  const char* key;
};

// Each case pins the exact NTX key text for one value, width and number of decimals. The two
// strNumber checks cover the blank-padded display form: a width of 0 still gives ten characters,
// with the digit at the right.
TEST(IndexKey, NtxNumbersAreClipperText) {
  const NumberCase cases[] = {
      {12.5, 8, 2, "00012.50"}, {-12.5, 8, 2, ",,,+*.',"},  // negatives: blanks and sign as zeros, digits d as 44 - d
      {0, 8, 2, "00000.00"},    {1.005, 8, 2, "00001.01"},  // rounded half up despite the binary value
      {2.5, 3, 0, "003"},       {-3, 4, 0, ",,,)"},        {123456, 5, 0, "*****"},  // does not fit
      {-999.9, 6, 1, ",###.#"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ntx::numberKey(c.value, c.width, c.decimals), c.key) << c.value;
  }
  EXPECT_EQ(ntx::strNumber(-12.5, 8, 2), "  -12.50");
  EXPECT_EQ(ntx::strNumber(7, 0, 0), "         7");
}

// Consecutive values of a sorted list must give keys in the same byte order, in both the NTX text
// form and the CDX binary form.
TEST(IndexKey, EncodedNumbersSortAsNumbers) {
  std::mt19937 rng(9);
  std::vector<double> values = {0, -0.0, 1, -1, 0.01, -0.01, 99999.99, -99999.99};
  // The values are whole cents from -100000.00 to 100000.00, so the widest one, "-100000.00", just
  // fills the ten-character NTX key.
  for (int i = 0; i < 2000; ++i) values.push_back((static_cast<int>(rng() % 20000001) - 10000000) / 100.0);
  std::sort(values.begin(), values.end());
  for (size_t i = 1; i < values.size(); ++i) {
    const double a = values[i - 1], b = values[i];
    const std::string na = ntx::numberKey(a, 10, 2), nb = ntx::numberKey(b, 10, 2);
    const std::string ca = cdx::encodeDouble(a), cb = cdx::encodeDouble(b);
    // This also covers 0 and -0.0, which compare equal as doubles. Both must therefore encode to
    // identical bytes in each format.
    if (a == b) {
      EXPECT_EQ(na, nb);
      EXPECT_EQ(ca, cb);
    } else {
      EXPECT_LT(na, nb) << a << " " << b;
      EXPECT_LT(ca, cb) << a << " " << b;
    }
  }
  // Order alone does not fix the encoding, so two exact byte images tie the CDX form down.
  EXPECT_EQ(cdx::encodeDouble(1.0), std::string("\xBF\xF0\0\0\0\0\0\0", 8));
  EXPECT_EQ(cdx::encodeDouble(-1.0), std::string("\x40\x0F\xFF\xFF\xFF\xFF\xFF\xFF", 8));
}

// Each row opens a one-tag NTX and a one-tag CDX with the same definition and compares what each
// tag's encode returns. Character keys are blank-padded or cut to the key length. NTX dates are
// YYYYMMDD text, or all blanks for day 0. CDX dates are the Julian day through encodeDouble.
TEST(IndexKey, TagEncodingPerType) {
  testing::ScratchDir dir;
  const int32_t leapDay = julianFromYmd(2024, 2, 29);
  TagDefinition def;
  def.keyExpression = "X";
  struct Row {
    Value::Type type;
    int length;
    Value value;
    std::string ntx;
    std::string cdx;
  };
  const Row rows[] = {
      {Value::Type::kCharacter, 6, Value::character("AB"), "AB    ", "AB    "},
      {Value::Type::kCharacter, 3, Value::character("ABCDEF"), "ABC", "ABC"},
      {Value::Type::kDate, 8, Value::date(leapDay), "20240229", cdx::encodeDouble(leapDay)},
      {Value::Type::kDate, 8, Value::date(0), "        ", cdx::encodeDouble(0)},
      {Value::Type::kLogical, 1, Value::boolean(true), "T", "T"},
      {Value::Type::kLogical, 1, Value::boolean(false), "F", "F"},
  };
  // n gives every row its own file names and tag name.
  int n = 0;
  for (const Row& r : rows) {
    def.keyType = r.type;
    def.keyLength = r.length;
    def.name = "T" + std::to_string(n);
    auto nf = IndexFile::createNtx(dir.file("k" + std::to_string(n) + ".ntx"), def, LockLayout{});
    EXPECT_EQ(nf->tag(0).encode(r.value), r.ntx) << n;
    auto cf = IndexFile::createCdx(dir.file("k" + std::to_string(n) + ".cdx"), LockLayout{});
    EXPECT_EQ(cf->addTag(def).encode(r.value), r.cdx) << n;
    ++n;
  }
  // A seek value of text is not padded, so that it finds keys beginning with it.
  def.keyType = Value::Type::kCharacter;
  // The key length is longer than the two-character seek value, so any padding would show as
  // trailing blanks.
  def.keyLength = 10;
  auto nf = IndexFile::createNtx(dir.file("s.ntx"), def, LockLayout{});
  EXPECT_EQ(nf->tag(0).encodeSeek(Value::character("AB")), "AB");
  auto cf = IndexFile::createCdx(dir.file("s.cdx"), LockLayout{});
  EXPECT_EQ(cf->addTag(def).encodeSeek(Value::character("AB")), "AB");
}

}  // namespace
}  // namespace platform::dbf
