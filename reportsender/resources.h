// vxpdsend's resources: string table 1 to 12 and 20 to 33, dialog template
// 100, help table 180 with subtables 181 and 182, and the icon as pointer 1.
// The ids below are the ones the dialog procedure and the help file use.
#pragma once

#include "platform/pm/resource.h"

// The string table (strings.cc), in both halves of vxpdsend.
extern const STRINGRESOURCE SendStrings[];
extern const ULONG SendStringCount;

// Dialog 100 and its controls.
#define IDD_SENDPD 100
#define IDC_SOURCEGROUP 120
#define IDC_SOURCEFILE 121
#define IDC_FIND 122
#define IDC_STATUSGROUP 140
#define IDC_STATUS 141
#define IDC_SEND 160
#define IDC_HELP 161

// Help table and subtables; the file dialog's window id.
#define IDH_SENDPD 180
#define IDH_SENDPD_DIALOG 181
#define IDH_SENDPD_FILEDLG 182
#define IDW_FILEDLG 256

// String table.
#define IDS_TITLE 1
#define IDS_HELPTITLE 2
#define IDS_FILEDLGTITLE 3
#define IDS_NOHELP 4
#define IDS_SENDING 5
#define IDS_READY 6
#define IDS_ABORTED 7
#define IDS_COMPLETE 8
#define IDS_NOSERVICE 9
#define IDS_FTPERROR 10
#define IDS_FTPERRORTEXT 11
#define IDS_NOTREADY 12
// Ids 20 to 33 hold the FTP error texts (VXPDSEND_FTP_STRINGS, ftpbinding.h).
