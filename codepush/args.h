// The command line of codepush: the log file, the fix path and the Code
// Server path.  ArgsValid accepts exactly these three after the program name
// when both paths exist (as any kind of entry); the log path is not tested.
#pragma once

bool ArgsValid(int argc, char** argv);
