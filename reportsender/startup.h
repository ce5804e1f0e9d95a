// vxpdsend's start-up: one optional argument, the file to send, taken when
// it names a sendable disk file and ignored without a message otherwise;
// then the dialog runs until the user closes it, and the exit code is 0.
// "/Q FILE" sends without a window; --help, -h and --version print and end.
#pragma once

int SendProgramMain(int argc, char** argv);
