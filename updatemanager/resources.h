// Resource ids of vxfix: its string table and dialogs.
#pragma once

#include "platform/pm/resource.h"

// The string table (strings.cc), in both halves of vxfix.
extern const STRINGRESOURCE VxfixStrings[];
extern const ULONG VxfixStringCount;

// Update log headings.
#define IDS_LOG_APPLIED 20
#define IDS_LOG_RESTORED 21
#define IDS_LOG_DELETED 22
#define IDS_LOG_APPLYFAILED 23
#define IDS_LOG_RESTOREFAILED 24
#define IDS_LOG_DELETEFAILED 25
// Update log detail formats of an apply.
#define IDS_LOG_LOCALDETAIL 26
#define IDS_LOG_INTERNETDETAIL 27
#define IDS_LOG_LOCALFAILDETAIL 28
#define IDS_LOG_INTERNETFAILDETAIL 29
// The record of a request with no action or several: heading with the
// action value, success or failure, and the return code as detail.
#define IDS_LOG_OTHERACTION 30
#define IDS_LOG_OTHERACTIONFAILED 31
#define IDS_LOG_OTHERDETAIL 32

// The Software Update dialog: title of its Window List entry and message
// boxes, help window title, file dialog title, and its messages.
#define IDS_TITLE 1
#define IDS_HELPTITLE 2
#define IDS_FILEDLGTITLE 3
#define IDS_NOHELP 4
#define IDS_SETUPNOTSTARTED 5
#define IDS_CODEPUSHNOTSTARTED 6
#define IDS_CODESERVERUPDATED 7
#define IDS_CODESERVERFAILED 8
// The run's record could not be added to the update log (%s).
#define IDS_LOGNOTWRITTEN 9
// A failed workstation run (its cause, the log); a failed run whose record
// could not be written (its cause, the log).
#define IDS_FAILEDLOGNOTWRITTEN 11

// Ids 40 to 51 hold the texts of the Internet updates dialog
// (INTERNET_DIALOG_STRINGS, internet/resources.h).
// Ids 60 to 73 hold the FTP error texts (VXFIX_FTP_STRINGS, ftpbinding.h).
