// The frame of the main dialogs: file dialog, help instance, Window List
// entry, and the start-up and tear-down both main dialogs share.
#include "common/dialogframe.h"

#include <cstring>

#include "common/pathtext.h"

// String ids every main dialog's program carries for its frame.
#define IDS_TITLE 1
#define IDS_HELPTITLE 2
#define IDS_NOHELP 4

// The null return covers a dialog that could not be shown as well as one the user left without OK.
char* PickFile(HWND owner, const char* title, const char* initialSpec) {
  FILEDLG dialog;
  std::memset(&dialog, 0, sizeof dialog);
  dialog.cbSize = sizeof dialog;
  dialog.fl = FDS_OPEN_DIALOG | FDS_HELPBUTTON | FDS_CENTER;
  dialog.pszTitle = const_cast<PSZ>(title);
  // A specification that does not fit the field is not cut into another
  // one: the dialog then starts with no specification.
  if (initialSpec != nullptr && std::strlen(initialSpec) < sizeof dialog.szFullFile)
    std::strcpy(dialog.szFullFile, initialSpec);
  if (WinFileDlg(HWND_DESKTOP, owner, &dialog) == 0) return nullptr;
  if (dialog.lReturn != DID_OK) return nullptr;
  // The name lies in this function's local dialog structure, so the caller gets a copy with room
  // for the terminator.
  char* chosen = new char[std::strlen(dialog.szFullFile) + 1];
  std::strcpy(chosen, dialog.szFullFile);
  return chosen;
}

HWND OpenHelp(HAB hab, ULONG titleStringId, USHORT helpTableId, const char* helpFileName) {
  char title[1024];
  WinLoadString(hab, 0, titleStringId, sizeof title, title);
  HELPINIT init;
  std::memset(&init, 0, sizeof init);
  init.cb = sizeof init;
  init.ulReturnCode = 0;
  init.pszTutorialName = nullptr;
  // The help table is given by its resource id, carried in a pointer-typed field, not by the
  // address of a table.
  init.phtHelpTable = PMHELPTABLE(helpTableId);
  init.hmodHelpTableModule = 0;
  init.hmodAccelActionBarModule = 0;
  init.idAccelTable = 0;
  init.idActionBar = 0;
  init.pszHelpWindowTitle = title;
  init.fShowPanelId = 0;
  init.pszHelpLibraryName = const_cast<PSZ>(helpFileName);
  return WinCreateHelpInstance(hab, &init);
}

HSWITCH ListInTaskList(HWND window, HPOINTER icon, const char* title) {
  SWCNTRL entry;
  std::memset(&entry, 0, sizeof entry);
  entry.hwnd = window;
  entry.hwndIcon = icon;
  entry.uchVisibility = SWL_VISIBLE;
  entry.fbJump = SWL_JUMPABLE;
  if (title != nullptr) {
    // The copy stops one byte short of the field because strncpy writes no terminator when the
    // title fills the space; the next line then always ends the text.
    std::strncpy(entry.szSwtitle, title, sizeof entry.szSwtitle - 1);
    entry.szSwtitle[sizeof entry.szSwtitle - 1] = '\0';
  }
  return WinAddSwitchEntry(&entry);
}

void StartDialogFrame(HAB hab, HWND dialog, DIALOGFRAME* frame, USHORT helpTableId,
                      ULONG helpButtonId, const char* helpFileName) {
  // Handles still in frame are overwritten here without being released, so a frame in use must go
  // through EndDialogFrame before it is started again.
  std::memset(frame, 0, sizeof *frame);
  CenterOnDesktop(hab, dialog);
  frame->icon = WinLoadPointer(HWND_DESKTOP, 0, 1);
  // Posted rather than sent, so the dialog takes the icon only when its queue is next served,
  // after this start-up step.
  WinPostMsg(dialog, WM_SETICON, MPFROMLONG(frame->icon), MPVOID);
  WinLoadString(hab, 0, IDS_TITLE, sizeof frame->title, frame->title);
  // The icon and the title must be loaded by now, since both go into the Window List entry.
  frame->switchEntry = ListInTaskList(dialog, frame->icon, frame->title);
  // A null name becomes an empty text, so neither OpenHelp nor the warning below has to deal with
  // null.
  const char* helpFile = helpFileName != nullptr ? helpFileName : "";
  frame->helpInstance = OpenHelp(hab, IDS_HELPTITLE, helpTableId, helpFile);
  if (frame->helpInstance != 0) {
    WinAssociateHelpInstance(frame->helpInstance, dialog);
    return;
  }
  char format[1024];
  char text[1024];
  WinLoadString(hab, 0, IDS_NOHELP, sizeof format, format);
  FormatWithText(format, helpFile, text, sizeof text);
  // The box is modal: the help button is disabled only after the user has answered it. The title
  // loaded above serves as the box's title.
  WinMessageBox(HWND_DESKTOP, dialog, text, frame->title, 0, MB_OK | MB_WARNING | MB_MOVEABLE);
  WinEnableWindow(WinWindowFromID(dialog, helpButtonId), FALSE);
}

// Setting each handle to 0 makes a second call do nothing. The Window List entry refers to the
// icon, so it is removed before the icon is destroyed.
void EndDialogFrame(DIALOGFRAME* frame) {
  if (frame->helpInstance != 0) {
    WinDestroyHelpInstance(frame->helpInstance);
    frame->helpInstance = 0;
  }
  if (frame->switchEntry != 0) {
    WinRemoveSwitchEntry(frame->switchEntry);
    frame->switchEntry = 0;
  }
  if (frame->icon != 0) {
    WinDestroyPointer(frame->icon);
    frame->icon = 0;
  }
}
