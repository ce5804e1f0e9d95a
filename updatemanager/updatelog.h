// The text record that each finished run appends to the update log
// vx2karv.log (found by platform/kit/runrecordfile.h): a heading, the time
// and the detail lines, with a failed apply's return code last, every line
// ended by a line feed.
#pragma once

#include <string>

#include "platform/kit/runrecordfile.h"
#include "updatemanager/packageheader.h"
#include "updatemanager/request.h"

// Appends the record of the finished run to request.LogPath, making the
// log's missing directories; false with errno set when the record could
// not be written.  package is the header of request.Source as the run read
// it, so that the log and the JSON record name the same level.
bool WriteUpdateLog(const UpdateRequest& request, const PackageHeader& package);
