/*
 * Table-driven checks of count, n-th token and position with the default delimiters (embedded NUL,
 * the codes 138 and 141, the end-of-file character), and of NUMAT's overlap rule.
 */
#include "base/tokens.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(Tokens, CountTokenAndPosition) {
  struct Case {
    std::string text;
    long count;
    long n;
    TokenResult token;
    long at;
  };
  const Case cases[] = {
      {"", 0, 1, 0L, 0},
      {" \t\r\n", 0, 1, 0L, 0},
      {"a b", 2, 3, 2L, 2},  // beyond the last token: the count
      {"  eins  zwei\r\ndrei", 3, 2, std::string("zwei"), 9},
      {std::string("x\0y", 3), 2, 2, std::string("y"), 3},
      {"a\x8a"
       "b\x8d"
       "c\x1a"
       "d",
       4, 4, std::string("d"), 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.count, NUMTOKEN(c.text));
    // Where n exceeds the count, TOKEN answers the count as a long, not an empty string.
    EXPECT_EQ(c.token, TOKEN(c.text, kDefaultDelimiters, c.n));
    EXPECT_EQ(c.at, ATTOKEN(c.text, kDefaultDelimiters, c.n));
  }
  // Adjacent delimiters form one gap, so ";;" yields no empty token.
  EXPECT_EQ(3, NUMTOKEN("a;b;;c", ";"));
  EXPECT_EQ(TokenResult(std::string("b")), TOKEN("a;b;;c", ";", 2));
}

TEST(Tokens, CountsOverlappingOccurrences) {
  EXPECT_EQ(2, NUMAT("aa", "aaa"));
  EXPECT_EQ(0, NUMAT("", "abc"));
  EXPECT_EQ(1, NUMAT("#pagenumber#", "x #pagenumber# y"));
}

}  // namespace
}  // namespace base
