// Path and text helpers shared by vxfix and vxpdsend: blank removal, path
// joining, the last component of a path, help file names, ordinary disk
// files, and two window helpers.  None keeps state; all may be called from
// any thread.
#pragma once

#include <cstddef>

#include "platform/pm/pmdef.h"

// Removes every blank (code 32) from text in place; returns text.
char* SqueezeBlanks(char* text);
// base + separator (unless base is empty or already ends in it) + tail, with
// every blank removed.  Into result when given (which may be base itself),
// else into a new heap text (new char[]) that the caller releases with
// delete[].
char* JoinPath(const char* base, const char* tail, char separator, char* result);
// Where the last component of path begins: after its last local separator,
// else after its last colon, else path itself.
const char* FileNamePart(const char* path);
char* FileNamePart(char* path);
// The help file name of a program: its last component with the extension
// replaced by (or extended with) ".HLP"; a new heap text (delete[]).
char* HelpFileFor(const char* programPath);
// 1 when path names an existing ordinary file that can be opened for
// reading while others may have it open; 0 otherwise.
BOOL IsDiskFile(const char* path);
// True when text holds a control character (below 0x20, or 0x7F): such a
// text never goes into a response file, a log or a command line.
bool HasControlCharacter(const char* text);

// Copies format into out (outSize bytes, terminated), putting argument in
// place of each "%s" and "%" in place of "%%"; any other "%" stays as it is,
// so that a string-table text can never read arguments it was not given.
void FormatWithText(const char* format, const char* argument, char* out, size_t outSize);

// Sets the window's text to string stringId, formatted with argument for its
// "%s" when argument is given; returns WinSetWindowText's result.
BOOL ShowResourceText(HAB hab, HWND window, ULONG stringId, const char* argument);
// Centres window on the desktop; returns WinSetMultWindowPos's result.
BOOL CenterOnDesktop(HAB hab, HWND window);
