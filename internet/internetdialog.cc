// The Available Internet Software Updates dialog.  The dialog thread owns
// every variable here; the workers post their items to the list controls
// and one completion message each to the dialog.
//
// Overlapping requests: a version chosen while an update list is being
// fetched replaces that fetch (the running worker is stopped, and what it
// posted before is discarded); a download is refused while another one
// runs, and a selection made meanwhile does not enable Get.
#include "internet/internetdialog.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "common/ftpbinding.h"
#include "common/pathtext.h"
#include "internet/resources.h"
#include "internet/verify.h"
#include "internet/workers.h"
#include "platform/dos/module.h"
#include "platform/dos/thread.h"

#define ITEM_TEXT_SIZE 1024
#define WORKDIR_TEXT_LIMIT 260
// How long Cancel waits for a stopped download to end.
#define STOPPED_DOWNLOAD_WAIT_MS 2000

#define GROUPBOX_STYLE (SS_GROUPBOX | DT_MNEMONIC | WS_GROUP | WS_VISIBLE)

static const DIALOGITEM InternetItems[] = {
    {IDC_REPOSITORYGROUP, WC_STATIC, "~Software update repository", 5, 159, 230, 22,
     GROUPBOX_STYLE},
    {IDC_REPOSITORY, WC_COMBOBOX, nullptr, 11, 93, 218, 80,
     CBS_DROPDOWNLIST | WS_TABSTOP | WS_VISIBLE},
    {IDC_UPDATESGROUP, WC_STATIC, "Software ~updates", 5, 93, 230, 64, GROUPBOX_STYLE},
    {IDC_UPDATES, WC_LISTBOX, nullptr, 11, 99, 218, 52, LS_HORZSCROLL | WS_TABSTOP | WS_VISIBLE},
    {IDC_WORKDIRGROUP, WC_STATIC, "~Local working directory", 5, 55, 230, 36, GROUPBOX_STYLE},
    {IDC_WORKDIR, WC_ENTRYFIELD, "", 11, 72, 218, 8,
     ES_MARGIN | ES_AUTOSCROLL | WS_TABSTOP | WS_VISIBLE},
    {IDC_REMOVEDIR, WC_BUTTON, "~Remove directory after install", 11, 60, 218, 8,
     BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE},
    {IDC_STATUSGROUP, WC_STATIC, "Transmission status", 5, 30, 230, 23, SS_GROUPBOX | WS_VISIBLE},
    {IDC_STATUS, WC_STATIC, "No Software update selected", 11, 35, 218, 8,
     SS_TEXT | DT_LEFT | DT_VCENTER | WS_VISIBLE},
    {IDC_GET, WC_BUTTON, "~Get", 5, 6, 40, 14,
     BS_PUSHBUTTON | BS_DEFAULT | WS_GROUP | WS_TABSTOP | WS_VISIBLE},
    {DID_CANCEL, WC_BUTTON, "Cancel", 51, 6, 40, 14, BS_PUSHBUTTON | WS_VISIBLE},
    {IDC_INTERNETHELP, WC_BUTTON, "Help", 97, 6, 40, 14,
     BS_PUSHBUTTON | BS_HELP | BS_NOPOINTERFOCUS | WS_VISIBLE},
};

const DIALOGRESOURCE InternetDialog = {
    IDD_INTERNET,
    "Available Internet Software Updates",
    FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER,
    FS_DLGBORDER | WS_VISIBLE | WS_SAVEBITS | WS_CLIPSIBLINGS,
    0,
    0,
    240,
    184,
    InternetItems,
    sizeof InternetItems / sizeof InternetItems[0],
};

// The most recently started worker, for the whole run of the program: set
// by every start, never cleared.  Non-zero means that Cancel logs off.
static TID WorkerId = 0;

// The workers of this opening that may still run, one of each kind.
static TID VersionWorker = 0;
static TID UpdatesWorker = 0;
static BOOL UpdatesListing = FALSE;
static TID DownloadWorker = 0;
static BOOL Downloading = FALSE;
// Replaced update list fetches whose UM_UPDATESREPLACED has not arrived: what
// comes from the updates worker meanwhile is the replaced workers'.
static int PendingReplacements = 0;
// This opening's creation data; a scratch record when it has none.
static InternetDialogData* Choice = nullptr;
static InternetDialogData ScratchChoice;
// The working directory the running (or last) download was given.
static char DownloadDirectory[CCHMAXPATH];
// Why a worker's latest work failed, from UM_WORKERCAUSE: the status
// line's text (0: none given) and the cause that fills it.
struct WorkerCause {
  ULONG statusId = 0;
  std::string text;
};
static WorkerCause VersionsCause, UpdatesCause, DownloadCause;
// The record file that the latest download's refusal could not be added
// to, from UM_RECORDLOST; empty when none was lost.
static std::string LostRecord;

