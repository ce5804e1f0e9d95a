// A finished run told beyond its own files: its record goes to the system
// log (the journal's VXKIT_* fields, else syslog), and to the administrator
// as NotifyOn, NotifyCommand and NotifyMail ask.
#pragma once

#include <string>

#include "updatemanager/request.h"
#include "updatemanager/runrecord.h"

// recordLine: the run's JSON record as the record writer formatted it.
void AnnounceRun(const UpdateRequest& request, const RunRecord& record,
                 const std::string& recordLine);
