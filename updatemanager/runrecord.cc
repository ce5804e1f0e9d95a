#include "updatemanager/runrecord.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/kit/identity.h"
#include "platform/kit/productjournal.h"
#include "platform/kit/runrecordfile.h"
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

static std::string Level(RunRecordFields& fields, const char* name, const ProductLevel& level) {
  return fields.Level(name, level.Known, level.Header.Version, level.Header.FixId,
                      level.Header.Language);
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
  RunRecordFields fields;
  auto Quoted = [&fields](const char* field, const std::string& text) {
    return fields.Quoted(field, text);
  };
  std::string line = "{";
  line += "\"time\":" + Quoted("time", record.Time);
  line += ",\"host\":" + Quoted("host", HostName());
  line += ",\"user\":" + Quoted("user", UserName());
  line += ",\"kit_version\":" + Quoted("kit_version", VXKIT_VERSION);
  line += ",\"action\":" + Quoted("action", ActionName(RequestAction(request)));
  line += ",\"backup\":" + std::string((request.Flags & REQ_BACKUP) ? "true" : "false");
  line +=
      ",\"source\":" + (request.Source ? Quoted("source", *request.Source) : std::string("null"));
  line += ",\"internet\":" + std::string((request.Flags & REQ_INTERNET) ? "true" : "false");
  if (codeServer) {
    line += ",\"code_server\":" + Quoted("code_server", record.ProductDirectory);
  } else {
    line +=
        ",\"product_directory\":" + (record.ProductDirectory.empty()
                                         ? std::string("null")
                                         : Quoted("product_directory", record.ProductDirectory));
  }
  if (RequestAction(request) == REQ_APPLY) {
    line += ",\"package\":" + fields.Level("package", true, record.Package.Version,
                                           record.Package.FixId, record.Package.Language);
  }
  line += ",\"level_before\":" + Level(fields, "level_before", record.Before);
  line += ",\"level_after\":" + Level(fields, "level_after", record.After);
  line += ",\"half_applied\":" + std::string(record.After.HalfApplied ? "true" : "false");
  line += ",\"result\":" + std::to_string(static_cast<long>(request.Result));
  line += ",\"status\":" + std::to_string(record.Status);
  line += ",\"success\":" + std::string(success ? "true" : "false");
  line += ",\"cause\":" + (cause.empty() ? std::string("null") : Quoted("cause", cause));
  // Only a refused run has the refusal; its detail is the cause.
  if (RefusedAsAnotherProduct(request)) {
    Quoted("refusal.detail", cause);
    line += ",\"refusal\":" + RefusalJson(ProductRefusal(cause));
  }
  // Only a record with such a field has the list.
  if (!fields.latin1.empty()) line += ",\"latin1\":[" + fields.latin1 + "]";
  line += "}\n";
  return line;
}
