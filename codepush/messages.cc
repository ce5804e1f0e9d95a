/*
 * Turns a message id and its arguments into one line of the update log. Report loads the text
 * through MessageAnchor, FormatMessage fills in the arguments that the id takes, and for an error
 * CauseOfMessage rewords the result for the cause line. The line then goes to the file named by
 * LogPath, or to stdout when that is empty or cannot be opened. Both globals are read afresh at
 * each call, so the anchor and the path must be set before the first message that depends on them.
 */
#include "codepush/messages.h"

#include <cstdio>
#include <ctime>

#include "platform/kit/causeline.h"
#include "platform/kit/stdiofile.h"
#include "platform/pm/resource.h"
#include "platform/pm/strtable.h"

HAB MessageAnchor = 0;
std::string LogPath;

// The conversions in a text must agree with the case its id has in FormatMessage, since a format
// loaded at run time is not checked by the compiler. An id left to the default case is copied as
// it is, so a %s in its text would be printed literally.
static const STRINGRESOURCE Strings[] = {
    {MSG_INVALID_PARAMETERS, " ERROR:  Invalid parameters.  The parameter were:"},
    {MSG_UPDATE_SUCCEEDED, " Your Code Server has been successfully updated."},
    {MSG_UPDATE_FAILED, " Your Code Server update has failed with a return code = %d"},
    {MSG_USAGE, " Usage: codepush <fully_qualified_log_file> <fix_path> <code_server_path>"},
    {MSG_HEADING, "===== VXFIX: Code Server Update Processing ====="},
    {MSG_CODE_SERVER_DIRECTORY, " Code Server Directory: %s"},
    {MSG_NO_BUNDLE_LIST, " ERROR:  Invalid KARV package.  Could not open %s."},
    {MSG_COMPONENT_DIFFERS,
     " ERROR:  The software update is not compatible with the component id of the code "
     "server.  Software update=%s  Code server=%s."},
    {MSG_VERSION_DIFFERS,
     " ERROR:  The software update is not compatible with the version of the code server."},
    {MSG_LANGUAGE_DIFFERS,
     " ERROR:  The software update is not compatible with the language of the code "
     "server.  Software update=%s  Code server=%s."},
    {MSG_NO_CODE_SERVER, " ERROR:  %s does not contain a valid code server."},
    {MSG_BAD_BUNDLE_LIST, " ERROR:  Invalid KARV package.  %s has the incorrect format."},
    {MSG_NO_SOFTWARE_UPDATE, " ERROR:  %s does not contain a valid software update."},
    {MSG_TOOL_NOT_FOUND, " ERROR:  The required file %s can not be found."},
    {MSG_SYSTEM_CALL_FAILED, " ERROR:  An OS/2 function call failed with return code = %d"},
    {MSG_UPDATING_ZIP, " Updating zip file %s."},
    {MSG_ZIP_TOOL_FAILED, " ERROR:  A zip tool failed on %s.  The zip file was not updated."},
    {MSG_CODE_SERVER_IN_USE, " ERROR:  The code server %s is being updated by another CODEPUSH."},
    {MSG_LOCK_HOLDER, " The lock %s."},
    {MSG_LOCK_UNUSABLE, " ERROR:  The lock of the code server %s cannot be used.  %s."},
};

// The count is computed from the array, so a string added to the table is counted without a change
// here.
const PROGRAMRESOURCES ProgramResources = {
    Strings, sizeof Strings / sizeof Strings[0], nullptr, 0, nullptr, 0, nullptr, 0,
};

// A null pointer given to %s is undefined behaviour, and callers leave unused texts null; an unset
// text prints as nothing.
static const char* TextOrEmpty(const char* text) { return text ? text : ""; }

// The message of id formatted with the arguments that id takes, no others:
// a text never becomes a format of its own.
static void FormatMessage(ULONG id, const char* loaded, const MessageArgs& args, char* message) {
  switch (id) {
    case MSG_UPDATE_FAILED:
    case MSG_SYSTEM_CALL_FAILED:
      // The cast makes the argument match %d whatever the width of LONG. Since number is a
      // reference, the value printed is the one the caller's variable holds at this moment.
      std::snprintf(message, MESSAGE_BUFFER_SIZE, loaded, static_cast<int>(args.number));
      break;
    case MSG_CODE_SERVER_DIRECTORY:
    case MSG_NO_BUNDLE_LIST:
    case MSG_NO_CODE_SERVER:
    case MSG_BAD_BUNDLE_LIST:
    case MSG_NO_SOFTWARE_UPDATE:
    case MSG_TOOL_NOT_FOUND:
    case MSG_UPDATING_ZIP:
    case MSG_ZIP_TOOL_FAILED:
    case MSG_CODE_SERVER_IN_USE:
    case MSG_LOCK_HOLDER:
      std::snprintf(message, MESSAGE_BUFFER_SIZE, loaded, TextOrEmpty(args.text1));
      break;
    case MSG_COMPONENT_DIFFERS:
    case MSG_LANGUAGE_DIFFERS:
    case MSG_LOCK_UNUSABLE:
      std::snprintf(message, MESSAGE_BUFFER_SIZE, loaded, TextOrEmpty(args.text1),
                    TextOrEmpty(args.text2));
      break;
    default:
      std::snprintf(message, MESSAGE_BUFFER_SIZE, "%s", loaded);
      break;
  }
}

