#include "codepush/refresh.h"

#include <cstring>

#include "codepush/messages.h"
#include "codepush/results.h"
#include "platform/dos/directory.h"
#include "platform/dos/file.h"
#include "platform/dos/find.h"
#include "platform/dos/path.h"
#include "platform/kit/command.h"
#include "platform/kit/kitpath.h"
#include "platform/kit/shellquote.h"
#include "platform/kit/uniquename.h"

std::string PkzipProgram = "pkzip2";
std::string PkunzipProgram = "pkunzip2";

// The tools' output goes to the null device: none of it reaches the console.
static const char DiscardOutput[] = " > /dev/null 2>&1";

// Prefix of the extraction directory's unique name.
static const char ExtractionPrefix[] = "codepush-";

// The full name of a tool: from the kit's tool directory (lib/vxkit/bin,
// where an installed kit keeps the zip tools off the users' PATH), else
// found in the current directory or along PATH; empty when none is found.
static std::string FindTool(const char* name) {
  std::string kitTool = KitPath(KIT_LIBDIR) + "/bin/" + name;
  FILESTATUS3 status;
  if (DosQueryPathInfo(kitTool.c_str(), FIL_STANDARD, &status, sizeof status) == NO_ERROR &&
      !(status.attrFile & FILE_DIRECTORY))
    return kitTool;
  char found[1024];
  if (DosSearchPath(SEARCH_CUR_DIRECTORY | SEARCH_ENVIRONMENT | SEARCH_IGNORENETERRS, "PATH", name,
                    reinterpret_cast<PBYTE>(found), sizeof found) != NO_ERROR)
    return std::string();
  char full[1024];
  if (DosQueryPathInfo(found, FIL_QUERYFULLNAME, full, sizeof full) != NO_ERROR) return found;
  return full;
}

bool HaveZipTools() {
  LONG unused = 0;
  MessageArgs args{unused, nullptr, nullptr};
  std::string pkzip = FindTool("pkzip2");
  if (pkzip.empty()) {
    args.text1 = "PKZIP2.EXE";
    Report(MSG_TOOL_NOT_FOUND, args);
    return false;
  }
  std::string pkunzip = FindTool("pkunzip2");
  if (pkunzip.empty()) {
    args.text1 = "PKUNZIP2.EXE";
    Report(MSG_TOOL_NOT_FOUND, args);
    return false;
  }
  PkzipProgram = pkzip;
  PkunzipProgram = pkunzip;
  return true;
}

