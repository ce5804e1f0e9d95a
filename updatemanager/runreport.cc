/*
 * Puts a run's numeric result into words. CauseOfResult tests in a fixed order: plain success, a
 * child ended by a signal, vxfix's own refusals, then the table of the child the request uses,
 * with a general sentence for a number the table lacks. The failure and warning lines prefer a
 * cause already in the request and derive one only when it is empty.
 */
#include "updatemanager/runreport.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include "updatemanager/responsefile.h"

std::string RunName(const UpdateRequest& request) {
  switch (RequestAction(request)) {
    case REQ_APPLY:
      if (request.Flags & REQ_CODESERVER)
        return "Code Server update from " + request.Source.value_or("");
      return "apply of " + request.Source.value_or("");
    case REQ_RESTORE:
      return "restore";
    case REQ_DELETE:
      return "delete";
  }
  // Reached with no action bit or with several, such as restore and delete together (0x0C), since
  // each case matches a single bit.
  return "update action";
}

static const char* ChildName(const UpdateRequest& request) {
  return (request.Flags & REQ_CODESERVER) ? "codepush" : "vxsetup";
}

// The setup program's results, as its manual page names them.
static std::string SetupCause(LONG result) {
  switch (result) {
    case 4:
      return "the setup program finished with warnings";
    case 8:
      return "the setup program could not carry out the request";
    case 12:
      return "there is no backup to restore or delete";
    case 16:
      return "the setup program failed to read or write a file";
    case 20:
      return "the product directory is in use by another setup program";
    case 24:
      return "a symbolic link inside the product directory was refused";
    case 28:
      return "the product is half-applied: a cut-off apply without a backup must be finished by "
             "applying its package again";
  }
  // Empty means the table has no words for the result; CauseOfResult then falls back to its
  // general sentence.
  return std::string();
}

// Codepush's negative results sit in the low 16 bits and are read back as a signed short: 0xFFFC
// becomes -4.
static std::string CodepushCause(LONG result) {
  switch (static_cast<short>(result & 0xFFFF)) {
    case -1:
      return "codepush refused its arguments";
    case -2:
      return "the package is not a valid update package";
    case -3:
      return "the Code Server lacks b01.zip or syslevel.qrt";
    case -4:
      return "the package is for another component";
    case -5:
      return "the package is for another language";
    case -6:
      return "the package is for another version";
    case -7:
      return "pkzip2 or pkunzip2 was not found";
    case -8:
      return "a system call of the refresh failed";
    case -9:
      return "a zip tool failed on a zip file";
    case -10:
      return "the Code Server is in use by another codepush";
    case -11:
      return "the Code Server's lock cannot be used by this user";
  }
  return std::string();
}

std::string CauseOfResult(const UpdateRequest& request) {
  LONG result = request.Result;
  // Result 4 is a success that still needs words, for ReportWarnings, so it goes on to the tables;
  // the other success values end here.
  if (IsSuccessResult(result) && result != 4) return std::string();
  // The low seven bits are the signal number: 0xFF89 gives 9. Codepush's listed results, 0xFFF5 to
  // 0xFFFF for -11 to -1, lie above this range, so neither is taken for the other.
  if (result >= 0xFF80 && result <= 0xFFBF) {
    int signo = static_cast<int>(result & 0x7F);
    const char* name = strsignal(signo);
    char text[128];
    std::snprintf(text, sizeof text, "%s was ended by signal %d (%s)", ChildName(request), signo,
                  name != nullptr ? name : "unknown");
    return text;
  }
  // Matched ahead of the tables, which do not know these values: the general sentence would then
  // blame vxsetup or codepush for vxfix's own refusal.
  switch (result) {
    case VXFIX_RC_QUEUEBUSY:
      return "another vxfix run holds the termination queue; nothing was started";
    case VXFIX_RC_LOCKUNUSABLE:
      return "the termination queue's lock cannot be used; nothing was started";
    case VXFIX_RC_RESPONSEFILE:
      return "the response file " RESPONSE_FILE_NAME " could not be created";
  }
  std::string cause = (request.Flags & REQ_CODESERVER) ? CodepushCause(result) : SetupCause(result);
  if (!cause.empty()) return cause;
  return std::string(ChildName(request)) + " ended with result " + std::to_string(result);
}

void ReportFailure(const UpdateRequest& request) {
  std::string cause = request.Cause.empty() ? CauseOfResult(request) : request.Cause;
  char result[64] = "";
  LONG value = request.Result;
  if (value == VXFIX_RC_QUEUEBUSY || value == VXFIX_RC_LOCKUNUSABLE ||
      value == VXFIX_RC_RESPONSEFILE) {
    // vxfix's own refusal: no child result to show.
  } else if (value >= 0xFF80 && value <= 0xFFBF) {
    // Tested before the codepush branch because codepush too can be ended by a signal; as a short,
    // 0xFF89 would show as -119.
    std::snprintf(result, sizeof result, " (%s result 0x%lx)", ChildName(request),
                  static_cast<unsigned long>(value));
  } else if (request.Flags & REQ_CODESERVER) {
    // Shown signed, so the number is the one CodepushCause decodes.
    std::snprintf(result, sizeof result, " (codepush result %d)",
                  static_cast<int>(static_cast<short>(value & 0xFFFF)));
  } else {
    std::snprintf(result, sizeof result, " (vxsetup result %ld)", static_cast<long>(value));
  }
  std::fprintf(stderr, "vxfix: %s failed: %s%s\n", RunName(request).c_str(), cause.c_str(), result);
}

void ReportWarnings(const UpdateRequest& request) {
  std::string cause = request.Cause.empty() ? CauseOfResult(request) : request.Cause;
  std::fprintf(stderr, "vxfix: %s finished with warnings: %s (%s result %ld)\n",
               RunName(request).c_str(), cause.c_str(), ChildName(request),
               static_cast<long>(request.Result));
}

void ReportStep(const UpdateRequest& request, const std::string& step) {
  if (request.Flags & REQ_VERBOSE) std::fprintf(stderr, "vxfix: %s\n", step.c_str());
}

// The error is an errno value, as strerror expects.
void ReportLogFailure(const char* logPath, int error) {
  std::fprintf(stderr, "vxfix: the record could not be added to the update log %s: %s\n", logPath,
               std::strerror(error));
}