static HWND Control(HWND dialog, ULONG id) { return WinWindowFromID(dialog, id); }

static void ShowStatus(HWND dialog, ULONG stringId, const char* argument = nullptr) {
  ShowResourceText(WinQueryAnchorBlock(dialog), Control(dialog, IDC_STATUS), stringId, argument);
}

// The status line after a failed fetch: its cause when a worker gave one,
// else fallback.
static void ShowFailure(HWND dialog, const WorkerCause& cause, ULONG fallback) {
  if (cause.statusId != 0)
    ShowStatus(dialog, cause.statusId, cause.text.c_str());
  else
    ShowStatus(dialog, fallback);
}

static void EnableGet(HWND dialog, BOOL enable) {
  WinEnableWindow(Control(dialog, IDC_GET), enable);
}

static TID StartWorker(PFNTHREAD worker, void* request) {
  TID thread = 0;
  if (DosCreateThread(&thread, worker, reinterpret_cast<ULONG_PTR>(request),
                      CREATE_READY | STACK_SPARSE, WORKER_STACK_SIZE) != NO_ERROR)
    return 0;
  WorkerId = thread;
  return thread;
}

// Ends the FTP connections, through a binding of the dialog's own.
static void LogOff() {
  HMODULE module = NULLHANDLE;
  PFNFTPLOGOFF logoff = EntryAs<PFNFTPLOGOFF>(LoadEntry("FTPAPI", "FTPLOGOFF", &module));
  if (logoff != nullptr) logoff();
  if (module != NULLHANDLE) DosFreeModule(module);
}

// The version directory of the combo box's selected entry; null when none
// is selected or the entry names no directory.
static const char* SelectedVersion(HWND dialog) {
  HWND combo = Control(dialog, IDC_REPOSITORY);
  LONG index = static_cast<SHORT>(
      SHORT1FROMMR(WinSendMsg(combo, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID)));
  if (index == LIT_NONE) return nullptr;
  const char* version = static_cast<const char*>(
      PVOIDFROMMR(WinSendMsg(combo, LM_QUERYITEMHANDLE, MPFROMSHORT(index), MPVOID)));
  return version != nullptr && *version != '\0' ? version : nullptr;
}

// The update directory named by the updates list's selected line: its first
// word, into word (ITEM_TEXT_SIZE bytes); false when no line is selected or
// the line holds no word.
static bool SelectedUpdate(HWND dialog, char* word) {
  HWND list = Control(dialog, IDC_UPDATES);
  LONG index = static_cast<SHORT>(
      SHORT1FROMMR(WinSendMsg(list, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID)));
  word[0] = '\0';
  if (index == LIT_NONE) return false;
  char line[ITEM_TEXT_SIZE];
  line[0] = '\0';
  WinSendMsg(list, LM_QUERYITEMTEXT, MPFROM2SHORT(index, sizeof line), MPFROMP(line));
  const char* start = line + std::strspn(line, " ");
  size_t length = std::strcspn(start, " ");
  std::memcpy(word, start, length);
  word[length] = '\0';
  return length > 0;
}

static void InitDialog(HWND dialog, InternetDialogData* choice) {
  if (choice == nullptr) {
    ScratchChoice = InternetDialogData{};
    choice = &ScratchChoice;
  }
  Choice = choice;
  VersionWorker = 0;
  UpdatesWorker = 0;
  UpdatesListing = FALSE;
  DownloadWorker = 0;
  Downloading = FALSE;
  PendingReplacements = 0;
  DownloadDirectory[0] = '\0';
  EnableGet(dialog, FALSE);
  HWND field = Control(dialog, IDC_WORKDIR);
  WinSetWindowText(field, Choice->workingDirectory);
  WinPostMsg(field, EM_SETTEXTLIMIT, MPFROMSHORT(WORKDIR_TEXT_LIMIT), MPVOID);
  WinSendDlgItemMsg(dialog, IDC_REMOVEDIR, BM_SETCHECK,
                    MPFROMSHORT(Choice->removeAfterInstall ? 1 : 0), MPVOID);
  WinPostMsg(dialog, UM_LISTVERSIONS, MPVOID, MPVOID);
}

