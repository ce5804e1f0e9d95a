// vxpdsend: sends a problem determination file to the problem report host.
#include "reportsender/startup.h"

int main(int argc, char** argv) { return SendProgramMain(argc, argv); }
