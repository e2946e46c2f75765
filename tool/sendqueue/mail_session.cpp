/*
 * Builds the job's mail object on the first call to mail(), filling it from the [MAIL] settings
 * and the session limits, and keeps it for later calls, so login() reuses one session while it
 * stays logged in.
 */
#include "tool/sendqueue/mail_session.h"

#include "tool/logs.h"
#include "tool/run_settings.h"
#include "tool/settings_file.h"
#include "tool/tool_paths.h"

namespace tool::sendqueue {

net::EMAIL& MailSession::mail() {
  if (!mail_) {
    mail_ = std::make_unique<net::EMAIL>(runSettings().NTEST > 1, [](const std::string& text) { DEBBUCH(text); });
    mail_->cHost = GETINI("MAIL", "HOST", "");
    mail_->nPort = GETINI("MAIL", "PORT", 25);
    mail_->cPop3 = GETINI("MAIL", "POP3", "");
    mail_->cUser = GETINI("MAIL", "USER", "");
    mail_->cCode = GETINI("MAIL", "CODE", "");
    mail_->nDeadline = deadlineMs_;
    if (waitMs_ > 0) mail_->nWait = waitMs_;
    mail_->traceFolder = toolPath(runSettings().CPATH);
  }
  return *mail_;
}

bool MailSession::login() {
  net::EMAIL& m = mail();
  // While lLogin stays false, each call tries Login() again.
  if (!m.lLogin) m.Login();
  return m.lLogin;
}

}  // namespace tool::sendqueue
