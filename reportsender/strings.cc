// vxpdsend's string table, shared by its windowless half and its window
// half.
#include "common/ftpbinding.h"
#include "platform/pm/resource.h"
#include "reportsender/resources.h"

// Pairs each string id with its text for both halves of the program. A "%s" row needs a text sent
// with its id, as SendThread does with the file name for IDS_COMPLETE.
extern const STRINGRESOURCE SendStrings[] = {
    {IDS_TITLE, "Send Problem Determination Info"},
    {IDS_HELPTITLE, "Help for Send Problem Determination Info"},
    {IDS_FILEDLGTITLE, "Available PD Source Files"},
    {IDS_NOHELP, "The help file VXPDSEND.HLP could not be found.  Help will not be available."},
    {IDS_SENDING, "Sending %s"},
    {IDS_READY, "Ready to send %s"},
    {IDS_ABORTED, "Transfer aborted"},
    {IDS_COMPLETE, "Transfer of %s complete"},
    {IDS_NOSERVICE, "FTP service not available"},
    {IDS_FTPERROR, "An FTP error occurred during transmission"},
    {IDS_FTPERRORTEXT, "FTP: %s"},
    {IDS_NOTREADY, "Not ready"},
    FTP_ERROR_STRINGS(VXPDSEND_FTP_STRINGS),
};

// Counted here because sizeof needs the complete array; rows added above are included without
// further change.
extern const ULONG SendStringCount = sizeof(SendStrings) / sizeof(SendStrings[0]);
