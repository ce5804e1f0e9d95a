/*
 * Turns a refused fetch into one JSON line and passes that line on twice, first to the run record
 * file and then inside a notice. The status is used as the caller set it, not derived here from
 * the refusal. The result of the append is kept and returned last, so a failed append does not
 * hold back the notice.
 */
#include "internet/fetchrecord.h"

#include "internet/fetchstatus.h"
#include "platform/kit/identity.h"
#include "platform/kit/notify.h"
#include "platform/kit/runrecordfile.h"
#include "platform/kit/runrecordline.h"

int RefusedFetchStatus(const UpdateRefusal& refusal) {
  return refusal.kind == REFUSAL_PRODUCT ? FETCH_NOT_FITTING : FETCH_NOT_VERIFIED;
}

std::string FormatFetchRecord(const RefusedFetch& fetch) {
  RunRecordLine record;
  record.Begin(IsoLocalTime(), "fetch", fetch.Program);
  record.Text("update", fetch.Update);
  record.TextOrNull("directory", fetch.Directory);
  record.Number("status", fetch.Status);
  record.Bool("success", false);
  record.Text("cause", fetch.Refusal.detail);
  return record.End(fetch.Refusal);
}

bool RecordRefusedFetch(const RefusedFetch& fetch, std::string* recordPath) {
  // Formatted once for both uses: the line holds the current time, so a second call could give the
  // file and the notice different times.
  std::string line = FormatFetchRecord(fetch);
  bool added = AddRunRecord(fetch.Program, line, recordPath);
  RunNotice notice;
  notice.Program = fetch.Program;
  notice.Success = false;
  notice.Summary = "fetch of " + fetch.Update + " into " + fetch.Directory +
                   " refused: " + fetch.Refusal.detail + " (status " +
                   std::to_string(fetch.Status) + ")";
  notice.Record = line;
  notice.Fields = {{"VXKIT_ACTION", "fetch"},
                   {"VXKIT_STATUS", std::to_string(fetch.Status)},
                   {"VXKIT_SUCCESS", "false"},
                   {"VXKIT_UPDATE", fetch.Update},
                   {"VXKIT_DIRECTORY", fetch.Directory},
                   {"VXKIT_REFUSAL", fetch.Refusal.kind},
                   {"VXKIT_CAUSE", fetch.Refusal.detail},
                   {"VXKIT_KIT_VERSION", VXKIT_VERSION}};
  AnnounceRunNotice(notice);
  return added;
}
