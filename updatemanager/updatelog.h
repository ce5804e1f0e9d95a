// The update log vx2karv.log: where it lies, and the text record that each
// finished run appends to it (a heading, the time and the detail lines,
// with a failed apply's return code last), every line ended by a line feed.
#pragma once

#include <string>

#include "updatemanager/packageheader.h"
#include "updatemanager/request.h"

// The name of the update log file.
#define UPDATE_LOG_NAME "vx2karv.log"

// The log's full name: vx2karv.log from the current directory or DPATH,
// else one that exists beside the program (the kit's bin directory), else
// the setting UpdateLog, else vx2karv.log in the kit's log directory.
std::string LocateUpdateLog();

// Appends the record of the finished run to request.LogPath, making the
// log's missing directories; false with errno set when the record could
// not be written.  package is the header of request.Source as the run read
// it, so that the log and the JSON record name the same level.
bool WriteUpdateLog(const UpdateRequest& request, const PackageHeader& package);
