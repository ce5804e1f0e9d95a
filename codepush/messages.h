// codepush's messages: its string table (ids 1 to 20), the record of
// arguments every caller hands to Report, and Report itself, which appends
// one message to the update log or, while no log path is set or the log
// does not open, writes it to the console.  An error message is also the
// run's cause line for the program that started it.
#pragma once

#include <string>

#include "platform/pm/pmdef.h"

enum MessageId : ULONG {
  MSG_INVALID_PARAMETERS = 1,
  MSG_UPDATE_SUCCEEDED = 2,
  MSG_UPDATE_FAILED = 3,  // %d: the result
  MSG_USAGE = 4,
  MSG_HEADING = 5,                // followed by a time line
  MSG_CODE_SERVER_DIRECTORY = 6,  // %s: the Code Server path
  MSG_NO_BUNDLE_LIST = 7,         // %s: bundle.lst
  MSG_COMPONENT_DIFFERS = 8,      // %s %s: package, Code Server
  MSG_VERSION_DIFFERS = 9,
  MSG_LANGUAGE_DIFFERS = 10,    // %s %s: package, Code Server
  MSG_NO_CODE_SERVER = 11,      // %s: the Code Server path
  MSG_BAD_BUNDLE_LIST = 12,     // %s: bundle.lst
  MSG_NO_SOFTWARE_UPDATE = 13,  // %s: the fix path
  MSG_TOOL_NOT_FOUND = 14,      // %s: the tool
  MSG_SYSTEM_CALL_FAILED = 15,  // %d: the return code
  MSG_UPDATING_ZIP = 16,        // %s: the zip's name
  MSG_ZIP_TOOL_FAILED = 17,     // %s: the zip's name
  MSG_CODE_SERVER_IN_USE = 18,  // %s: the Code Server path
  MSG_LOCK_HOLDER = 19,         // %s: who holds the lock, in the kit's words
  MSG_LOCK_UNUSABLE = 20,       // %s %s: the Code Server path, why
};

// What a message prints: number for ids 3 and 15, text1 for 6, 7, 11 to 14
// and 16 to 19, text1 and text2 for 8, 10 and 20.  number is a reference so that the
// run's record prints the result as it stands when the message is written.
struct MessageArgs {
  LONG& number;
  const char* text1;
  const char* text2;
};

// Loaded and formatted messages are cut to this size, terminator included.
constexpr int MESSAGE_BUFFER_SIZE = 1024;

// Process-wide state read by Report: the anchor the texts are loaded with,
// and the log path (empty: every message goes to the console).
extern HAB MessageAnchor;
extern std::string LogPath;

// Writes message id with args; id 5 is followed by the current local time in
// the asctime layout.  An error message (ids 7 to 15, 17, 18, 20) is written in
// plain words as the cause line too (WriteCauseLine), the last one winning.
void Report(ULONG id, const MessageArgs& args);

// The cause line of a formatted error message: without " ERROR:  " and the
// final period, each ".  " turned into ": ", a capital that begins a
// sentence in lower case ("Invalid KARV package.  Could not open x." gives
// "invalid KARV package: could not open x").
std::string CauseOfMessage(const char* message);
