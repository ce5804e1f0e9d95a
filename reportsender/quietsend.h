// vxpdsend /Q FILE: the file is sent without any window, by the same steps
// as the dialog's Send, and the exit status says whether it arrived.
#pragma once

// Exit statuses of a windowless send besides 0 (the file arrived) and the
// FTP error codes 1 to 63 (the FTP service's own code for the failure).
#define SEND_STATUS_NOTSENDABLE 64  // the file is missing, a directory, or its name too long
#define SEND_STATUS_NOSERVICE 70    // no FTP service, or the host does not answer
#define SEND_STATUS_FTPFAILED 71    // the transfer failed with no code, or one above 63
#define SEND_STATUS_BADCOMMAND 22   // /Q without exactly one file
#define SEND_STATUS_NODISPLAY 67    // the dialog cannot open a window
#define SEND_STATUS_INTERNAL 69     // the dialog's window half cannot be started

// Sends path to the problem report host; failures are one line on
// standard error in words.  Returns the exit status.
int SendQuietly(const char* path);
