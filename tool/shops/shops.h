// Shop order imports: what the dealer's web shops deliver arrives in the office application.
//
//   KELBRIN, QUENDRIK  job "006"  customers and invoice lines of the two shop databases (MySQL) become
//                                 customers (KS1000), articles (LA1000), documents (AS1000) and
//                                 positions (AP1000); each shop keeps its high-water mark [<shop>] IDNR
//   VSHOP   job "020", request "24"  openTRANS ORDER files from the FTP server of [VSHOP]
//   ASHOP   job "024", request "24"  tagged text orders from the FTP server of supplier "A" (OS1000)
//
// Fetched order files are archived in <data>/ZIP/DATASHOP.ZIP and become incoming orders (IA1000,
// IA2000, AA1000) numbered from the counter AI1000. A file that cannot be imported is kept beside the
// archive as <name>.BAD with a result-log line.
#pragma once

#include <string>
#include <string_view>

#include "base/date.h"

namespace tool::shops {

// --- shop databases ---
bool KELBRIN();
bool QUENDRIK();
// 1 January 1970 plus the whole days of a Unix time given as text; empty text gives 1 January 1970.
base::Date UNIXTTOD(std::string_view seconds);

// --- shop order files ---
// False when the FTP connection fails.
bool VSHOP();
bool ASHOP();
// Import one local order file each as one incoming order (or several, 99 positions each); false when
// nothing was imported (the file is then to be kept).
bool VSAVE(std::string_view file);
bool ASAVE(std::string_view file);
bool VSAVE3(std::string_view file);
// Windows code page to code page 850, then every "&#38;" becomes "&".
std::string XML2OEM(std::string_view text);

}  // namespace tool::shops