static void ListVersions(HWND dialog) {
  ListRequest* request = new (std::nothrow) ListRequest();
  if (request == nullptr) return;
  HWND combo = Control(dialog, IDC_REPOSITORY);
  request->dialog = dialog;
  request->list = combo;
  VersionsCause = WorkerCause();
  VersionWorker = StartWorker(VersionListThread, request);
  if (VersionWorker == 0) delete request;
  ShowStatus(dialog, IDS_LISTINGVERSIONS);
  WinEnableWindowUpdate(combo, FALSE);
}

static void VersionsListed(HWND dialog, BOOL listed) {
  VersionWorker = 0;
  if (listed) {
    ShowStatus(dialog, IDS_SELECTUPDATE);
  } else {
    ShowFailure(dialog, VersionsCause, IDS_NOUPDATES);
    EnableGet(dialog, FALSE);
  }
  HWND combo = Control(dialog, IDC_REPOSITORY);
  WinShowWindow(combo, TRUE);
  LONG found = static_cast<SHORT>(SHORT1FROMMR(WinSendMsg(
      combo, LM_SEARCHSTRING, MPFROM2SHORT(LSS_SUBSTRING, LIT_FIRST), MPFROMP("Server v4"))));
  WinPostMsg(combo, LM_SELECTITEM, MPFROMSHORT(found), MPFROMLONG(TRUE));
}

static void ListUpdates(HWND dialog) {
  ListRequest* request = new (std::nothrow) ListRequest();
  if (request == nullptr) return;
  HWND list = Control(dialog, IDC_UPDATES);
  const char* version = SelectedVersion(dialog);
  // The fetch under way gives way to this one.  The items it posted so far
  // arrive before UM_UPDATESREPLACED, which clears them away.
  if (UpdatesListing) {
    DosKillThread(UpdatesWorker);
    UpdatesListing = FALSE;
    ++PendingReplacements;
    WinPostMsg(dialog, UM_UPDATESREPLACED, MPVOID, MPVOID);
  }
  UpdatesCause = WorkerCause();
  // Without a version directory there is nothing to fetch.
  if (version != nullptr) {
    request->dialog = dialog;
    request->list = list;
    request->version = version;
    UpdatesWorker = StartWorker(UpdateListThread, request);
    UpdatesListing = UpdatesWorker != 0;
    if (UpdatesWorker == 0) delete request;
  } else {
    delete request;
  }
  WinSendMsg(list, LM_DELETEALL, MPVOID, MPVOID);
  EnableGet(dialog, FALSE);
  if (version == nullptr) return;
  ShowStatus(dialog, IDS_LISTINGUPDATES);
  WinEnableWindowUpdate(list, FALSE);
}

static void UpdatesReplaced(HWND dialog) {
  if (PendingReplacements > 0) --PendingReplacements;
  UpdatesCause = WorkerCause();
  WinSendMsg(Control(dialog, IDC_UPDATES), LM_DELETEALL, MPVOID, MPVOID);
  EnableGet(dialog, FALSE);
  if (UpdatesListing) ShowStatus(dialog, IDS_LISTINGUPDATES);
}

static void UpdatesListed(HWND dialog, BOOL listed) {
  // A replaced fetch's completion comes before its UM_UPDATESREPLACED.
  if (PendingReplacements > 0) return;
  UpdatesListing = FALSE;
  UpdatesWorker = 0;
  HWND list = Control(dialog, IDC_UPDATES);
  if (listed) {
    ShowStatus(dialog, IDS_SELECTUPDATE);
  } else {
    WinSendMsg(list, LM_DELETEALL, MPVOID, MPVOID);
    ShowFailure(dialog, UpdatesCause, IDS_NOUPDATES);
    EnableGet(dialog, FALSE);
  }
  WinShowWindow(list, TRUE);
}

// LN_SELECT: an update that names a directory may be fetched, unless a
// download runs already.
static void UpdateSelected(HWND dialog) {
  if (Downloading) return;
  char word[ITEM_TEXT_SIZE];
  if (!SelectedUpdate(dialog, word)) {
    EnableGet(dialog, FALSE);
    return;
  }
  EnableGet(dialog, TRUE);
  ShowStatus(dialog, IDS_READYTOGET);
}

