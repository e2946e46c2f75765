// The working name under which the scanner claims a job file before its journal entry is written:
// "<name>.<year>-<records>.wrk", with the year of the journal it goes into and that journal's record
// count at the claim ("0-0" for a file that gets no entry). A kill at any later step leaves the file
// under this name, and the entry, if it was written, is the first live one after that record whose
// file is the name, so that the file is finished at the next pass, never entered twice.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace service {

struct ClaimName {
  std::string name;  // the job file's own name
  int year = 0;
  uint32_t records = 0;
};

std::string claimName(const ClaimName& claim);
// Nothing when fileName is no working name of a job file.
std::optional<ClaimName> parseClaimName(std::string_view fileName);

}  // namespace service
