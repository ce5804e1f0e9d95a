// The options every program of the kit answers on a terminal, before it
// does anything else: --help (or -h) prints its usage on standard output,
// --version the kit's version; both end the program with status 0.
// --settings prints every setting in effect with its origin and ends the
// program at once, with status 1 when the settings have a fault, else 0.
#pragma once

// True when argv[1] is --help, -h or --version; the answer is printed then.
// --settings never returns.
// usage is the whole help text, with its final line end.
bool AnswerTerminalOption(int argc, char** argv, const char* program, const char* usage);
