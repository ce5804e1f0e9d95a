#include "updatemanager/runrecord.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/kit/productjournal.h"
#include "platform/kit/runrecordline.h"
#include "platform/kit/stdiofile.h"
#include "platform/kit/updaterefusal.h"
#include "updatemanager/runreport.h"

ProductLevel ReadProductLevel(const std::string& productDirectory) {
  ProductLevel level;
  if (productDirectory.empty()) return level;
  if (ProductIsHalfApplied(productDirectory)) {
    level.HalfApplied = true;
    return level;
  }
  level.Known = ReadPresentPackageHeader(productDirectory, &level.Header);
  return level;
}

// The children's results of a package of another product, as their manual
// pages give them: the setup program's (another component or language) and
// codepush's range (another component, language or version).
static const LONG kSetupOtherProduct = 32;
static const short kCodepushOtherComponent = -4;
static const short kCodepushOtherVersion = -6;

// Whether the child refused the package as one of another product.
static bool RefusedAsAnotherProduct(const UpdateRequest& request) {
  if (RequestAction(request) != REQ_APPLY) return false;
  if (request.Flags & REQ_CODESERVER) {
    short result = static_cast<short>(request.Result & 0xFFFF);
    return result >= kCodepushOtherVersion && result <= kCodepushOtherComponent;
  }
  return request.Result == kSetupOtherProduct;
}

const char* ActionName(ULONG action) {
  switch (action) {
    case REQ_APPLY:
      return "apply";
    case REQ_RESTORE:
      return "restore";
    case REQ_DELETE:
      return "delete";
  }
  return "other";
}

std::string FormatRunRecord(const UpdateRequest& request, const RunRecord& record) {
  bool codeServer = (request.Flags & REQ_CODESERVER) != 0;
  bool success = IsSuccessResult(request.Result);
  std::string cause = request.Cause.empty() ? CauseOfResult(request) : request.Cause;
  RunRecordLine line;
  auto level = [&line](const char* name, const ProductLevel& level) {
    line.Json(name, line.fields.Level(name, level.Known, level.Header.Version, level.Header.FixId,
                                      level.Header.Language));
  };
  // vxfix's records have no program member: a record without one is vxfix's.
  line.Begin(record.Time, ActionName(RequestAction(request)), nullptr);
  line.Bool("backup", (request.Flags & REQ_BACKUP) != 0);
  if (request.Source)
    line.Text("source", *request.Source);
  else
    line.Json("source", "null");
  line.Bool("internet", (request.Flags & REQ_INTERNET) != 0);
  if (codeServer)
    line.Text("code_server", record.ProductDirectory);
  else
    line.TextOrNull("product_directory", record.ProductDirectory);
  if (RequestAction(request) == REQ_APPLY) {
    line.Json("package", line.fields.Level("package", true, record.Package.Version,
                                           record.Package.FixId, record.Package.Language));
  }
  level("level_before", record.Before);
  level("level_after", record.After);
  line.Bool("half_applied", record.After.HalfApplied);
  line.Number("result", static_cast<long>(request.Result));
  line.Number("status", record.Status);
  line.Bool("success", success);
  line.TextOrNull("cause", cause);
  // Only a refused run has the refusal; its detail is the cause.
  return line.End(RefusedAsAnotherProduct(request) ? ProductRefusal(cause) : UpdateRefusal());
}
