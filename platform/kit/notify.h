// Telling the administrator about a finished run, as the settings ask:
// NotifyOn (never, the default; failure; always) chooses the runs,
// NotifyCommand runs a program with the run's JSON record on its standard
// input, NotifyMail mails the run's summary to an address through the local
// sendmail.  Nothing is started when NotifyOn leaves the run out.
#pragma once

#include <string>
#include <vector>

#include "platform/kit/systemlog.h"

struct RunNotice {
  const char* Program = "vxkit";  // names the sender in warnings and mail
  bool Success = false;
  std::string Summary;  // one line: what ran and how it ended, without the program's name
  std::string Record;   // the run's JSON record, one line with its line end
  std::vector<SystemLogField> Fields;  // VXKIT_ACTION=apply, ...: the mail's body
};

// Notifies as the settings ask and waits for the command and sendmail to
// end.  NotifyCommand is split into words at blanks and tabs and run
// without a shell (the first word is looked for along PATH when it holds
// no "/"); its standard output goes to standard error.  sendmail is looked
// for along PATH, then in /usr/sbin and /usr/lib.  A notification that
// cannot be made or fails is said in one line on standard error; the run's
// own outcome never changes.  Returns how many of the two were sent.
int NotifyRun(const RunNotice& notice);

// Tells a finished run everywhere a record of it goes beyond its own file:
// the system log, under the program's name, with the notice's fields and
// its record as VXKIT_RECORD (at priority "err" for a failure), then
// NotifyRun.
void AnnounceRunNotice(const RunNotice& notice);
