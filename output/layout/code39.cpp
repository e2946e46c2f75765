/*
 * Turns text into Code 39 bar positions in narrow-module units: each character is case-folded and
 * looked up in a pattern table of 44 entries, and its nine elements are laid out left to right,
 * with bars at even places and spaces at odd ones. Characters not in the table are skipped and
 * leave no gap. code39Width builds the same bar list and reads the right edge of its last bar.
 */
#include "output/layout/code39.h"

#include <array>
#include <cstring>

#include "base/ascii.h"

namespace output::layout {
namespace {

struct Pattern {
  char character;
  const char* elements;  // bar, space, bar, ... : '1' wide, '0' narrow
};

constexpr std::array<Pattern, 44> kPatterns = {{
    {'0', "000110100"}, {'1', "100100001"}, {'2', "001100001"}, {'3', "101100000"}, {'4', "000110001"},
    {'5', "100110000"}, {'6', "001110000"}, {'7', "000100101"}, {'8', "100100100"}, {'9', "001100100"},
    {'A', "100001001"}, {'B', "001001001"}, {'C', "101001000"}, {'D', "000011001"}, {'E', "100011000"},
    {'F', "001011000"}, {'G', "000001101"}, {'H', "100001100"}, {'I', "001001100"}, {'J', "000011100"},
    {'K', "100000011"}, {'L', "001000011"}, {'M', "101000010"}, {'N', "000010011"}, {'O', "100010010"},
    {'P', "001010010"}, {'Q', "000000111"}, {'R', "100000110"}, {'S', "001000110"}, {'T', "000010110"},
    {'U', "110000001"}, {'V', "011000001"}, {'W', "111000000"}, {'X', "010010001"}, {'Y', "110010000"},
    {'Z', "011010000"}, {'-', "010000101"}, {'.', "110000100"}, {' ', "011000100"}, {'$', "010101000"},
    {'/', "010100010"}, {'+', "010001010"}, {'%', "000101010"}, {'*', "010010100"},
}};

const char* patternOf(char c) {
  const char upper = base::upperAscii(c);
  for (const Pattern& p : kPatterns) {
    if (p.character == upper) return p.elements;
  }
  return nullptr;
}

}  // namespace

std::vector<Code39Bar> code39Bars(std::string_view text, double wideRatio) {
  std::vector<Code39Bar> bars;
  double at = 0;
  bool first = true;
  for (char c : text) {
    const char* elements = patternOf(c);
    if (elements == nullptr) continue;
    // The one-module gap goes only before a character that follows one already drawn, so a skipped
    // character adds no space.
    if (!first) at += 1;  // the gap between two characters
    first = false;
    for (int i = 0; i < 9; ++i) {
      const double width = elements[i] == '1' ? wideRatio : 1;
      // Only even elements are bars and are recorded; odd elements are spaces and only move the
      // position.
      if (i % 2 == 0) bars.push_back({at, width});
      at += width;
    }
  }
  return bars;
}

double code39Width(std::string_view text, double wideRatio) {
  const std::vector<Code39Bar> bars = code39Bars(text, wideRatio);
  // Text with no codable character has no bars and width 0.
  return bars.empty() ? 0 : bars.back().start + bars.back().width;
}

}  // namespace output::layout
