#include "platform/regex/regex.h"

#include <gtest/gtest.h>

namespace platform::regex {
namespace {

TEST(RegexFacility, MatchGroupsAndSplits) {
  const Regex status("^HTTP/(.)\\.(.) ([0-9][0-9][0-9]) +(.*)$");
  const auto m = status.match("HTTP/1.0 404 Not Found");
  ASSERT_TRUE(m);
  EXPECT_EQ((*m)[1], "1");
  EXPECT_EQ((*m)[2], "0");
  EXPECT_EQ((*m)[3], "404");
  EXPECT_EQ((*m)[4], "Not Found");
  EXPECT_FALSE(status.match("HTTP/1.1 20 OK"));
  const Regex comma(",");
  EXPECT_EQ(comma.split("a,b,,c"), (std::vector<std::string>{"a", "b", "", "c"}));
  EXPECT_EQ(comma.split(""), (std::vector<std::string>{""}));
  const Regex colon(":");
  EXPECT_EQ(colon.split("Location: http://h:80/x", 2), (std::vector<std::string>{"Location", " http://h:80/x"}));
  // A pattern that does not compile answers "not ok", no match and one piece; it never throws.
  const Regex unclosed("(unclosed");
  EXPECT_FALSE(unclosed.ok());
  EXPECT_TRUE(status.ok());
  EXPECT_FALSE(unclosed.match("(unclosed"));
  EXPECT_EQ(unclosed.split("a(unclosedb"), (std::vector<std::string>{"a(unclosedb"}));
}

}  // namespace
}  // namespace platform::regex
