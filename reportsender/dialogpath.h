// The dialog path of vxpdsend: the Send Problem Determination Info dialog,
// with argv[1] as the file when it names one.  vxpdsend's windowless half
// defines RunSendDialog by handing the run to the window half
// (vxpdsend-window), which defines it with the dialog.
#pragma once

// The program name of vxpdsend's window half, in the kit's tool directory.
#define VXPDSEND_WINDOW_PROGRAM "vxpdsend-window"

// Shows the dialog, once a display is known to be there; the exit status.
int RunSendDialog(int argc, char** argv);
