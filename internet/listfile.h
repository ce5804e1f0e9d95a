// Reading the repository's list files ("VERSIONS.TXT", "README.TXT"): lines
// of at most 127 characters, a longer line giving further lines of its own;
// comments ("*" first) and empty lines skipped.
#pragma once

#include <cstdio>

// Room of one list line with its terminator.
#define LIST_LINE_SIZE 128

// Reads the next line that is neither a comment nor empty into line (at
// most 127 characters, terminated), without its line end: a line feed, or a
// carriage return and a line feed, ends a line.  False at the end of the
// file.
bool ReadListLine(FILE* file, char line[LIST_LINE_SIZE]);

// Splits a "VERSIONS.TXT" line: the version directory is the first run of
// non-blank characters (copied into word, which has the room of a line),
// the shown text everything after the one blank behind it, unchanged (empty
// when the word ends the line).  False for a line of blanks only, which
// names no version.
bool SplitVersionLine(const char* line, char word[LIST_LINE_SIZE], const char** shownText);
