// The frame of the main dialogs of vxfix and vxpdsend: the standard file
// dialog, the help instance, the Window List entry, and the start-up and
// tear-down that both main dialogs run on WM_INITDLG and WM_DESTROY.
// Called on the dialog's thread only.
#pragma once

#include "platform/pm/pm.h"

// The file dialog titled title, starting with the file specification
// initialSpec (such as "*.RAM"), owned by owner.  The fully qualified name
// chosen, as a new heap text (delete[]), or null when the user cancels.
char* PickFile(HWND owner, const char* title, const char* initialSpec);
// A help instance for help table helpTableId of the program's resources and
// the help file helpFileName, its window titled with string titleStringId;
// 0 when help cannot be started.
HWND OpenHelp(HAB hab, ULONG titleStringId, USHORT helpTableId, const char* helpFileName);
// The Window List entry of window with icon and title; 0 on failure.
HSWITCH ListInTaskList(HWND window, HPOINTER icon, const char* title);

// What the frame start-up obtains and the tear-down releases.
struct DIALOGFRAME {
  HPOINTER icon;
  HSWITCH switchEntry;
  HWND helpInstance;
  char title[1024];  // string 1
};

// WM_INITDLG: centres the dialog, loads pointer 1 and posts WM_SETICON with
// it, loads string 1 into frame->title and lists the dialog in the Window
// List, opens help with string 2, helpTableId and helpFileName and
// associates it; without help, shows string 4 formatted with helpFileName
// in a warning box (MB_OK | MB_WARNING | MB_MOVEABLE) and disables
// helpButtonId.  frame is cleared first.
void StartDialogFrame(HAB hab, HWND dialog, DIALOGFRAME* frame, USHORT helpTableId,
                      ULONG helpButtonId, const char* helpFileName);
// WM_DESTROY: destroys the help instance, removes the Window List entry and
// destroys the icon, each when present, and sets it back to 0.
void EndDialogFrame(DIALOGFRAME* frame);
