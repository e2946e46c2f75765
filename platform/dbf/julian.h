// The engine's dates are julian day numbers; the conversions themselves live in base/.
#pragma once

#include "base/julian.h"

namespace platform::dbf {

using base::dtosFromJulian;
using base::julianFromDtos;
using base::julianFromYmd;
using base::ymdFromJulian;

}  // namespace platform::dbf