// True when text holds nothing but blanks.
static bool Blank(const char* text) { return text[std::strspn(text, " ")] == '\0'; }

// UM_DOWNLOAD: starts the download of the selected update, unless one runs
// already or the choices name no update or no working directory (nothing
// changes then).
static void Download(HWND dialog) {
  if (Downloading) return;
  const char* version = SelectedVersion(dialog);
  char word[ITEM_TEXT_SIZE];
  if (version == nullptr || !SelectedUpdate(dialog, word)) return;
  HWND field = Control(dialog, IDC_WORKDIR);
  // A directory name too long for the request is refused, never cut into
  // the name of another directory.
  if (WinQueryWindowTextLength(field) >= CCHMAXPATH) return;
  if (std::strlen(version) + 1 + std::strlen(word) >= CCHMAXPATH) return;
  DownloadRequest* request = new (std::nothrow) DownloadRequest();
  if (request == nullptr) return;
  WinQueryWindowText(field, CCHMAXPATH, request->localDirectory);
  if (Blank(request->localDirectory)) {
    delete request;
    return;
  }
  request->dialog = dialog;
  std::strcpy(request->updatePath, version);
  std::strcat(request->updatePath, "/");
  std::strcat(request->updatePath, word);
  std::strcpy(DownloadDirectory, request->localDirectory);
  request->forCodeServer = Choice != nullptr && Choice->forCodeServer;
  DownloadCause = WorkerCause();
  LostRecord.clear();
  DownloadWorker = StartWorker(DownloadThread, request);
  if (DownloadWorker == 0) {
    delete request;
  } else {
    Downloading = TRUE;
  }
  ShowStatus(dialog, IDS_RETRIEVING);
  EnableGet(dialog, FALSE);
}

static void DownloadDone(HWND dialog, BOOL fetched, LONG code) {
  Downloading = FALSE;
  DownloadWorker = 0;
  LogOff();
  if (fetched) {
    // The directory the update went into, whatever the field holds now.
    std::strcpy(Choice->workingDirectory, DownloadDirectory);
    Choice->removeAfterInstall =
        SHORT1FROMMR(WinSendDlgItemMsg(dialog, IDC_REMOVEDIR, BM_QUERYCHECK, MPVOID, MPVOID)) != 0;
    ShowStatus(dialog, IDS_RECEIVED);
    WinDismissDlg(dialog, 1);
    return;
  }
  if (DownloadCause.statusId != 0) {
    ShowFailure(dialog, DownloadCause, IDS_FTPERROR);
  } else if (code == DOWNLOAD_NOT_VERIFIED) {
    ShowStatus(dialog, IDS_NOTVERIFIED);
  } else if (code != 0) {
    char* text = FtpErrorMessage(code, VXFIX_FTP_STRINGS);
    ShowStatus(dialog, IDS_FTPERRORTEXT, text);
    delete[] text;
  } else {
    ShowStatus(dialog, IDS_FTPERROR);
  }
  char word[ITEM_TEXT_SIZE];
  EnableGet(dialog, SelectedVersion(dialog) != nullptr && SelectedUpdate(dialog, word));
  // The refusal stands in the status line; the user learns that its
  // record is missing.
  if (!LostRecord.empty()) {
    HAB hab = WinQueryAnchorBlock(dialog);
    char format[ITEM_TEXT_SIZE], text[ITEM_TEXT_SIZE];
    WinLoadString(hab, 0, IDS_RECORDNOTWRITTEN, sizeof format, format);
    std::snprintf(text, sizeof text, format, LostRecord.c_str());
    LostRecord.clear();
    WinMessageBox(HWND_DESKTOP, dialog, text, InternetDialog.title, 0,
                  MB_OK | MB_WARNING | MB_MOVEABLE);
  }
}

// A stopped download ends at once; until then its transfer may still hold
// a partial file in the working directory.
static void AwaitStoppedDownload() {
  if (!Downloading) return;
  DosKillThread(DownloadWorker);
  DosWaitThreadEnd(DownloadWorker, STOPPED_DOWNLOAD_WAIT_MS);
}

