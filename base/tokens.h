// Tokens and counts in a text, the xBase way (TOKEN, NUMTOKEN, ATTOKEN, NUMAT). Pure text functions.
#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace base {

// NUL, TAB, LF, CR, the end-of-file character 26, blank and the codes 138 and 141.
inline constexpr std::string_view kDefaultDelimiters{"\0\t\n\r\x1a \x8a\x8d", 8};

// The tokenizer: a token is a maximal run of non-delimiters. Mode 0 counts, 1 answers the n-th token,
// 2 its 1-based start. When the n-th token does not exist, the answer is the token count.
using TokenResult = std::variant<long, std::string>;
TokenResult ALLTOKEN(std::string_view text, std::string_view delimiters, long n, int mode = 0);
long NUMTOKEN(std::string_view text, std::string_view delimiters = kDefaultDelimiters);
TokenResult TOKEN(std::string_view text, std::string_view delimiters, long n);
long ATTOKEN(std::string_view text, std::string_view delimiters, long n);

// Occurrences of what in text, overlapping ones counted ("aa" twice in "aaa"); 0 for an empty what.
long NUMAT(std::string_view what, std::string_view text);

}  // namespace base
