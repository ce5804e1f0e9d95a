// The record of a fetch that refused its update, by vxfetch or by the Get
// of the Internet updates dialog: one JSON record with action "fetch" in
// vx2karv.jsonl beside the update log, sent to the system log and notified
// as every failed run, so that a refused attack is seen wherever the kit's
// runs are read.  The text update log gets nothing: it records runs of the
// setup program and codepush only.
#pragma once

#include <string>

#include "platform/kit/updaterefusal.h"

struct RefusedFetch {
  const char* Program = "vxfetch";  // vxfetch, or vxfix for its dialog
  std::string Update;               // "v4/vx401"
  std::string Directory;            // where it was fetched into, as given
  int Status = 0;                   // vxfetch's exit status for the refusal
  UpdateRefusal Refusal;            // kind set: why it was refused
};

// vxfetch's exit status for a refusal: 5 for an update that does not fit
// its product, else 3 (the update did not verify).
int RefusedFetchStatus(const UpdateRefusal& refusal);

// The record as one line with its line end.
std::string FormatFetchRecord(const RefusedFetch& fetch);

// Appends the record beside the update log, then sends it to the system
// log and notifies as NotifyOn asks.  False when it could not be appended
// (said on standard error; *recordPath names the file when given); the
// system log and the notification go all the same.
bool RecordRefusedFetch(const RefusedFetch& fetch, std::string* recordPath = nullptr);
