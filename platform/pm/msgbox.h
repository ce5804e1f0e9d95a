// Message boxes: a text, a title, buttons and an icon chosen by MB_ flags,
// modal to their owner.  The result is the MBID_ of the button pressed.
#pragma once

#include "platform/pm/window.h"

#define MB_OK 0x0000UL
#define MB_OKCANCEL 0x0001UL
#define MB_RETRYCANCEL 0x0002UL
#define MB_ABORTRETRYIGNORE 0x0003UL
#define MB_YESNO 0x0004UL
#define MB_YESNOCANCEL 0x0005UL
#define MB_CANCEL 0x0006UL
#define MB_ENTER 0x0007UL
#define MB_ENTERCANCEL 0x0008UL

#define MB_NOICON 0x0000UL
#define MB_ICONQUESTION 0x0010UL
#define MB_ICONEXCLAMATION 0x0020UL
#define MB_ICONASTERISK 0x0030UL
#define MB_ICONHAND 0x0040UL
#define MB_QUERY MB_ICONQUESTION
#define MB_WARNING MB_ICONEXCLAMATION
#define MB_INFORMATION MB_ICONASTERISK
#define MB_CRITICAL MB_ICONHAND
#define MB_ERROR MB_CRITICAL

#define MB_DEFBUTTON1 0x0000UL
#define MB_DEFBUTTON2 0x0100UL
#define MB_DEFBUTTON3 0x0200UL
#define MB_APPLMODAL 0x0000UL
#define MB_SYSTEMMODAL 0x1000UL
#define MB_HELP 0x2000UL
#define MB_MOVEABLE 0x4000UL

#define MBID_OK 1
#define MBID_CANCEL 2
#define MBID_ABORT 3
#define MBID_RETRY 4
#define MBID_IGNORE 5
#define MBID_YES 6
#define MBID_NO 7
#define MBID_HELP 8
#define MBID_ENTER 9
#define MBID_ERROR 0xffff

// Shows pszText with the title pszCaption (a null caption gives "Error"),
// owned by hwndOwner (HWND_DESKTOP or 0: no owner) and modal to it, until a
// button is pressed; returns its MBID_.  Closing the box with Escape or the
// frame gives MBID_CANCEL when there is a Cancel button, else the result of
// the only button.  MBID_ERROR without a window system.
ULONG WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG idWindow,
                    ULONG flStyle);
