// Code 39 bar codes, drawn as bars (there is no Code 39 font to rely on): each character is five bars
// and four spaces, three of the nine elements wide, with a narrow gap between characters.
#pragma once

#include <string_view>
#include <vector>

namespace output::layout {

// One bar: its left edge and width, in narrow modules from the start of the code.
struct Code39Bar {
  double start = 0;
  double width = 0;
};

// Wide elements are this many narrow modules (2 to 3 is the usual range; 3 reads most safely).
inline constexpr double kCode39WideRatio = 3.0;

// The bars of the text, character by character ('*' is the start and stop character and is drawn like
// any other); letters count as capitals, characters outside the code's 44 are left out.
std::vector<Code39Bar> code39Bars(std::string_view text, double wideRatio = kCode39WideRatio);

// The width of the drawn code in narrow modules (no gap after the last character).
double code39Width(std::string_view text, double wideRatio = kCode39WideRatio);

}  // namespace output::layout
