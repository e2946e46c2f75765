// Records of the ordering platform's tables from the platform's data files: each value goes in as the
// office table's field takes it, and a value that does not fit leaves the record as it was.
#pragma once

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/dbf/table.h"
#include "tool/office_table.h"

namespace tool::supply {

// Text cut to a character field's width or read as a number by a numeric one; a number written into a
// numeric field, or as its digits into a character one. A field the table lacks is left out.
using FieldInput = std::variant<std::string, double>;
using Fields = std::vector<std::pair<std::string, FieldInput>>;

// Appends a record holding the fields in one write and stands on it. False, with nothing written, when
// a number is too wide for its field (traced) or the append lock stays busy.
bool addRecord(const OfficeTable& table, const Fields& fields);

// Changes the current record under its lock. False, with nothing changed, when a number is too wide
// for its field (traced) or another program holds the record.
bool changeRecord(platform::dbf::Table& table, const Fields& fields);

}  // namespace tool::supply
