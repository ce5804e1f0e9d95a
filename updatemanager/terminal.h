// What vxfix says on a terminal, without any window: --help (the command
// syntax and vxfix's own additions on standard output), --version,
// the Command Syntax of /? where no display is, and the line that says no
// window can be opened.
#pragma once

#include "platform/pm/pmdef.h"

// True when the command line asks only for --help, --version,
// --settings (any argument but a /A location) or --facts (the first
// argument); the text is printed and *status is 0, for --settings 1 when
// the settings have a fault, for --facts the status of PrintKitFacts or
// VXFIX_RC_BADCOMMAND.
bool TerminalRequest(int argc, char** argv, int* status);
// The help text of --help.
void PrintHelp();
// "vxfix: cannot open a window: no display (why); use /Q for a windowless
// run" on standard error.
void ReportNoDisplay(const char* why);
