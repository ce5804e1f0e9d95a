// Command execution through /bin/sh, with the status decoded as a shell
// reports it.
#pragma once

// Runs a command line through /bin/sh and returns its exit status (as
// system() does, decoded: the status, or 128 + signal; -1 when no shell ran).
int RunCommand(const char* commandLine);
