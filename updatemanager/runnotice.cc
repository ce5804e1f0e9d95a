/*
 * Turns a finished run into one notice: a summary line, named fields and the JSON record line,
 * handed on together through AnnounceRunNotice. Success and cause are worked out once in
 * AnnounceRun, so the summary and the fields agree. The request and the record are only read here,
 * so both must be complete, result and status included, before the call.
 */
#include "updatemanager/runnotice.h"

#include "platform/kit/notify.h"
#include "updatemanager/runreport.h"
#include "updatemanager/updaterun.h"

// "apply of /srv/fix1 failed: <cause> (status 16)", or "... done, level
// KARV042": one line that says the run without its record.
static std::string Summary(const UpdateRequest& request, const RunRecord& record, bool success,
                           const std::string& cause) {
  std::string line = RunName(request);
  if (!success)
    return line + " failed: " + cause + " (status " + std::to_string(record.Status) + ")";
  line += " done";
  // After a cut-off change ReadProductLevel leaves the level not Known, and the line then ends at
  // "done".
  if (record.After.Known) line += ", level " + record.After.Header.FixId;
  return line;
}

void AnnounceRun(const UpdateRequest& request, const RunRecord& record,
                 const std::string& recordLine) {
  bool success = IsSuccessResult(request.Result);
  bool codeServer = (request.Flags & REQ_CODESERVER) != 0;
  std::string cause = request.Cause.empty() ? CauseOfResult(request) : request.Cause;
  RunNotice notice;
  notice.Program = "vxfix";
  notice.Success = success;
  notice.Summary = Summary(request, record, success, cause);
  notice.Record = recordLine;
  auto add = [&notice](const char* name, const std::string& value) {
    notice.Fields.push_back(SystemLogField{name, value});
  };
  add("VXKIT_ACTION", ActionName(RequestAction(request)));
  add("VXKIT_RESULT", std::to_string(static_cast<long>(request.Result)));
  add("VXKIT_STATUS", std::to_string(record.Status));
  add("VXKIT_SUCCESS", success ? "true" : "false");
  if (request.Source) add("VXKIT_SOURCE", *request.Source);
  if (!record.ProductDirectory.empty())
    add(codeServer ? "VXKIT_CODE_SERVER" : "VXKIT_PRODUCT_DIRECTORY", record.ProductDirectory);
  if (RequestAction(request) == REQ_APPLY) add("VXKIT_PACKAGE", record.Package.FixId);
  if (record.Before.Known) add("VXKIT_LEVEL_BEFORE", record.Before.Header.FixId);
  if (record.After.Known) add("VXKIT_LEVEL_AFTER", record.After.Header.FixId);
  // Result 4 counts as success yet has a cause text; the success test keeps that warning out of
  // the fields.
  if (!success && !cause.empty()) add("VXKIT_CAUSE", cause);
  add("VXKIT_KIT_VERSION", VXKIT_VERSION);
  AnnounceRunNotice(notice);
}
