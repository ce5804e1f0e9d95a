// The Send Problem Determination Info dialog.  The dialog thread owns every
// variable here; the transfer thread reports only through UM_SENDSTATUS and
// UM_SENDDONE, whose texts change owner with the message.
#include "reportsender/senddialog.h"

#include <new>

#include "common/dialogframe.h"
#include "common/ftpbinding.h"
#include "common/pathtext.h"
#include "platform/dos/module.h"
#include "platform/dos/thread.h"
#include "reportsender/resources.h"
#include "reportsender/sendthread.h"

#define ENTRY_BUFFER_SIZE 1024
#define ENTRY_TEXT_LIMIT 260
#define SEND_STACK_SIZE 16384
#define FILE_PATTERN "*.RAM"

char* HelpFileName = nullptr;

static DIALOGFRAME Frame;
static TID SendThreadId = 0;
static BOOL SendActive = 0;

BOOL SendInProgress() { return SendActive; }

static HWND Control(HWND dialog, ULONG id) { return WinWindowFromID(dialog, id); }

static void ShowStatus(HWND dialog, ULONG stringId, const char* argument) {
  ShowResourceText(WinQueryAnchorBlock(dialog), Control(dialog, IDC_STATUS), stringId, argument);
}

static void EnableSend(HWND dialog, BOOL enable) {
  WinEnableWindow(Control(dialog, IDC_SEND), enable);
}

static void EnableCancel(HWND dialog, BOOL enable) {
  WinEnableWindow(Control(dialog, DID_CANCEL), enable);
}

// EN_CHANGE of the entry field while no transfer runs.  A path too long
// for the transfer record is no disk file to IsDiskFile either: the file
// calls refuse what does not fit their 260-byte buffers.
static void CheckEntry(HWND dialog) {
  char text[ENTRY_BUFFER_SIZE];
  WinQueryWindowText(Control(dialog, IDC_SOURCEFILE), sizeof text, text);
  if (text[0] != '\0' && IsDiskFile(text)) {
    EnableSend(dialog, TRUE);
    ShowStatus(dialog, IDS_READY, FileNamePart(text));
  } else {
    EnableSend(dialog, FALSE);
    ShowStatus(dialog, IDS_NOTREADY, nullptr);
  }
}

static void StartSend(HWND dialog) {
  HWND entry = Control(dialog, IDC_SOURCEFILE);
  // After a transfer Send is enabled whatever the entry holds: a path longer
  // than the record holds is refused here rather than cut into the path of
  // another file.
  if (WinQueryWindowTextLength(entry) >= SEND_PATH_SIZE) {
    EnableSend(dialog, FALSE);
    ShowStatus(dialog, IDS_NOTREADY, nullptr);
    return;
  }
  SendRequest* request = new (std::nothrow) SendRequest();
  if (request == nullptr) return;
  request->Dialog = dialog;
  WinQueryWindowText(entry, SEND_PATH_SIZE, request->FilePath);
  TID thread = 0;
  if (DosCreateThread(&thread, SendThread, reinterpret_cast<ULONG_PTR>(request),
                      CREATE_READY | STACK_SPARSE, SEND_STACK_SIZE) != NO_ERROR) {
    delete request;
    return;
  }
  SendThreadId = thread;
  SendActive = 1;
  EnableSend(dialog, FALSE);
  EnableCancel(dialog, TRUE);
}

static void CancelSend(HWND dialog) {
  if (!SendActive) return;
  // The thread is stopped before the FTP service is told to log off, so
  // that the failure the log-off causes in it is never reported.
  BOOL stopped = DosKillThread(SendThreadId) == NO_ERROR;
  HMODULE module = 0;
  PFNFTPLOGOFF logoff = EntryAs<PFNFTPLOGOFF>(LoadEntry("FTPAPI", "FTPLOGOFF", &module));
  if (logoff != nullptr) logoff();
  if (module != 0) DosFreeModule(module);
  EnableSend(dialog, TRUE);
  EnableCancel(dialog, FALSE);
  if (stopped) {
    ShowStatus(dialog, IDS_ABORTED, nullptr);
    SendActive = 0;
  }
}

static void PickSourceFile(HWND dialog) {
  char title[ENTRY_BUFFER_SIZE];
  WinLoadString(WinQueryAnchorBlock(dialog), 0, IDS_FILEDLGTITLE, sizeof title, title);
  char* file = PickFile(dialog, title, FILE_PATTERN);
  if (file == nullptr) return;
  WinSetWindowText(Control(dialog, IDC_SOURCEFILE), file);
  ShowStatus(dialog, IDS_READY, FileNamePart(file));
  delete[] file;
}

MRESULT SendDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG: {
      StartDialogFrame(WinQueryAnchorBlock(hwnd), hwnd, &Frame, IDH_SENDPD, IDC_HELP, HelpFileName);
      SendActive = 0;
      EnableCancel(hwnd, FALSE);
      const char* chosen = static_cast<const char*>(PVOIDFROMMP(mp2));
      if (chosen != nullptr) {
        WinSetWindowText(Control(hwnd, IDC_SOURCEFILE), chosen);
        ShowStatus(hwnd, IDS_READY, FileNamePart(chosen));
      } else {
        EnableSend(hwnd, FALSE);
      }
      WinPostMsg(Control(hwnd, IDC_SOURCEFILE), EM_SETTEXTLIMIT, MPFROMSHORT(ENTRY_TEXT_LIMIT),
                 MPVOID);
      return MRFROMLONG(FALSE);
    }

    case WM_CONTROL:
      if (SHORT1FROMMP(mp1) == IDC_SOURCEFILE && SHORT2FROMMP(mp1) == EN_CHANGE && !SendActive)
        CheckEntry(hwnd);
      return 0;

    case WM_COMMAND:
      switch (SHORT1FROMMP(mp1)) {
        case IDC_SEND:
          StartSend(hwnd);
          return 0;
        case IDC_FIND:
          WinPostMsg(hwnd, UM_PICKFILE, MPVOID, MPVOID);
          return 0;
        case DID_CANCEL:
          CancelSend(hwnd);
          return 0;
      }
      break;

    // Cancel and Escape never end the dialog; closing the window does, also
    // while a transfer runs.
    case WM_CLOSE:
      WinDismissDlg(hwnd, DID_CANCEL);
      return 0;

    case UM_PICKFILE:
      PickSourceFile(hwnd);
      return 0;

    case UM_SENDSTATUS: {
      char* text = static_cast<char*>(PVOIDFROMMP(mp2));
      ShowStatus(hwnd, LONGFROMMP(mp1), text);
      delete[] text;
      return 0;
    }

    case UM_SENDDONE:
      EnableSend(hwnd, TRUE);
      EnableCancel(hwnd, FALSE);
      SendActive = 0;
      return 0;

    case WM_ADJUSTWINDOWPOS: {
      PSWP position = static_cast<PSWP>(PVOIDFROMMP(mp1));
      if (position->fl & SWP_MINIMIZE) {
        WinShowWindow(hwnd, FALSE);
        WinShowWindow(Control(hwnd, IDC_SEND), FALSE);
      } else if (position->fl & SWP_RESTORE) {
        WinShowWindow(Control(hwnd, IDC_SEND), TRUE);
      }
      break;
    }

    case WM_QUERYHELPINFO:
      return MRFROMP(reinterpret_cast<void*>(Frame.helpInstance));

    case WM_DESTROY:
      EndDialogFrame(&Frame);
      break;
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}