// The local time in the layout of asctime: "Wed Jun 30 21:49:08 1993\n".
static void FormatTime(std::time_t when, char* line, size_t size) {
  std::tm local{};
  // localtime may return null; local then stays zeroed and the line reads "Sun Jan  0 00:00:00
  // 1900" instead of reading through a null pointer.
  if (const std::tm* converted = std::localtime(&when)) local = *converted;
  static const char* const Days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // %3d supplies the blank before the day, so day 5 gives "Jun  5" and day 30 "Jun 30". tm_year
  // counts from 1900, so 93 prints as 1993.
  std::snprintf(line, size, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", Days[local.tm_wday % 7],
                Months[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                1900 + local.tm_year);
}

// The range relies on the order of the enum: ids 7 to 15 are errors without a gap, while 16 and 19
// are progress or detail and stay out. Id 1 is left out although its text begins with " ERROR:",
// and main writes the cause line for that case itself.
static bool IsError(ULONG id) {
  return (id >= MSG_NO_BUNDLE_LIST && id <= MSG_SYSTEM_CALL_FAILED) || id == MSG_ZIP_TOOL_FAILED ||
         id == MSG_CODE_SERVER_IN_USE || id == MSG_LOCK_UNUSABLE;
}

static char Lower(char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

// Whether the word at text[at] is an ordinary capitalised word ("Invalid",
// "A"), not a name such as "KARV" or "OS/2".
static bool Capitalised(const std::string& text, size_t at) {
  // The search starts after the first letter, so a one-letter word such as "A" passes without a
  // single comparison. A capital, digit or slash further on makes the word a name.
  for (size_t i = at + 1; i < text.size() && text[i] != ' '; ++i)
    if (!(text[i] >= 'a' && text[i] <= 'z')) return false;
  return true;
}

// Drops the prefix and the trailing periods and blanks, then copies character by character. "
// ERROR:  A zip tool failed on b01.zip.  The zip file was not updated." becomes "a zip tool failed
// on b01.zip: the zip file was not updated"; the period inside b01.zip stays because two blanks do
// not follow it.
std::string CauseOfMessage(const char* message) {
  std::string text = message;
  const std::string prefix = " ERROR:  ";
  if (text.compare(0, prefix.size(), prefix) == 0) text.erase(0, prefix.size());
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  std::string cause;
  bool sentenceStart = true;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 3, ".  ") == 0) {
      cause += ": ";
      // Together with the loop's own step this passes the three characters of ".  ".
      i += 2;
      sentenceStart = true;
      continue;
    }
    // "Invalid" becomes "invalid"; "KARV" and "OS/2" stay as they are.
    cause += sentenceStart && Capitalised(text, i) ? Lower(text[i]) : text[i];
    sentenceStart = false;
  }
  return cause;
}

void Report(ULONG id, const MessageArgs& args) {
  char loaded[MESSAGE_BUFFER_SIZE];
  WinLoadString(MessageAnchor, 0, id, MESSAGE_BUFFER_SIZE, loaded);
  char message[MESSAGE_BUFFER_SIZE];
  FormatMessage(id, loaded, args, message);
  // The cause line is written before the log is opened, so it does not depend on whether the log
  // can be written.
  if (IsError(id)) WriteCauseLine(CauseOfMessage(message));

  char timeLine[64] = "";
  if (id == MSG_HEADING) FormatTime(std::time(nullptr), timeLine, sizeof timeLine);

  // The log is opened for appending and closed again for each message, so the text has been handed
  // to the system when Report returns and a run that is killed later does not lose it in a buffer.
  FILE* log = LogPath.empty() ? nullptr : OpenStdioFile(LogPath.c_str(), "a");
  FILE* out = log ? log : stdout;
  std::fputs(message, out);
  std::fputc('\n', out);
  if (id == MSG_HEADING) std::fputs(timeLine, out);
  if (log)
    std::fclose(log);
  else
    std::fflush(stdout);
}
