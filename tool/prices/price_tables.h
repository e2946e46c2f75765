// What the price-list functions share: the article tables by alias, field access that follows the
// office application's field types, and the number forms of keys and traces.
#pragma once

#include <string>
#include <string_view>

#include "common/date.h"
#include "platform/dbf/table.h"

namespace tool::prices {

// The open table of an alias, or nullptr when PREISLISTEN did not open it.
platform::dbf::Table* openTable(std::string_view alias);

// A field's number, also from a character field that holds one.
double numberOf(const platform::dbf::Table& t, std::string_view field);

// A number as STR(n, 7): right-aligned in seven characters, no decimals.
std::string str7(double n);
// A number as TRIM(STR(n)): without blanks, decimals only where it has them.
std::string plainNumber(double n);

// Stores a value in a field of whatever type the table gives it (a number in a character field as its
// text, a text in a numeric field as its value); a field the table lacks is left out.
void putText(platform::dbf::Table& t, std::string_view field, std::string_view text);
void putNumber(platform::dbf::Table& t, std::string_view field, double n);

// The Spicers and BUERORING texts: one text wrapped into two lines of 30 characters.
std::pair<std::string, std::string> twoLines(std::string_view text);

// <PATH>/ZIP/<name> as the tool names it.
std::string zipFile(std::string_view name);
common::Date today();

}  // namespace tool::prices
