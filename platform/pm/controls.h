// The control classes of dialog templates and their messages: static text
// and group box, push button, check box and radio button, entry field, list
// box and drop-down list combo box.  Controls notify their owner (the
// dialog) with WM_CONTROL, sent at once; push buttons post WM_COMMAND (a
// help button posts WM_HELP).
#pragma once

#include "platform/pm/window.h"

// Window classes, as a template names them.
#define WC_FRAME 0xffff0001UL
#define WC_COMBOBOX 0xffff0002UL
#define WC_BUTTON 0xffff0003UL
#define WC_STATIC 0xffff0005UL
#define WC_ENTRYFIELD 0xffff0006UL
#define WC_LISTBOX 0xffff0007UL

// Window styles common to every control.
#define WS_VISIBLE 0x80000000UL
#define WS_DISABLED 0x40000000UL
#define WS_CLIPCHILDREN 0x20000000UL
#define WS_CLIPSIBLINGS 0x10000000UL
#define WS_PARENTCLIP 0x08000000UL
#define WS_SAVEBITS 0x04000000UL
#define WS_SYNCPAINT 0x02000000UL
#define WS_MINIMIZED 0x01000000UL
#define WS_MAXIMIZED 0x00800000UL
#define WS_ANIMATE 0x00400000UL
#define WS_MULTISELECT 0x00040000UL
#define WS_TABSTOP 0x00020000UL
#define WS_GROUP 0x00010000UL

// Static controls.  SS_GROUPBOX | DT_MNEMONIC: "~x" in the text moves the
// focus to the first control after the group box that takes the focus.
#define SS_TEXT 0x0001UL
#define SS_GROUPBOX 0x0002UL
#define SS_ICON 0x0003UL
#define DT_LEFT 0x0000UL
#define DT_CENTER 0x0100UL
#define DT_RIGHT 0x0200UL
#define DT_TOP 0x0000UL
#define DT_VCENTER 0x0400UL
#define DT_BOTTOM 0x0800UL
#define DT_HALFTONE 0x1000UL
#define DT_MNEMONIC 0x2000UL
#define DT_WORDBREAK 0x4000UL

// Buttons.  Auto radio buttons between one WS_GROUP control and the next
// form one group in which exactly the clicked one is checked.
#define BS_PUSHBUTTON 0x0000UL
#define BS_CHECKBOX 0x0001UL
#define BS_AUTOCHECKBOX 0x0002UL
#define BS_RADIOBUTTON 0x0003UL
#define BS_AUTORADIOBUTTON 0x0004UL
#define BS_HELP 0x0100UL            // posts WM_HELP instead of WM_COMMAND
#define BS_DEFAULT 0x0400UL         // pressed by Enter
#define BS_NOPOINTERFOCUS 0x0800UL  // a mouse click does not take the focus

#define BM_CLICK 0x0120
#define BM_QUERYCHECKINDEX 0x0121
#define BM_QUERYCHECK 0x0124  // 1 checked, 0 not
#define BM_SETCHECK 0x0125    // mp1 = 1 or 0; returns the previous state
#define BM_SETDEFAULT 0x0126

#define BN_CLICKED 1
#define BN_DBLCLICKED 2

// Entry fields.  The default text limit is 32 characters, as in PM.
#define ES_LEFT 0x0000UL
#define ES_CENTER 0x0001UL
#define ES_RIGHT 0x0002UL
#define ES_AUTOSCROLL 0x0004UL
#define ES_MARGIN 0x0008UL  // a border drawn around the text rectangle
#define ES_READONLY 0x0020UL

#define EM_QUERYCHANGED 0x0140
#define EM_SETSEL 0x0142
#define EM_SETTEXTLIMIT 0x0143  // mp1 = limit; returns TRUE
#define EM_QUERYREADONLY 0x0149
#define EM_SETREADONLY 0x014a

#define EN_SETFOCUS 0x0001
#define EN_KILLFOCUS 0x0002
#define EN_CHANGE 0x0004  // on typing and on WinSetWindowText

// List boxes and combo boxes.
#define LS_MULTIPLESEL 0x0001UL
#define LS_NOADJUSTPOS 0x0004UL
#define LS_HORZSCROLL 0x0008UL

#define CBS_SIMPLE 0x0001UL
#define CBS_DROPDOWN 0x0002UL
#define CBS_DROPDOWNLIST 0x0004UL

#define LM_QUERYITEMCOUNT 0x0160  // returns the count
#define LM_INSERTITEM 0x0161      // mp1 = index/LIT_END/LIT_SORT*, mp2 = text; returns the index
#define LM_SETTOPINDEX 0x0162
#define LM_DELETEITEM 0x0163      // mp1 = index; returns the count left
#define LM_SELECTITEM 0x0164      // mp1 = index (LIT_NONE: all), mp2 = TRUE select / FALSE deselect
#define LM_QUERYSELECTION 0x0165  // mp1 = LIT_FIRST or index; returns index or LIT_NONE
#define LM_SETITEMTEXT 0x0166     // mp1 = index, mp2 = text
#define LM_QUERYITEMTEXTLENGTH 0x0167  // mp1 = index
#define LM_QUERYITEMTEXT 0x0168  // mp1 = MPFROM2SHORT(index, cchMax), mp2 = buffer; returns length
#define LM_SETITEMHANDLE 0x0169  // mp1 = index, mp2 = handle
#define LM_QUERYITEMHANDLE 0x016a  // mp1 = index; returns the handle
#define LM_SEARCHSTRING 0x016b     // mp1 = MPFROM2SHORT(LSS_*, start), mp2 = text
#define LM_QUERYTOPINDEX 0x016d
#define LM_DELETEALL 0x016e

#define LIT_CURSOR (-4)
#define LIT_ERROR (-3)
#define LIT_MEMERROR (-2)
#define LIT_NONE (-1)
#define LIT_FIRST (-1)
#define LIT_END (-1)
#define LIT_SORTASCENDING (-2)  // case-insensitive order, after equal items
#define LIT_SORTDESCENDING (-3)

// LM_SEARCHSTRING: without LSS_CASESENSITIVE letter case is ignored.  The
// search starts at the first item for LIT_FIRST, else after the start item,
// and wraps round; the result is the index found or LIT_NONE.
#define LSS_CASESENSITIVE 0x0001
#define LSS_PREFIX 0x0002
#define LSS_SUBSTRING 0x0004

#define LN_SELECT 1  // the selection changed (user or LM_SELECTITEM)
#define LN_SETFOCUS 2
#define LN_KILLFOCUS 3
#define LN_SCROLL 4
#define LN_ENTER 5  // Enter on the list, or a double click on an item

#define CBN_EFCHANGE 1  // the combo box's text changed
#define CBN_LBSELECT 4  // the selection of its list changed
#define CBN_SHOWLIST 6
#define CBN_ENTER 7
