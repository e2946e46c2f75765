/*
 * Tests the expression engine from source text to result. Record is a fixed customer record that
 * serves fields by name and reports a deletion flag and record number 42. run() compiles and
 * evaluates a source, then prints the Value as type letter, content, width and decimals, or prints
 * the DbfError code and message. Table-driven tests cover the supported operators and functions,
 * STR() widths and rounding, and the error code for each refused input. A pseudo-random test
 * throws token soup and very deep nesting at the compiler and accepts only a value or a DbfError.
 */
#include "platform/dbf/expr.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "platform/dbf/error.h"
#include "platform/dbf/julian.h"

namespace platform::dbf {
namespace {

// One record of a customer table, as the table engine hands it to a key expression.
class Record : public RecordContext {
 public:
  Record() {
    // The byte 0x81 lies above ASCII, so the tests can check unsigned comparison and that UPPER
    // leaves non-ASCII bytes unchanged.
    fields_["NAME"] = Value::character("M\x81ller, Hans        ");  // C20, CP850 u-umlaut
    fields_["CITY"] = Value::character("Hamburg   ");               // C10
    fields_["ID"] = Value::numeric(4711, 7, 0);                     // N7
    fields_["AMOUNT"] = Value::numeric(1234.565, 12, 2);            // N12.2
    fields_["NEG"] = Value::numeric(-5.5, 8, 2);                    // N8.2
    // The field's value has six digits, more than its width of 5, so STR() of it must overflow
    // into asterisks.
    fields_["BIG"] = Value::numeric(123456, 5, 0);                  // N5 holding too much
    fields_["DATE"] = Value::date(julianFromYmd(2026, 3, 5));
    // Julian day 0 is the empty date, used to check blank DTOS/DTOC output and EMPTY().
    fields_["NODATE"] = Value::date(0);
    fields_["FLAG"] = Value::boolean(true);
    fields_["BLANK"] = Value::character("        ");
    fields_["CODE"] = Value::character("00042");
  }
  std::optional<Value> field(std::string_view upperName) const override {
    // Names arrive already upper-cased: lower-case sources such as "name" still find the NAME key.
    auto it = fields_.find(std::string(upperName));
    if (it == fields_.end()) return std::nullopt;
    return it->second;
  }
  bool deleted() const override { return deleted_; }
  // A fixed number lets tests predict RECNO() and STR(RECNO(), 5).
  uint32_t recno() const override { return 42; }
  void setDeleted(bool d) { deleted_ = d; }

