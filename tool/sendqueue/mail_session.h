// The mail object of one job: made with the [MAIL] server settings when first needed and logged in
// once, so that the queued mails and every receipt mail of the job go over one SMTP session.
#pragma once

#include <memory>

#include "net/email.h"

namespace tool::sendqueue {

class MailSession {
 public:
  // deadlineMs: what each session with a mail server may take (EMAIL::nDeadline); waitMs above 0: the
  // time-out of each read (EMAIL::nWait), else the mail object's own.
  explicit MailSession(int deadlineMs = net::kMailSessionMs, int waitMs = 0)
      : deadlineMs_(deadlineMs), waitMs_(waitMs) {}
  MailSession(const MailSession&) = delete;
  MailSession& operator=(const MailSession&) = delete;

  // The job's mail object (protocol traces when [SYSTEM] TEST is above 1; its trace texts go to the
  // trace log).
  net::EMAIL& mail();
  // Logs in while the object is not logged in; answers whether it is.
  bool login();

 private:
  int deadlineMs_;
  int waitMs_;
  std::unique_ptr<net::EMAIL> mail_;
};

}  // namespace tool::sendqueue
