// The machine-readable twin of the update log: one JSON object per run, on
// one line of vx2karv.jsonl beside the log (platform/kit/runrecordfile.h
// appends it).  The fields are documented in vxfix(1).
#pragma once

#include <string>

#include "platform/kit/runrecordfile.h"
#include "updatemanager/packageheader.h"
#include "updatemanager/request.h"

// A product's level as its installed BUNDLE.LST header gives it.
struct ProductLevel {
  bool Known = false;
  bool HalfApplied = false;  // a change was cut off: no level is known
  PackageHeader Header;
};

// The level of the product directory (setting ProductDirectory); not Known
// when no directory is set, it holds no BUNDLE.LST, or it is half-applied
// (platform/kit/productjournal.h): its marker may name a level that its
// files do not hold.
ProductLevel ReadProductLevel(const std::string& productDirectory);

struct RunRecord {
  std::string Time;  // ISO 8601 with the zone
  std::string ProductDirectory;
  PackageHeader Package;
  ProductLevel Before;
  ProductLevel After;
  int Status = 0;
};

// "apply", "restore", "delete", or "other" for no action or several: the
// record's action field.
const char* ActionName(ULONG action);
// The record as one line of JSON, with its line end.
std::string FormatRunRecord(const UpdateRequest& request, const RunRecord& record);
