// Small text, time, file and process helpers of the PDF writer. FILETOSTR is the one function of both
// programs that reads a whole file into a text.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace output::pdf {

// NUL, TAB, LF, CR, the end-of-file character 26, blank and the codes 138 and 141.
inline constexpr std::string_view kDefaultDelimiters{"\0\t\n\r\x1a \x8a\x8d", 8};

// The handle's current position.
long long FILEPOS(int fd);

// The character's code / 255 with two decimals, four characters wide ("0.00", "0.50", "1.00").
std::string CHR_RGB(char c);

// "hh:mm:ss" -> "hh:mmam" / "hh:mmpm" (hours above 12 counted from 1, blank-padded: " 1:05pm").
std::string TIMEASAMPM(std::string_view time);

// Size in bytes; 0 for a missing file.
long long FILESIZE(std::string_view file);

// The tokenizer: a token is a maximal run of non-delimiters. Mode 0 counts, 1 answers the n-th token,
// 2 its 1-based start. When the n-th token does not exist, the answer is the token count.
using TokenResult = std::variant<long, std::string>;
TokenResult ALLTOKEN(std::string_view text, std::string_view delimiters, long n, int mode = 0);
long NUMTOKEN(std::string_view text, std::string_view delimiters = kDefaultDelimiters);
TokenResult TOKEN(std::string_view text, std::string_view delimiters, long n);
long ATTOKEN(std::string_view text, std::string_view delimiters, long n);

// Occurrences of what in text, overlapping ones counted ("aa" twice in "aaa"); 0 for an empty what.
long NUMAT(std::string_view what, std::string_view text);

// Runs the program with its arguments (never through a shell) and waits for its end. True when it
// started and ended with exit code 0.
bool RUNEXTERNAL(const std::vector<std::string>& argv);

// The whole file as it is (NUL bytes too); empty when it is missing or cannot be read.
std::string FILETOSTR(std::string_view file);

}  // namespace output::pdf
