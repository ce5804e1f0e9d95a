#include "codepush/refresh.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "codepush/besideb05.h"
#include "codepush/messages.h"
#include "codepush/results.h"
#include "platform/dos/directory.h"
#include "platform/dos/file.h"
#include "platform/dos/find.h"
#include "platform/dos/path.h"
#include "platform/dos/thread.h"
#include "platform/kit/command.h"
#include "platform/kit/kitpath.h"
#include "platform/kit/shellquote.h"
#include "platform/kit/uniquename.h"

std::string PkzipProgram = "pkzip2";
std::string PkunzipProgram = "pkunzip2";

// The tools' output goes to the null device: none of it reaches the console.
static const char DiscardOutput[] = " > /dev/null 2>&1";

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

// True when the tool ended with status 0.
static bool RunTool(const std::string& commandLine) {
  std::string command = commandLine + DiscardOutput;
  return RunCommand(command.c_str()) == 0;
}

// The commands for one package zip; false when one of them failed.  After
// a failed unpack nothing is moved: a part of a zip never reaches the Code
// Server.  The tools run in directory (relative to the current one, which
// they start from), where the zip is unpacked.  Every path reaches its tool
// as one argument; none of its characters means anything to the shell.
static bool ProcessZip(const std::string& fixPath, const std::string& codeServerPath,
                       const char* zipName, const std::string& directory) {
  std::string packageZip = QuoteForShell(JoinLocal(fixPath, zipName).c_str());
  if (SameName(zipName, "B05.ZIP"))
    return RunTool(QuoteForShell(PkunzipProgram.c_str()) + " -o " + packageZip + " " +
                   QuoteForShell(codeServerPath.c_str()));
  std::string in = "cd " + QuoteForShell(directory.c_str()) + " && ";
  if (!RunTool(in + QuoteForShell(PkunzipProgram.c_str()) + " -o -d " + packageZip)) return false;
  // B02.ZIP of the package updates b02.zip of the Code Server.
  std::string serverZip = JoinLocal(codeServerPath, zipName);
  FullName(serverZip, serverZip);
  serverZip = QuoteForShell(serverZip.c_str());
  // Both trees in one run: the zip is rewritten once, and is at every
  // moment the old zip or the one with both trees, never one tree only.
  return RunTool(in + QuoteForShell(PkzipProgram.c_str()) + " -mPr " + serverZip + " " +
                 QuoteForShell("vxlib/*.*") + " " + QuoteForShell("os2/*.*"));
}

// Zips that touch different Code Server zips are refreshed at the same time,
// each in a directory of its own: a batch of them, in the package's order,
// is handed to worker threads, and what the batch did is reported in that
// order once it is done, so the log reads as if they had run one by one.
struct ZipJob {
  std::string zipName;
  std::string directory;  // its own unpack directory, under the current one
  bool processed = false;
};

struct ZipBatch {
  const std::string* fixPath = nullptr;
  const std::string* codeServerPath = nullptr;
  std::vector<ZipJob> jobs;
  std::mutex lock;
  std::condition_variable finished;
  size_t next = 0;     // the next job a worker takes
  size_t running = 0;  // workers that have not ended
};

static void ZipWorker(ULONG_PTR parameter) {
  auto* batch = reinterpret_cast<ZipBatch*>(parameter);
  for (;;) {
    size_t index;
    {
      std::lock_guard<std::mutex> guard(batch->lock);
      if (batch->next == batch->jobs.size()) break;
      index = batch->next++;
    }
    ZipJob& job = batch->jobs[index];
    job.processed =
        ProcessZip(*batch->fixPath, *batch->codeServerPath, job.zipName.c_str(), job.directory);
  }
  std::lock_guard<std::mutex> guard(batch->lock);
  if (--batch->running == 0) batch->finished.notify_all();
}

// Carries out the batch's jobs, on up to one worker per core (the calling
// thread alone when no worker can be started).
static void RunBatch(ZipBatch& batch) {
  if (batch.jobs.empty()) return;
  size_t workers = std::max(1u, std::thread::hardware_concurrency());
  workers = std::min(workers, batch.jobs.size());
  for (size_t i = 0; i < batch.jobs.size(); ++i)
    DosCreateDir(batch.jobs[i].directory.c_str(), nullptr);
  for (size_t i = 0; i < workers; ++i) {
    {
      std::lock_guard<std::mutex> guard(batch.lock);
      ++batch.running;
    }
    TID tid = 0;
    if (DosCreateThread(&tid, ZipWorker, reinterpret_cast<ULONG_PTR>(&batch), CREATE_READY, 0) !=
        NO_ERROR) {
      std::lock_guard<std::mutex> guard(batch.lock);
      --batch.running;
      break;
    }
  }
  {
    std::lock_guard<std::mutex> guard(batch.lock);
    ++batch.running;
  }
  ZipWorker(reinterpret_cast<ULONG_PTR>(&batch));
  std::unique_lock<std::mutex> guard(batch.lock);
  batch.finished.wait(guard, [&batch] { return batch.running == 0; });
}

