// Number and date texts as xBase writes them: STR() with half-away-from-zero rounding and '*' on
// overflow, VAL() with the width and decimals it reports, the default DTOC()/CTOD() date form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/xbase_number.h"
#include "platform/dbf/value.h"

namespace platform::dbf {

// ROUND(): the one rounding of the programs (base/xbase_number.h).
using base::xbaseRound;

// `number` with `decimals` places, right-aligned in `width` characters; `width` asterisks when it
// does not fit. A width below 1 gives "".
std::string xbaseStr(double number, int width, int decimals);

// STR() of a value without a width argument: the value's own width and decimals, or the
// expression default of 10 integer places.
std::string xbaseStr(const Value& number);

// VAL(): leading blanks, a sign, digits and one decimal point; stops at the first other character.
Value xbaseVal(std::string_view text);

// The default date form MM/DD/YY; the empty date is blanks of that length.
std::string xbaseDtoc(int32_t julian);
// MM/DD/YY or MM/DD/YYYY (two-digit years are 19xx); blank or invalid text is the empty date.
int32_t xbaseCtod(std::string_view text);

}  // namespace platform::dbf
