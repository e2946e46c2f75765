// How every job of the tool reaches an FTP server: port 21 unless the host setting carries its own,
// passive mode, a connection time-out of 20000 ms, the client's ceiling of a download (16 MiB: order
// and reply files; a price-list reader raises it) and deadline of a request, and the client's
// protocol trace in the data folder when [SYSTEM] TEST is above 1.
#pragma once

#include <string>

#include "platform/ftp/ftp.h"

namespace tool {

platform::ftp::Settings ftpSettings(std::string host, std::string user, std::string password, int port = 21);

}  // namespace tool