// Names compared as the file system compares them: ASCII letters without
// regard to case.
static bool SameName(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = *a >= 'a' && *a <= 'z' ? *a - 'a' + 'A' : *a;
    char y = *b >= 'a' && *b <= 'z' ? *b - 'a' + 'A' : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

static std::string JoinLocal(const std::string& directory, const char* name) {
  if (!directory.empty() && directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

// The full name of path, resolved without regard to case where it exists,
// so that the tools find it from the extraction directory.
static APIRET FullName(const std::string& path, std::string& full) {
  char buffer[CCHMAXPATH];
  APIRET rc = DosQueryPathInfo(path.c_str(), FIL_QUERYFULLNAME, buffer, sizeof buffer);
  if (rc == NO_ERROR) full = buffer;
  return rc;
}

static void RunTool(const std::string& commandLine) {
  std::string command = commandLine + DiscardOutput;
  RunCommand(command.c_str());
}

// The commands for one package zip.  Every path reaches its tool as one
// argument; none of its characters means anything to the shell.
static void ProcessZip(const std::string& fixPath, const std::string& codeServerPath,
                       const char* zipName) {
  std::string packageZip = QuoteForShell(JoinLocal(fixPath, zipName).c_str());
  if (SameName(zipName, "B05.ZIP")) {
    RunTool(QuoteForShell(PkunzipProgram.c_str()) + " -o " + packageZip + " " +
            QuoteForShell(codeServerPath.c_str()));
    return;
  }
  RunTool(QuoteForShell(PkunzipProgram.c_str()) + " -o -d " + packageZip);
  // B02.ZIP of the package updates b02.zip of the Code Server.
  std::string serverZip = JoinLocal(codeServerPath, zipName);
  FullName(serverZip, serverZip);
  serverZip = QuoteForShell(serverZip.c_str());
  RunTool(QuoteForShell(PkzipProgram.c_str()) + " -mPr " + serverZip + " " +
          QuoteForShell("vxlib/*.*"));
  RunTool(QuoteForShell(PkzipProgram.c_str()) + " -mPr " + serverZip + " " +
          QuoteForShell("os2/*.*"));
}

LONG RefreshZips(const char* fixPath, const char* codeServerPath) {
  LONG rc = 0;
  MessageArgs args{rc, nullptr, nullptr};
  std::string pattern = JoinLocal(fixPath, "*.ZIP");
  FILEFINDBUF3 found;
  HDIR search = HDIR_SYSTEM;
  ULONG count = 1;
  rc = DosFindFirst(pattern.c_str(), &search, FILE_NORMAL, &found, sizeof found, &count,
                    FIL_STANDARD);
  if (rc == ERROR_NO_MORE_FILES) {
    args.text1 = fixPath;
    Report(MSG_NO_SOFTWARE_UPDATE, args);
    return CODEPUSH_INVALID_PACKAGE;
  }

  std::string extraction;  // its name in the remembered directory
  std::string remembered;
  if (rc == NO_ERROR) {
    // The tools run in the extraction directory: they get full names.
    std::string fixFull, codeServerFull;
    char current[CCHMAXPATH];
    ULONG length = sizeof current;
    rc = FullName(fixPath, fixFull);
    if (rc == NO_ERROR) rc = FullName(codeServerPath, codeServerFull);
    if (rc == NO_ERROR) rc = DosQueryCurrentDir(0, reinterpret_cast<PBYTE>(current), &length);
    if (rc == NO_ERROR) {
      remembered = std::string("/") + current;
      // A new directory of its own, never one that existed before: the
      // clean-up below may then remove it and everything in it.
      extraction = CreateUniqueName(ExtractionPrefix, true);
      if (extraction.empty()) rc = ERROR_CANNOT_MAKE;
    }
    if (rc == NO_ERROR) rc = DosSetCurrentDir(extraction.c_str());
    while (rc == NO_ERROR) {
      ProcessZip(fixFull, codeServerFull, found.achName);
      args.text1 = found.achName;
      Report(MSG_UPDATING_ZIP, args);
      count = 1;
      rc = DosFindNext(HDIR_SYSTEM, &found, sizeof found, &count);
    }
    DosFindClose(HDIR_SYSTEM);
  }

  if (!extraction.empty()) {
    // Back in the remembered directory the short name serves; should that
    // fail, the full one still names the same directory.
    if (DosSetCurrentDir(remembered.c_str()) != NO_ERROR)
      extraction = JoinLocal(remembered, extraction.c_str());
    RemoveTree(extraction.c_str());
    DosDeleteDir(extraction.c_str());
  }
  if (rc == ERROR_NO_MORE_FILES) return CODEPUSH_OK;
  args.text1 = nullptr;
  Report(MSG_SYSTEM_CALL_FAILED, args);
  return CODEPUSH_SYSTEM_CALL_FAILED;
}

void AppendName(NameList* list, const char* name) {
  NameNode* node = new NameNode{name, nullptr};
  if (list->tail)
    list->tail->next = node;
  else
    list->head = node;
  list->tail = node;
}

void DropFirstName(NameList* list) {
  NameNode* node = list->head;
  if (node == nullptr) return;
  list->head = node->next;
  if (list->head == nullptr) list->tail = nullptr;
  delete node;
}

void RemoveTree(const char* directory) {
  NameList subdirectories{nullptr, nullptr};
  std::string pattern = JoinLocal(directory, "*.*");
  FILEFINDBUF3 found;
  HDIR search = HDIR_SYSTEM;
  ULONG count = 1;
  // Hidden entries too: a name beginning with "." would otherwise keep its
  // directory from being removed.
  APIRET rc = DosFindFirst(pattern.c_str(), &search, FILE_DIRECTORY | FILE_HIDDEN, &found,
                           sizeof found, &count, FIL_STANDARD);
  while (rc == NO_ERROR) {
    if (found.attrFile & FILE_DIRECTORY) {
      if (std::strcmp(found.achName, ".") != 0 && std::strcmp(found.achName, "..") != 0)
        AppendName(&subdirectories, found.achName);
    } else {
      DosDelete(JoinLocal(directory, found.achName).c_str());
    }
    count = 1;
    rc = DosFindNext(HDIR_SYSTEM, &found, sizeof found, &count);
  }
  DosFindClose(HDIR_SYSTEM);
  // The search has ended before any subdirectory is searched: all searches
  // share the one system search handle.
  while (subdirectories.head) {
    std::string subdirectory = JoinLocal(directory, subdirectories.head->name.c_str());
    RemoveTree(subdirectory.c_str());
    DosDeleteDir(subdirectory.c_str());
    DropFirstName(&subdirectories);
  }
}
