// vxpdsend's start-up: one optional argument, the file to send, taken when
// it names a sendable disk file and ignored without a message otherwise;
// then the dialog runs until the user closes it.  The exit code is always 0.
#pragma once

int SendProgramMain(int argc, char** argv);
