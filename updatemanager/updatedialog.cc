// The Software Update dialog.  The dialog thread owns every variable here;
// the update thread works on the request while Running is set and reports
// back only through UM_RUNDONE and UM_STARTFAILED.
#include "updatemanager/updatedialog.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/dialogframe.h"
#include "common/ftpbinding.h"
#include "common/pathtext.h"
#include "internet/fileops.h"
#include "internet/internetdialog.h"
#include "platform/dos/file.h"
#include "platform/dos/module.h"
#include "platform/dos/thread.h"
#include "platform/kit/visibletext.h"
#include "updatemanager/request.h"
#include "updatemanager/resources.h"
#include "updatemanager/updaterun.h"
#include "updatemanager/workingdirectory.h"

#define TEXT_SIZE 1024
#define LOCATION_TEXT_LIMIT 260
#define UPDATE_STACK_SIZE 40960
#define PACKAGE_PATTERN "*.lst"

static const char kLocalSeparator = '/';

#define GROUPBOX_STYLE (SS_GROUPBOX | WS_GROUP | WS_VISIBLE)
#define ENTRY_STYLE (ES_MARGIN | ES_AUTOSCROLL | WS_GROUP | WS_TABSTOP | WS_VISIBLE)

// Template order is the tab order.  The four action buttons form one group
// with the Create backup check box between them.
static const DIALOGITEM UpdateItems[] = {
    {IDC_ACTIONGROUP, WC_STATIC, "Software update action", 4, 120, 177, 64, GROUPBOX_STYLE},
    {IDC_APPLYCODESERVER, WC_BUTTON, "~Apply to Code Server", 10, 164, 170, 10,
     BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP | WS_VISIBLE},
    {IDC_APPLYWORKSTATION, WC_BUTTON, "A~pply to Workstation", 10, 154, 170, 10,
     BS_AUTORADIOBUTTON | WS_VISIBLE},
    {IDC_BACKUP, WC_BUTTON, "~Create backup", 20, 144, 160, 10,
     BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE},
    {IDC_RESTORE, WC_BUTTON, "~Restore backup", 10, 134, 170, 10, BS_AUTORADIOBUTTON | WS_VISIBLE},
    {IDC_DELETE, WC_BUTTON, "~Delete backup", 10, 124, 170, 10, BS_AUTORADIOBUTTON | WS_VISIBLE},
    {IDC_SOURCEGROUP, WC_STATIC, "Software update source", 4, 94, 177, 22, GROUPBOX_STYLE},
    {IDC_LOCAL, WC_BUTTON, "~Local", 40, 98, 60, 10,
     BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP | WS_VISIBLE},
    {IDC_INTERNET, WC_BUTTON, "~Internet", 110, 98, 60, 10,
     BS_AUTORADIOBUTTON | WS_TABSTOP | WS_VISIBLE},
    {IDC_LOCATIONGROUP, WC_STATIC, "~Software update location", 4, 62, 177, 28,
     GROUPBOX_STYLE | DT_MNEMONIC},
    {IDC_LOCATION, WC_ENTRYFIELD, "", 12, 66, 120, 8, ENTRY_STYLE},
    {IDC_FIND, WC_BUTTON, "~Find...", 139, 66, 40, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
    {IDC_CODESERVERGROUP, WC_STATIC, "~Code Server location", 4, 30, 177, 28,
     GROUPBOX_STYLE | DT_MNEMONIC},
    {IDC_CODESERVER, WC_ENTRYFIELD, "", 12, 36, 161, 8, ENTRY_STYLE},
    {IDC_OK, WC_BUTTON, "~OK", 4, 4, 40, 14,
     BS_PUSHBUTTON | BS_DEFAULT | WS_GROUP | WS_TABSTOP | WS_VISIBLE},
    {IDC_HELP, WC_BUTTON, "Help", 53, 4, 40, 14,
     BS_PUSHBUTTON | BS_HELP | BS_NOPOINTERFOCUS | WS_VISIBLE},
};

const DIALOGRESOURCE UpdateDialog = {
    IDD_UPDATE,
    "Software Update",
    FCF_TITLEBAR | FCF_SYSMENU | FCF_MINBUTTON,
    FS_SIZEBORDER | WS_VISIBLE,
    0,
    0,
    185,
    190,
    UpdateItems,
    sizeof UpdateItems / sizeof UpdateItems[0],
};

// Every control of the dialog has the help panel of its own number.
static const HELPSUBITEM UpdateDialogHelp[] = {
    {IDC_APPLYWORKSTATION, IDC_APPLYWORKSTATION},
    {IDC_RESTORE, IDC_RESTORE},
    {IDC_DELETE, IDC_DELETE},
    {IDC_BACKUP, IDC_BACKUP},
    {IDC_APPLYCODESERVER, IDC_APPLYCODESERVER},
    {IDC_LOCAL, IDC_LOCAL},
    {IDC_INTERNET, IDC_INTERNET},
    {IDC_LOCATION, IDC_LOCATION},
    {IDC_FIND, IDC_FIND},
    {IDC_CODESERVER, IDC_CODESERVER},
    {IDC_OK, IDC_OK},
};
static const HELPSUBITEM FileDialogHelp[] = {{DID_FILE_DIALOG, DID_FILE_DIALOG}};
static const HELPSUBITEM InternetDialogHelp[] = {{IDD_INTERNET, IDD_INTERNET}};
static const HELPSUBTABLE UpdateSubtables[] = {
    {IDH_UPDATE_DIALOG, UpdateDialogHelp, sizeof UpdateDialogHelp / sizeof UpdateDialogHelp[0]},
    {IDH_UPDATE_FILEDLG, FileDialogHelp, 1},
    {IDH_UPDATE_INTERNET, InternetDialogHelp, 1},
};
static const HELPITEM UpdateHelpItems[] = {
    {IDD_UPDATE, IDH_UPDATE_DIALOG, IDD_UPDATE},
    {DID_FILE_DIALOG, IDH_UPDATE_FILEDLG, DID_FILE_DIALOG},
    {IDD_INTERNET, IDH_UPDATE_INTERNET, IDD_INTERNET},
};
const HELPTABLERESOURCE UpdateHelpTable = {
    IDH_UPDATE,
    UpdateHelpItems,
    sizeof UpdateHelpItems / sizeof UpdateHelpItems[0],
    UpdateSubtables,
    sizeof UpdateSubtables / sizeof UpdateSubtables[0],
};

// Dialog state, for the life of the dialog.
std::string HelpFileName;
static UpdateRequest* Request = nullptr;
static DIALOGFRAME Frame;
static BOOL InternetUnavailable = FALSE;
// TRUE from OK until UM_RUNDONE or UM_STARTFAILED.
static BOOL Running = FALSE;
// The focus belongs on OK once the posted rule of the chosen action has
// enabled it (a disabled button cannot take the focus).
static BOOL FocusOkPending = FALSE;
// The FTP service probed at start-up stays loaded until the program ends.
static HMODULE FtpProbeModule = NULLHANDLE;

static HWND Control(HWND dialog, ULONG id) { return WinWindowFromID(dialog, id); }

static BOOL IsChecked(HWND dialog, ULONG id) {
  return SHORT1FROMMR(WinSendDlgItemMsg(dialog, id, BM_QUERYCHECK, MPVOID, MPVOID)) != 0;
}

static void SetCheck(HWND dialog, ULONG id, BOOL check) {
  WinSendDlgItemMsg(dialog, id, BM_SETCHECK, MPFROMSHORT(check ? 1 : 0), MPVOID);
}

static void Enable(HWND dialog, const ULONG* ids, size_t count, BOOL enable) {
  for (size_t i = 0; i < count; ++i) WinEnableWindow(Control(dialog, ids[i]), enable);
}

static void EnableOk(HWND dialog, BOOL enable) { WinEnableWindow(Control(dialog, IDC_OK), enable); }

static BOOL ApplyChosen(HWND dialog) {
  return IsChecked(dialog, IDC_APPLYWORKSTATION) || IsChecked(dialog, IDC_APPLYCODESERVER);
}

static void ShowMessage(HWND dialog, const char* text, ULONG style) {
  WinMessageBox(HWND_DESKTOP, dialog, text, Frame.title, 0, style);
}

// The full path name of a location field's text; the text itself when it
// cannot be expanded.
static std::string FullPathOf(HWND field) {
  char text[TEXT_SIZE];
  char full[TEXT_SIZE];
  WinQueryWindowText(field, sizeof text, text);
  if (DosQueryPathInfo(text, FIL_QUERYFULLNAME, full, sizeof full) != NO_ERROR) return text;
  return full;
}

BOOL IsCodeServerDir(const char* directory) {
  if (directory == nullptr) return FALSE;
  std::string zip = std::string(directory) + kLocalSeparator + "B01.ZIP";
  std::string copyright = std::string(directory) + kLocalSeparator + "CPYRIGHT.DAT";
  return IsDiskFile(zip.c_str()) && IsDiskFile(copyright.c_str());
}

BOOL ValidateLocations(HWND dialog) {
  char text[TEXT_SIZE];
  WinQueryWindowText(Control(dialog, IDC_LOCATION), sizeof text, text);
  FILESTATUS3 status;
  // A control character would reach the response file, the log or
  // codepush's command line: such a location is never valid.
  if (text[0] == '\0' || HasControlCharacter(text) ||
      DosQueryPathInfo(text, FIL_STANDARD, &status, sizeof status) != NO_ERROR)
    return FALSE;
  if (!IsChecked(dialog, IDC_APPLYCODESERVER)) return TRUE;
  WinQueryWindowText(Control(dialog, IDC_CODESERVER), sizeof text, text);
  return text[0] != '\0' && !HasControlCharacter(text) && IsCodeServerDir(text);
}

void PackageLocation(const char* file, char* location, size_t size) {
  if (size == 0) return;
  location[0] = '\0';
  const char* slash = std::strrchr(file, kLocalSeparator);
  size_t length = slash != nullptr ? static_cast<size_t>(slash - file) : 0;
  // A package at the root lies in the root directory itself.
  if (slash != nullptr && length == 0) length = 1;
  if (length >= size) return;
  std::memcpy(location, file, length);
  location[length] = '\0';
}

// The enabling rule of an action button that has been clicked.
static void ApplyActionRule(HWND dialog, ULONG id) {
  static const ULONG workstationOn[] = {IDC_SOURCEGROUP, IDC_LOCAL, IDC_LOCATIONGROUP,
                                        IDC_LOCATION,    IDC_FIND,  IDC_BACKUP};
  static const ULONG workstationOff[] = {IDC_CODESERVERGROUP, IDC_CODESERVER};
  static const ULONG codeServerOn[] = {
      IDC_CODESERVERGROUP, IDC_CODESERVER, IDC_SOURCEGROUP, IDC_LOCAL,
      IDC_LOCATIONGROUP,   IDC_LOCATION,   IDC_FIND};
  static const ULONG codeServerOff[] = {IDC_BACKUP};
  static const ULONG backupOff[] = {IDC_SOURCEGROUP,   IDC_LOCAL,           IDC_INTERNET,
                                    IDC_LOCATIONGROUP, IDC_LOCATION,        IDC_FIND,
                                    IDC_BACKUP,        IDC_CODESERVERGROUP, IDC_CODESERVER};
  switch (id) {
    case IDC_APPLYWORKSTATION:
      Enable(dialog, workstationOn, sizeof workstationOn / sizeof workstationOn[0], TRUE);
      Enable(dialog, workstationOff, sizeof workstationOff / sizeof workstationOff[0], FALSE);
      WinEnableWindow(Control(dialog, IDC_INTERNET), !InternetUnavailable);
      EnableOk(dialog, ValidateLocations(dialog));
      break;
    case IDC_APPLYCODESERVER:
      Enable(dialog, codeServerOn, sizeof codeServerOn / sizeof codeServerOn[0], TRUE);
      Enable(dialog, codeServerOff, sizeof codeServerOff / sizeof codeServerOff[0], FALSE);
      WinEnableWindow(Control(dialog, IDC_INTERNET), !InternetUnavailable);
      EnableOk(dialog, ValidateLocations(dialog));
      break;
    case IDC_RESTORE:
    case IDC_DELETE:
      Enable(dialog, backupOff, sizeof backupOff / sizeof backupOff[0], FALSE);
      EnableOk(dialog, TRUE);
      break;
  }
}

static void InitDialog(HWND dialog, UpdateRequest* request) {
  Request = request;
  Running = FALSE;
  StartDialogFrame(WinQueryAnchorBlock(dialog), dialog, &Frame, IDH_UPDATE, IDC_HELP,
                   HelpFileName.c_str());
  EnableOk(dialog, FALSE);

  ULONG chosen = IDC_APPLYCODESERVER;
  BOOL single = TRUE;
  switch (RequestAction(*request)) {
    case REQ_APPLY:
      chosen = IDC_APPLYWORKSTATION;
      break;
    case REQ_RESTORE:
      chosen = IDC_RESTORE;
      break;
    case REQ_DELETE:
      chosen = IDC_DELETE;
      break;
    default:
      single = FALSE;
      break;
  }
  SetCheck(dialog, chosen, TRUE);
  WinPostMsg(dialog, WM_CONTROL, MPFROM2SHORT(chosen, BN_CLICKED),
             MPFROMHWND(Control(dialog, chosen)));

  SetCheck(dialog, IDC_BACKUP, (request->Flags & REQ_BACKUP) != 0);
  SetCheck(dialog, IDC_LOCAL, TRUE);
  if (request->Source) WinSetWindowText(Control(dialog, IDC_LOCATION), request->Source->c_str());
  WinPostMsg(Control(dialog, IDC_LOCATION), EM_SETTEXTLIMIT, MPFROMSHORT(LOCATION_TEXT_LIMIT),
             MPVOID);
  // Code Server paths here are full Linux paths, far longer than the entry
  // field's default of 32 characters: the field takes a whole path.
  WinPostMsg(Control(dialog, IDC_CODESERVER), EM_SETTEXTLIMIT, MPFROMSHORT(LOCATION_TEXT_LIMIT),
             MPVOID);
  FocusOkPending = single;
  if (single) WinSetFocus(HWND_DESKTOP, Control(dialog, IDC_OK));

  // Whether the FTP service can be loaded at all; the entry is never called.
  HMODULE probe = FtpProbeModule;
  LoadEntry("FTPAPI", "FTPPING", &probe);
  if (FtpProbeModule == NULLHANDLE) FtpProbeModule = probe;
  InternetUnavailable = probe == NULLHANDLE;
  if (InternetUnavailable) WinEnableWindow(Control(dialog, IDC_INTERNET), FALSE);
}

// OK: the choices become the request, and the run starts on its own thread.
static void StartRun(HWND dialog) {
  if (Running) return;
  UpdateRequest& request = *Request;
  request.Flags = 0;
  if (ApplyChosen(dialog)) {
    request.Source = FullPathOf(Control(dialog, IDC_LOCATION));
    request.Flags = REQ_APPLY;
    if (IsChecked(dialog, IDC_BACKUP)) request.Flags |= REQ_BACKUP;
  }
  if (IsChecked(dialog, IDC_RESTORE)) request.Flags = REQ_RESTORE;
  if (IsChecked(dialog, IDC_DELETE)) request.Flags = REQ_DELETE;
  if (IsChecked(dialog, IDC_INTERNET)) request.Flags |= REQ_INTERNET;
  if (IsChecked(dialog, IDC_APPLYCODESERVER)) {
    request.CodeServer = FullPathOf(Control(dialog, IDC_CODESERVER));
    request.Flags |= REQ_CODESERVER;
  }

  request.Window = dialog;
  TID thread = 0;
  APIRET rc = DosCreateThread(&thread, RunUpdateThread, reinterpret_cast<ULONG_PTR>(&request),
                              CREATE_READY | STACK_SPARSE, UPDATE_STACK_SIZE);
  Running = TRUE;
  EnableOk(dialog, FALSE);
  WinEnableWindow(dialog, FALSE);
  // Without a thread nothing would give the dialog back: it reports the
  // failure as a start that failed, which enables it again.
  if (rc != NO_ERROR)
    WinPostMsg(dialog, UM_STARTFAILED, MPFROMLONG(rc), MPFROMLONG(request.Flags & REQ_CODESERVER));
}

static void FindUpdate(HWND dialog) {
  if (IsChecked(dialog, IDC_INTERNET)) {
    // The dialog works on a copy of the program's values and changes it
    // only when an update has been received.
    InternetDialogData choice = {};
    std::snprintf(choice.workingDirectory, sizeof choice.workingDirectory, "%s", WorkingDirectory);
    choice.removeAfterInstall = RemoveAfterInstall;
    choice.forCodeServer = IsChecked(dialog, IDC_APPLYCODESERVER);
    ULONG result = WinDlgBox(HWND_DESKTOP, dialog, InternetDlgProc, 0, IDD_INTERNET, &choice);
    std::strcpy(WorkingDirectory, choice.workingDirectory);
    RemoveAfterInstall = choice.removeAfterInstall;
    if (result != 0 && result != DID_CANCEL && result != DID_ERROR)
      WinSetWindowText(Control(dialog, IDC_LOCATION), WorkingDirectory);
  }
  if (IsChecked(dialog, IDC_LOCAL)) WinPostMsg(dialog, UM_PICKLOCAL, MPVOID, MPVOID);
}

static void PickLocal(HWND dialog) {
  char title[TEXT_SIZE];
  WinLoadString(WinQueryAnchorBlock(dialog), 0, IDS_FILEDLGTITLE, sizeof title, title);
  char* file = PickFile(dialog, title, PACKAGE_PATTERN);
  if (file == nullptr) return;
  char location[TEXT_SIZE];
  PackageLocation(file, location, sizeof location);
  delete[] file;
  WinSetWindowText(Control(dialog, IDC_LOCATION), location);
  EnableOk(dialog, ValidateLocations(dialog));
}

// A run's outcome: a Code Server run always has its box; a workstation
// run shows its outcome in the fields, emptied only when it did its work,
// and in its record in the log.  A record that could not be written never
// stands in for the run's own outcome: a failed run whose record is lost
// says both in one box, with the cause that the log would have held.
static void RunDone(HWND dialog, LONG result, BOOL codeServer) {
  Running = FALSE;
  EnableOk(dialog, TRUE);
  WinEnableWindow(dialog, TRUE);
  HAB hab = WinQueryAnchorBlock(dialog);
  const char* logPath = Request != nullptr ? Request->LogPath.c_str() : "";
  bool logFailed = Request != nullptr && Request->LogFailed;
  std::string cause = Request != nullptr ? VisibleText(Request->Cause) : std::string();
  char format[TEXT_SIZE];
  char text[TEXT_SIZE];
  if (result == 0) {
    WinSetWindowText(Control(dialog, IDC_LOCATION), "");
    WinSetWindowText(Control(dialog, IDC_CODESERVER), "");
    WinLoadString(hab, 0, IDS_CODESERVERUPDATED, sizeof text, text);
    if (codeServer) ShowMessage(dialog, text, MB_OK | MB_INFORMATION | MB_MOVEABLE);
  } else if (!codeServer && IsSuccessResult(result)) {
    // Done with warnings (the log counts it as applied): the fields keep
    // their text, and no box says it failed.
  } else if (logFailed) {
    WinLoadString(hab, 0, IDS_FAILEDLOGNOTWRITTEN, sizeof format, format);
    std::snprintf(text, sizeof text, format, cause.c_str(), logPath);
    ShowMessage(dialog, text, MB_OK | MB_WARNING | MB_MOVEABLE);
    return;
  } else if (codeServer) {
    WinLoadString(hab, 0, IDS_CODESERVERFAILED, sizeof format, format);
    std::snprintf(text, sizeof text, format, logPath);
    ShowMessage(dialog, text, MB_OK | MB_INFORMATION | MB_MOVEABLE);
  }
  // The run's outcome stands; the user learns that its record is missing.
  if (logFailed) {
    WinLoadString(hab, 0, IDS_LOGNOTWRITTEN, sizeof format, format);
    std::snprintf(text, sizeof text, format, logPath);
    ShowMessage(dialog, text, MB_OK | MB_WARNING | MB_MOVEABLE);
  }
}

static void StartFailed(HWND dialog, ULONG error, BOOL codeServer) {
  Running = FALSE;
  EnableOk(dialog, TRUE);
  WinEnableWindow(dialog, TRUE);
  char format[TEXT_SIZE];
  char text[TEXT_SIZE];
  WinLoadString(WinQueryAnchorBlock(dialog), 0,
                codeServer ? IDS_CODEPUSHNOTSTARTED : IDS_SETUPNOTSTARTED, sizeof format, format);
  std::snprintf(text, sizeof text, format, static_cast<unsigned int>(error));
  ShowMessage(dialog, text, MB_OK | MB_WARNING | MB_MOVEABLE);
}

// The working directory goes with the dialog when the user asked for that:
// removed when empty, else emptied of its plain files and removed if that
// leaves it empty.
static void RemoveWorkingDirectory() {
  if (!RemoveAfterInstall) return;
  APIRET rc = DosDeleteDir(WorkingDirectory);
  if (rc == ERROR_CURRENT_DIRECTORY || rc == ERROR_ACCESS_DENIED)
    ClearDirectory(WorkingDirectory, true);
}

MRESULT UpdateDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      InitDialog(hwnd, static_cast<UpdateRequest*>(PVOIDFROMMP(mp2)));
      return MRFROMLONG(FocusOkPending);

    case WM_CONTROL: {
      ULONG id = SHORT1FROMMP(mp1);
      USHORT code = SHORT2FROMMP(mp1);
      if (code == BN_CLICKED && (id == IDC_APPLYWORKSTATION || id == IDC_APPLYCODESERVER ||
                                 id == IDC_RESTORE || id == IDC_DELETE)) {
        ApplyActionRule(hwnd, id);
        if (FocusOkPending) {
          FocusOkPending = FALSE;
          if (WinIsWindowEnabled(Control(hwnd, IDC_OK)))
            WinSetFocus(HWND_DESKTOP, Control(hwnd, IDC_OK));
        }
      } else if (code == EN_CHANGE && (id == IDC_LOCATION || id == IDC_CODESERVER)) {
        // Restore and delete need no location: their OK stays enabled when
        // a finished run empties the fields.
        if (ApplyChosen(hwnd) && !Running) EnableOk(hwnd, ValidateLocations(hwnd));
      }
      break;
    }

    case WM_COMMAND:
      switch (SHORT1FROMMP(mp1)) {
        case DID_CANCEL:
          return 0;
        case IDC_FIND:
          FindUpdate(hwnd);
          return 0;
        case IDC_OK:
          StartRun(hwnd);
          return 0;
      }
      break;

    // No command ends the dialog; closing the window does, but not while a
    // run works on the request and may still use the working directory.
    case WM_CLOSE:
      if (!Running) WinDismissDlg(hwnd, DID_CANCEL);
      return 0;

    case UM_PICKLOCAL:
      PickLocal(hwnd);
      return 0;

    case UM_RUNDONE:
      RunDone(hwnd, static_cast<LONG>(LONGFROMMP(mp1)), LONGFROMMP(mp2) != 0);
      return 0;

    case UM_STARTFAILED:
      StartFailed(hwnd, LONGFROMMP(mp1), LONGFROMMP(mp2) != 0);
      return 0;

    case WM_ADJUSTWINDOWPOS: {
      PSWP position = static_cast<PSWP>(PVOIDFROMMP(mp1));
      if (position->fl & SWP_MINIMIZE) {
        WinShowWindow(hwnd, FALSE);
        WinShowWindow(Control(hwnd, IDC_OK), FALSE);
      } else if (position->fl & SWP_RESTORE) {
        WinShowWindow(Control(hwnd, IDC_OK), TRUE);
      }
      break;
    }

    case WM_QUERYHELPINFO:
      return MRFROMP(reinterpret_cast<void*>(Frame.helpInstance));

    case WM_DESTROY:
      EndDialogFrame(&Frame);
      RemoveWorkingDirectory();
      Request = nullptr;
      break;
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}
