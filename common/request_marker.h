// Request files (*.JOB) that cannot be deleted. Such a request is not run, for it would run again on
// every pass; its user is told once, and the empty marker <request>.err beside it records that. The
// tool then leaves the request alone and the service starts no job for it, until the administrator
// removes both. A marker older than its request belongs to an earlier file of that name and does not
// count.
#pragma once

#include <string>
#include <string_view>

namespace common {

// <request>.err
std::string requestMarkerOf(std::string_view request);

// True when the request has a marker made after the request was last written.
bool requestMarked(std::string_view request);

// Creates the marker (or sets an old one's time to now); false when it cannot be written.
bool markRequest(std::string_view request);

}  // namespace common