// Cancel after any worker was ever started: every worker of this opening
// that still runs is stopped before the connections end.  The working
// directory is left as it is: a download writes into it only once the
// update has been fetched and verified beside it, so a stopped one left
// nothing there, and what is there is the user's.
static void Cancel(HWND dialog) {
  if (WorkerId == 0) return;
  DosKillThread(WorkerId);
  for (TID worker : {VersionWorker, UpdatesWorker, DownloadWorker})
    if (worker != 0) DosKillThread(worker);
  LogOff();
  AwaitStoppedDownload();
  ShowStatus(dialog, IDS_ABORTED);
}

static void FreeVersionHandles(HWND dialog) {
  HWND combo = Control(dialog, IDC_REPOSITORY);
  LONG count = static_cast<LONG>(LONGFROMMR(WinSendMsg(combo, LM_QUERYITEMCOUNT, MPVOID, MPVOID)));
  for (LONG i = 0; i < count; ++i) {
    char* version = static_cast<char*>(
        PVOIDFROMMR(WinSendMsg(combo, LM_QUERYITEMHANDLE, MPFROMSHORT(i), MPVOID)));
    if (version != nullptr) {
      WinSendMsg(combo, LM_SETITEMHANDLE, MPFROMSHORT(i), MPVOID);
      delete[] version;
    }
  }
}

MRESULT InternetDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      InitDialog(hwnd, static_cast<InternetDialogData*>(PVOIDFROMMP(mp2)));
      break;

    case UM_LISTVERSIONS:
      ListVersions(hwnd);
      return 0;

    case UM_VERSIONSLISTED:
      VersionsListed(hwnd, LONGFROMMP(mp1) != 0);
      return 0;

    case UM_LISTUPDATES:
      ListUpdates(hwnd);
      return 0;

    case UM_UPDATESREPLACED:
      UpdatesReplaced(hwnd);
      return 0;

    case UM_UPDATESLISTED:
      UpdatesListed(hwnd, LONGFROMMP(mp1) != 0);
      return 0;

    case UM_DOWNLOAD:
      Download(hwnd);
      return 0;

    case UM_WORKERCAUSE: {
      char* text = static_cast<char*>(PVOIDFROMMP(mp2));
      WorkerCause cause = {SHORT1FROMMP(mp1), text != nullptr ? text : ""};
      delete[] text;
      switch (SHORT2FROMMP(mp1)) {
        case UM_VERSIONSLISTED:
          VersionsCause = cause;
          break;
        case UM_UPDATESLISTED:
          // A replaced fetch's cause comes before its UM_UPDATESREPLACED.
          UpdatesCause = cause;
          break;
        case UM_DOWNLOADDONE:
          DownloadCause = cause;
          break;
      }
      return 0;
    }

    case UM_RECORDLOST: {
      char* text = static_cast<char*>(PVOIDFROMMP(mp2));
      LostRecord = text != nullptr ? text : "";
      delete[] text;
      return 0;
    }

    case UM_DOWNLOADDONE:
      DownloadDone(hwnd, LONGFROMMP(mp1) != 0, static_cast<LONG>(LONGFROMMP(mp2)));
      return 0;

    case WM_CONTROL: {
      ULONG id = SHORT1FROMMP(mp1);
      USHORT code = SHORT2FROMMP(mp1);
      if (id == IDC_REPOSITORY && code == CBN_EFCHANGE) {
        WinSendMsg(hwnd, UM_LISTUPDATES, MPVOID, MPVOID);
      } else if (id == IDC_UPDATES && code == LN_SELECT) {
        UpdateSelected(hwnd);
      } else if (id == IDC_UPDATES && code == LN_ENTER) {
        WinPostMsg(hwnd, UM_DOWNLOAD, MPVOID, MPVOID);
        return 0;
      }
      break;
    }

    // Enter in the updates list has asked for the download through
    // LN_ENTER already; it must not press Get as well.
    case WM_CHAR: {
      USHORT flags = SHORT1FROMMP(mp1);
      USHORT key = SHORT2FROMMP(mp2);
      if (WinQueryFocus(HWND_DESKTOP) == Control(hwnd, IDC_UPDATES) && (flags & KC_VIRTUALKEY) &&
          (key == VK_NEWLINE || key == VK_ENTER))
        return 0;
      break;
    }

    case WM_COMMAND:
      switch (SHORT1FROMMP(mp1)) {
        case IDC_GET:
          WinPostMsg(hwnd, UM_DOWNLOAD, MPVOID, MPVOID);
          return 0;
        case DID_CANCEL:
          Cancel(hwnd);
          break;
      }
      break;

    case WM_DESTROY:
      FreeVersionHandles(hwnd);
      break;
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}