// Makes the extraction directory in the current directory with its owner
// file, locked and held in *owner (*ownerOpen), and its unpack directory,
// which becomes current.  The name goes to extraction as soon as the
// directory exists.
static APIRET MakeExtraction(std::string& extraction, HFILE* owner, bool* ownerOpen) {
  // A new directory of its own, never one that existed before: the clean-up
  // may then remove it and everything in it.
  extraction = CreateUniqueName(EXTRACTION_PREFIX, true);
  if (extraction.empty()) return ERROR_CANNOT_MAKE;
  ULONG action = 0;
  APIRET rc = DosOpen((extraction + "/" + EXTRACTION_OWNER).c_str(), owner, &action, 0, FILE_NORMAL,
                      OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                      OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYREADWRITE, nullptr);
  if (rc != NO_ERROR) return rc;
  *ownerOpen = true;
  std::string unpacked = extraction + "/" + EXTRACTION_UNPACKED;
  rc = DosCreateDir(unpacked.c_str(), nullptr);
  if (rc == NO_ERROR) rc = DosSetCurrentDir(unpacked.c_str());
  return rc;
}

LONG RefreshZips(const char* fixPath, const char* codeServerPath) {
  LONG rc = 0;
  MessageArgs args{rc, nullptr, nullptr};
  bool toolFailed = false;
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

  // The search runs to its end before any zip is processed: emptying the
  // extraction directory between zips searches too, and all searches share
  // the one system search handle.
  NameList zips{nullptr, nullptr};
  while (rc == NO_ERROR) {
    AppendName(&zips, found.achName);
    count = 1;
    rc = DosFindNext(HDIR_SYSTEM, &found, sizeof found, &count);
  }
  DosFindClose(HDIR_SYSTEM);

  std::string extraction;  // its name in the remembered directory
  std::string remembered;
  HFILE owner = 0;
  bool ownerOpen = false;
  if (rc == ERROR_NO_MORE_FILES) {
    // The tools run in the extraction directory: they get full names.
    std::string fixFull, codeServerFull;
    char current[CCHMAXPATH];
    ULONG length = sizeof current;
    rc = FullName(fixPath, fixFull);
    if (rc == NO_ERROR) rc = FullName(codeServerPath, codeServerFull);
    if (rc == NO_ERROR) rc = DosQueryCurrentDir(0, reinterpret_cast<PBYTE>(current), &length);
    if (rc == NO_ERROR) {
      remembered = std::string("/") + current;
      rc = MakeExtraction(extraction, &owner, &ownerOpen);
    }
    // Two zips of one name (in another case) update the same Code Server
    // zip: the second waits for what came before it.  B05.ZIP writes into
    // the Code Server directory itself: it joins the batch only when its
    // entry table shows that none of its files is one that a zip of the
    // batch reads or writes, and a later zip joins it only on the same
    // terms; else, and when the table cannot be read, it waits for what
    // came before it and what comes after waits for it.  Every unpack
    // directory lies below the extraction directory this run made new,
    // which B05.ZIP meets the same way whether it runs alone or not.
    std::vector<std::string> directNames;  // of the B05.ZIP in the batch
    bool directInBatch = false;
    auto flush = [&](ZipBatch& batch) {
      directInBatch = false;
      RunBatch(batch);
      for (const ZipJob& job : batch.jobs) {
        args.text1 = job.zipName.c_str();
        Report(MSG_UPDATING_ZIP, args);
        if (!job.processed) {
          Report(MSG_ZIP_TOOL_FAILED, args);
          toolFailed = true;
        }
      }
      // What the tools left of these zips never meets the next ones.
      RemoveTree(".");
      batch.jobs.clear();
      batch.next = 0;
    };
    ZipBatch batch;
    batch.fixPath = &fixFull;
    batch.codeServerPath = &codeServerFull;
    for (; rc == NO_ERROR && zips.head != nullptr; DropFirstName(&zips)) {
      const std::string& zip = zips.head->name;
      bool direct = SameName(zip.c_str(), "B05.ZIP");
      bool clash = false;
      std::vector<std::string> others;
      for (const ZipJob& job : batch.jobs) {
        clash = clash || SameName(job.zipName.c_str(), zip.c_str());
        others.push_back(job.zipName);
      }
      bool known = true;  // B05.ZIP's entry table was read
      std::vector<std::string> names;
      if (direct) known = ReadDirectNames(JoinLocal(fixFull, zip.c_str()), names);
      bool apart = direct ? !known || !MayRunBeside(names, others)
                          : directInBatch && !MayRunBeside(directNames, {zip});
      if (clash || apart) flush(batch);
      batch.jobs.push_back({zip, std::to_string(batch.jobs.size()), false});
      if (direct && !known) flush(batch);
      if (direct && known) {
        directNames = std::move(names);
        directInBatch = true;
      }
    }
    flush(batch);
    if (rc == NO_ERROR) rc = ERROR_NO_MORE_FILES;
  }
  while (zips.head != nullptr) DropFirstName(&zips);

  if (!extraction.empty()) {
    // Back in the remembered directory the short name serves; should that
    // fail, the full one still names the same directory.
    if (DosSetCurrentDir(remembered.c_str()) != NO_ERROR)
      extraction = JoinLocal(remembered, extraction.c_str());
    // The owner lets go first: from then on the directory is a leftover
    // that any run may remove, this one included.
    if (ownerOpen) DosClose(owner);
    RemoveTree(extraction.c_str());
    DosDeleteDir(extraction.c_str());
  }
  if (rc == ERROR_NO_MORE_FILES) return toolFailed ? CODEPUSH_ZIP_TOOL_FAILED : CODEPUSH_OK;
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
