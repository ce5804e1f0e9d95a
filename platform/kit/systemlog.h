// The machine's system log, for records that log forwarding must see from
// runs of every user: one entry with the kit's own fields (VXKIT_ACTION,
// VXKIT_RESULT, ...) in the journal when one runs, else one line through
// syslog(3).  libsystemd is loaded on the first entry, so a program that
// logs nothing maps none of it.
#pragma once

#include <string>
#include <vector>

struct SystemLogField {
  std::string Name;  // upper case, digits and '_', e.g. "VXKIT_RESULT"
  std::string Value;
};

enum SystemLogSink { SYSTEMLOG_NONE, SYSTEMLOG_JOURNAL, SYSTEMLOG_SYSLOG };

// Sends message under identifier (the program's name) with the fields, at
// priority "err" for a failure and "info" otherwise.  The journal gets the
// fields as they are; syslog gets message, a blank and detail (control
// characters as blanks).  Says where the entry went; SYSTEMLOG_SYSLOG only
// means it was handed to syslog(3), which reports nothing back.
SystemLogSink SendSystemLog(const char* identifier, bool failure, const std::string& message,
                            const std::string& detail, const std::vector<SystemLogField>& fields);
