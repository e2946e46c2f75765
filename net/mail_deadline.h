// How long a mail server may hold a job: an SMTP or POP3 session gets this for its greeting and
// login, and each mail of an SMTP session gets it anew besides the time its data needs on a slow
// line. A server that answers byte by byte, each just within the receive time-out, ends here.
#pragma once

namespace net {

inline constexpr int kMailSessionMs = 3 * 60 * 1000;

}  // namespace net