 private:
  std::map<std::string, Value> fields_;
  bool deleted_ = false;
};

// C"text", N<number>/<width>.<decimals>, D<yyyymmdd>, L.T. or L.F.
std::string show(const Value& v) {
  char buf[64];
  switch (v.type) {
    case Value::Type::kCharacter: return "C\"" + v.text + "\"";
    case Value::Type::kNumeric:
      // %.10g prints enough digits to tell 1234.57 from 1234.565 while keeping whole numbers free
      // of a fraction; literals and arithmetic results show width 0.
      std::snprintf(buf, sizeof buf, "N%.10g/%d.%d", v.number, v.width, v.decimals);
      return buf;
    case Value::Type::kDate: return "D" + dtosFromJulian(v.julian);
    case Value::Type::kLogical: return v.logical ? "L.T." : "L.F.";
  }
  return "?";
}

std::string run(std::string_view source, const Record& record = Record()) {
  try {
    // The default Record is a temporary, which lives until the full expression ends, so evaluate
    // may read it.
    return show(Expression::compile(source).evaluate(record));
  } catch (const DbfError& e) {
    // Errors become text too, so one string comparison covers both outcomes.
    return "error " + std::to_string(e.genCode()) + ": " + e.what();
  }
}

struct Case {
  const char* source;
  const char* expected;
};

TEST(Expression, EvaluatesTheKeyAndFilterSubset) {
  // Each expected string is in show() form. Examples: "12.50" is a literal with width 0 and 2
  // decimals. "CITY - CODE" moves the left side's trailing blanks to the end. "5 / 0" yields 0.
  // With '=', the left text only needs to start with the right one.
  const Case cases[] = {
      // fields, alias prefixes, case of names
      {"NAME", "C\"M\x81ller, Hans        \""},
      {"name", "C\"M\x81ller, Hans        \""},
      {"cust->CITY", "C\"Hamburg   \""},
      {"Cust -> CITY", "C\"Hamburg   \""},
      {"cust.CITY", "C\"Hamburg   \""},
      {"ID", "N4711/7.0"},
      // literals
      {"\"a'b\"", "C\"a'b\""},
      {"'a\"b'", "C\"a\"b\""},
      {"[x\"y']", "C\"x\"y'\""},
      {"12.50", "N12.5/0.2"},
      {".5", "N0.5/0.1"},
      {".t.", "L.T."},
      {".F.", "L.F."},
      {".y.", "L.T."},
      {"{^2026-02-28}", "D20260228"},
      {"{}", "D        "},
      // concatenation and the blank-moving minus
      {"CITY + CODE", "C\"Hamburg   00042\""},
      {"CITY - CODE", "C\"Hamburg00042   \""},
      {"BLANK - 'x'", "C\"x        \""},
      {"UPPER(CITY) + STR(ID)", "C\"HAMBURG      4711\""},
      // arithmetic and precedence
      {"1 + 2 * 3", "N7/0.0"},
      {"(1 + 2) * 3", "N9/0.0"},
      {"-2 ^ 2", "N4/0.0"},
      {"2 ** 3 ** 2", "N64/0.0"},
      {"7 % 3", "N1/0.0"},
      {"-7 % 3", "N-1/0.0"},
      {"7 / 2", "N3.5/0.2"},
      {"6 / 2", "N3/0.0"},
      {"5 / 0", "N0/0.0"},
      {"AMOUNT * 2", "N2469.13/0.2"},
      {"-NEG", "N5.5/8.2"},
      // dates
      {"DATE + 30", "D20260404"},
      {"30 + DATE", "D20260404"},
      {"DATE - 5", "D20260228"},
      {"DATE - {^2026-01-01}", "N63/0.0"},
      {"NODATE + 1", "D        "},
      {"DTOS(DATE)", "C\"20260305\""},
      {"DTOS(NODATE)", "C\"        \""},
      {"DTOC(DATE)", "C\"03/05/26\""},
      {"DTOC(NODATE)", "C\"  /  /  \""},
      {"CTOD('12/31/2026')", "D20261231"},
      {"CTOD('02/29/25')", "D        "},
      {"CTOD('01/02/03')", "D19030102"},
      {"CTOD('  /  /  ')", "D        "},
      {"STOD('20240229')", "D20240229"},
      {"STOD('')", "D        "},
      {"YEAR(DATE)", "N2026/5.0"},
      {"MONTH(DATE)", "N3/3.0"},
      {"DAY(DATE)", "N5/3.0"},
      {"YEAR(NODATE)", "N0/5.0"},
      // string comparisons: '=' up to the right operand's length, '==' exact, bytes unsigned
      {"CITY = 'Ham'", "L.T."},
      {"'Ham' = CITY", "L.F."},
      {"CITY = ''", "L.T."},
      {"'' = CITY", "L.F."},
      {"CITY == 'Hamburg'", "L.F."},
      {"CITY == 'Hamburg   '", "L.T."},
      {"CITY != 'Ham'", "L.F."},
      {"CITY <> 'Hb'", "L.T."},
      {"CITY # 'Hb'", "L.T."},
      {"'abc' < 'abd'", "L.T."},
      {"'abcd' < 'abc'", "L.F."},
      {"'abcd' >= 'abc'", "L.T."},
      {"'abc' < 'abcd'", "L.T."},
      {"'z' < SUBSTR(NAME, 2, 1)", "L.T."},  // 0x81 sorts above ASCII
      {"'burg' $ CITY", "L.T."},
      {"'' $ CITY", "L.F."},
      {"'x' $ CITY", "L.F."},
      {"ID > 4000 .AND. ID <= 4711", "L.T."},
      {"DATE > {^2026-03-04}", "L.T."},
      {"NODATE < DATE", "L.T."},
      {".F. < .T.", "L.T."},
      // logic: .NOT. binds looser than comparisons; short circuits skip unknown fields
      {".NOT. ID = 1", "L.T."},
      {"!FLAG", "L.F."},
      {"!(ID = 4711)", "L.F."},
      {".NOT. .F. .AND. .F.", "L.F."},
      {".T. .OR. .F. .AND. .F.", "L.T."},
      {"FLAG.OR.NOSUCH", "L.T."},
      {"!FLAG .AND. NOSUCH", "L.F."},
      {"IIF(FLAG, 'y', NOSUCH)", "C\"y\""},
      {"IF(ID > 5000, 'big', 'small')", "C\"small\""},
      // text functions
      {"UPPER(NAME)", "C\"M\x81LLER, HANS        \""},
      {"LOWER(CITY)", "C\"hamburg   \""},
      {"SUBSTR(CITY, 3)", "C\"mburg   \""},
      {"SUBSTR(CITY, 3, 2)", "C\"mb\""},
      {"SUBSTR(CITY, 0, 2)", "C\"Ha\""},
      {"SUBSTR(CITY, -3, 2)", "C\"  \""},
      {"SUBSTR(CITY, 11)", "C\"\""},
      {"SUBSTR(CITY, 2, -1)", "C\"\""},
      {"SUBSTR(CITY, 9, 5)", "C\"  \""},
      {"LEFT(CITY, 3)", "C\"Ham\""},
      {"LEFT(CITY, 0)", "C\"\""},
      {"LEFT(CITY, 99)", "C\"Hamburg   \""},
      {"RIGHT(CODE, 2)", "C\"42\""},
      {"RIGHT(CODE, 9)", "C\"00042\""},
      {"TRIM(CITY) + '|'", "C\"Hamburg|\""},
      {"RTRIM(BLANK)", "C\"\""},
      {"LTRIM('  x ')", "C\"x \""},
      {"ALLTRIM('  x  ')", "C\"x\""},
      {"PADR('ab', 4)", "C\"ab  \""},
      {"PADL('ab', 4, '*')", "C\"**ab\""},
      {"PADC('ab', 5, '-')", "C\"-ab--\""},
      {"PADR(CITY, 3)", "C\"Ham\""},
      {"PADL(CITY, 3)", "C\"Ham\""},
      {"PADL(ID, 9)", "C\"     4711\""},
      {"PADR(DATE, 9)", "C\"03/05/26 \""},
      {"REPLICATE('ab', 3)", "C\"ababab\""},
      {"REPLICATE('ab', -1)", "C\"\""},
      {"SPACE(3)", "C\"   \""},
      {"LEN(NAME)", "N20/0.0"},
      {"EMPTY(BLANK)", "L.T."},
      {"EMPTY(CITY)", "L.F."},
      {"EMPTY(NODATE)", "L.T."},
      {"EMPTY(0)", "L.T."},
      {"EMPTY(.F.)", "L.T."},
      {"CHR(65) + CHR(321)", "C\"AA\""},
      {"ASC('a')", "N97/0.0"},
      {"ASC('')", "N0/0.0"},
      {"AT('bu', CITY)", "N4/0.0"},
      {"AT('x', CITY)", "N0/0.0"},
      {"DESCEND('AB')", "C\"\xBF\xBE\""},
      {"DESCEND(ID)", "N-4711/7.0"},
      // numbers
      {"VAL('  12.50xyz')", "N12.5/10.2"},
      {"VAL('-3')", "N-3/3.0"},
      {"VAL('')", "N0/3.0"},
      {"VAL(CODE)", "N42/5.0"},
      {"INT(AMOUNT)", "N1234/9.0"},
      {"INT(NEG)", "N-5/5.0"},
      {"ROUND(AMOUNT, 2)", "N1234.57/0.2"},
      {"ROUND(1.005, 2)", "N1.01/0.2"},
      {"ROUND(-2.5, 0)", "N-3/0.0"},
      {"ROUND(1250, -2)", "N1300/0.0"},
      {"ABS(NEG)", "N5.5/8.2"},
      {"MAX(3, ID)", "N4711/7.0"},
      {"MIN(DATE, {^2026-01-01})", "D20260101"},
      {"RECNO()", "N42/7.0"},
      {"DELETED()", "L.F."},
      // four-letter abbreviations of function names
      {"UPPE(CITY)", "C\"HAMBURG   \""},
      {"SUBS(CITY, 2, 3)", "C\"amb\""},
      {"ALLT(' a ')", "C\"a\""},
      {"REPL('-', 2)", "C\"--\""},
      {"dele()", "L.F."},
      {"strz(ID, 9)", "C\"000004711\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    // SCOPED_TRACE puts the failing source into the message, since every row shares one assertion.
    EXPECT_EQ(run(c.source), c.expected);
  }
}

TEST(Expression, StrFollowsWidthsRoundingAndOverflow) {
  // Only the text is compared here, because STR() always yields a character value. Rounding is
  // half away from zero on the printed digits, so 1.005 and 2.675 round up, and -0.001 prints
  // without a minus.
  const Case cases[] = {
      {"STR(ID)", "   4711"},           // field width
      {"STR(AMOUNT)", "     1234.57"},  // N12.2, half away from zero
      {"STR(NEG)", "   -5.50"},
      {"STR(BIG)", "*****"},  // too wide for its own field
      {"STR(ID, 10)", "      4711"},
      {"STR(ID, 3)", "***"},
      {"STR(AMOUNT, 10, 1)", "    1234.6"},
      {"STR(AMOUNT, 7)", "   1235"},
      {"STR(AMOUNT, 4, 0)", "1235"},
      {"STR(AMOUNT, 4, 2)", "****"},
      {"STR(2.5, 3, 2)", "2.5"},
      {"STR(-0.001, 5, 2)", " 0.00"},  // no minus on a value that rounds to zero
      {"STR(-2.5, 2)", "-3"},
      {"STR(-12.5, 2)", "**"},
      {"STR(0.125, 6, 2)", "  0.13"},
      {"STR(2.675, 6, 2)", "  2.68"},
      {"STR(1.005, 6, 2)", "  1.01"},
      {"STR(999.995, 6, 2)", "******"},
      {"STR(999.995, 7, 2)", "1000.00"},
      {"STR(123)", "       123"},  // an expression: ten places
      {"STR(1.5)", "         1.5"},
      {"STR(ID + 1)", "      4712"},
      {"STR(RECNO())", "     42"},
      {"STR(YEAR(DATE))", " 2026"},
      {"STR(MONTH(DATE))", "  3"},
      {"STR(VAL('42'))", " 42"},
      {"STR(VAL(CODE))", "   42"},
      {"STR(ID, 0)", ""},
      {"STRZERO(ID, 6)", "004711"},
      {"STRZERO(-5, 4)", "-005"},
      {"STRZERO(NEG, 6, 1)", "-005.5"},
      {"STR(1000000000000001, 17)", " 1000000000000001"},
      {"STR(12345678901234.125, 20, 2)", "   12345678901234.13"},  // digits beyond the 15th kept
      {"STR(-1234567890123.445, 18, 2)", " -1234567890123.45"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const Value v = Expression::compile(c.source).evaluate(Record());
    ASSERT_EQ(v.type, Value::Type::kCharacter);
    // ASSERT_EQ stops the loop at a non-character value, so reading v.text below is never done on
    // the wrong type.
    EXPECT_EQ(v.text, c.expected);
  }
}

TEST(Expression, FunctionResultsSeeTheRecordState) {
  Record record;
  // The deletion flag is read through RecordContext at evaluation time, so the same compiled form
  // would follow a record whose state changes.
  record.setDeleted(true);
  EXPECT_EQ(run("DELETED()", record), "L.T.");
  EXPECT_EQ(run("IIF(DELETED(), 'D', 'A') + STR(RECNO(), 5)", record), "C\"D   42\"");
}

TEST(Expression, RefusesWhatItCannotEvaluateWithTheRightCode) {
  struct Bad {
    const char* source;
    int code;
  };
  // Syntax errors and unknown functions are caught by compile. Unknown fields and wrong argument
  // types only show up in evaluate against the record.
  const Bad cases[] = {
      // not in the subset at all
      {"", kEgSyntax},
      {"UPPER(NAME", kEgSyntax},
      {"UPPER(NAME))", kEgSyntax},
      {"NAME +", kEgSyntax},
      {"'open", kEgSyntax},
      {"[open", kEgSyntax},
      {"{^2026-13-01}", kEgSyntax},
      {"{2026-01-01}", kEgSyntax},
      {"{^2026-01-01", kEgSyntax},
      {"12abc", kEgSyntax},
      {"&macro", kEgSyntax},
      {"a->", kEgSyntax},
      {"NAME CITY", kEgSyntax},
      {"SUBSTR(NAME)", kEgSyntax},
      {"STR(1, 2, 3, 4)", kEgSyntax},
      {"IIF(.T., 1)", kEgSyntax},
      {"DELETED(1)", kEgSyntax},
      {"NOSUCHFN(NAME)", kEgNoFunc},
      {"UPP(NAME)", kEgNoFunc},     // shorter than four letters
      {"UPPERX(NAME)", kEgNoFunc},  // longer than the name
      {"DATE()", kEgNoFunc},        // today would change the keys every day
      {"TIME()", kEgNoFunc},
      // compiles, fails on the record
      {"NOSUCH", kEgNoVar},
      {"UPPER(NOSUCH)", kEgNoVar},
      {"NAME + ID", kEgArg},
      {"ID + NAME", kEgArg},
      {"DATE + DATE", kEgArg},
      {"ID - DATE", kEgArg},
      {"NAME * 2", kEgArg},
      {"-NAME", kEgArg},
      {"NAME = ID", kEgArg},
      {"DATE = '20260305'", kEgArg},
      {"ID $ NAME", kEgArg},
      {".NOT. ID", kEgArg},
      {"ID .AND. .T.", kEgArg},
      {"!FLAG .OR. ID", kEgArg},
      {"IIF(ID, 1, 2)", kEgArg},
      {"UPPER(ID)", kEgArg},
      {"STR(NAME)", kEgArg},
      {"STR(ID, '5')", kEgArg},
      {"STR(ID, 300)", kEgArg},
      {"DTOS(NAME)", kEgArg},
      {"SUBSTR(ID, 1)", kEgArg},
      {"LEN(ID)", kEgArg},
      {"YEAR(ID)", kEgArg},
      {"MAX(ID, DATE)", kEgArg},
      {"PADR(FLAG, 3)", kEgArg},
      {"SPACE(100000)", kEgArg},
      {"REPLICATE('ab', 40000)", kEgArg},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.source);
    try {
      // Both calls sit in one try block, so an error from either stage is accepted, provided the
      // code matches.
      const Expression e = Expression::compile(c.source);
      e.evaluate(Record());
      // Reached only when neither compile nor evaluate threw.
      ADD_FAILURE() << "no error";
    } catch (const DbfError& e) {
      EXPECT_EQ(e.genCode(), c.code) << e.what();
    }
  }
}

// Expressions come from index headers that may be damaged: any text gives a value or a DbfError.
TEST(Expression, ArbitraryTextNeverCrashes) {
  const char* pieces[] = {"NAME", "ID",    "DATE",       "FLAG",   "(",     ")",      ",",    "+",
                          "-",    "*",     "/",          "%",      "^",     "=",      "==",   "<>",
                          "$",    ".AND.", ".OR.",       "!",      "'a'",   "[",      "]",    "{^",
                          "}",    "1",     ".5",         "->",     ".",     "UPPER(", "STR(", "SUBSTR(",
                          "IIF(", "PADL(", "REPLICATE(", "SPACE(", "CTOD(", "VAL(",   "\x01", " "};
  const size_t n = sizeof pieces / sizeof pieces[0];
  // A fixed seed gives the same 20000 sources on every run, so a failure can be reproduced.
  uint32_t seed = 12345;
  const Record record;
  for (int i = 0; i < 20000; ++i) {
    std::string source;
    // The length uses the seed before this source's first update: 1 to 12 pieces.
    const int len = 1 + static_cast<int>(seed % 12);
    for (int k = 0; k < len; ++k) {
      seed = seed * 1103515245u + 12345u;
      // The upper bits of the linear congruential step are used, since its low bits repeat with
      // short periods.
      source += pieces[(seed >> 16) % n];
    }
    try {
      Expression::compile(source).evaluate(record);
    } catch (const DbfError&) {}
  }
  // Nesting 100000 or 50000 levels deep must be refused with a syntax error rather than accepted,
  // which keeps recursion bounded on damaged headers.
  for (const std::string& deep : {std::string(100000, '('), std::string(100000, '!') + ".T.",
                                  std::string(100000, '-') + "1", "UPPER(" + std::string(50000, '(')}) {
    try {
      Expression::compile(deep);
      ADD_FAILURE() << "deep nesting accepted";
    } catch (const DbfError& e) {
      EXPECT_EQ(e.genCode(), kEgSyntax);
    }
  }
  // Numbers beyond a double's range become infinite, and their difference not a number.
  const std::string huge(400, '9');
  // 400 nines exceed a double's range: STR of the infinite value and of the NaN difference both
  // overflow to asterisks.
  EXPECT_EQ(run("STR(" + huge + ", 5)"), "C\"*****\"");
  EXPECT_EQ(run("STR(" + huge + " - " + huge + ", 5)"), "C\"*****\"");
  // count() turns the NaN width into 0, and a huge LEFT count is clamped to 65536, which keeps the
  // whole text.
  EXPECT_EQ(run("SPACE(" + huge + " - " + huge + ")"), "C\"\"");
  EXPECT_EQ(run("LEFT('abc', " + huge + ")"), "C\"abc\"");
  // A date pushed out of range produces the blank DTOS form instead of digits.
  EXPECT_EQ(run("DTOS({^2026-01-01} + " + huge + ")"), "C\"        \"");
  // Nesting that real keys use stays well inside the bound.
  std::string nested = "CITY";
  // Forty nested UPPER calls stay inside the nesting bound the deep cases above exceed.
  for (int i = 0; i < 40; ++i) nested = "UPPER(" + nested + ")";
  EXPECT_EQ(run(nested), "C\"HAMBURG   \"");
}

TEST(Expression, CompiledExpressionIsReusableAndMovable) {
  Expression e = Expression::compile("UPPER(cust->CITY) + STR(ID, 8)");
  // source() returns the text exactly as given, with spacing and the alias prefix intact.
  EXPECT_EQ(e.source(), "UPPER(cust->CITY) + STR(ID, 8)");
  Expression moved = std::move(e);
  const Record record;
  const Value first = moved.evaluate(record);
  // Evaluating the moved expression twice must give the same text; evaluation leaves no state
  // behind.
  EXPECT_EQ(moved.evaluate(record).text, first.text);
  EXPECT_EQ(first.text, "HAMBURG       4711");
}

}  // namespace
}  // namespace platform::dbf
