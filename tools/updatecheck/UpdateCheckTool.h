#pragma once
// updatecheck --server URL --own MAJ.MIN.REL --dest DIR [--key FILE] [--ca FILE]
//             [--answer yes|no] [--timeout-ms N]
//
// Runs the update check as "?" > "Check update" does, against the server URL, for a program of
// version MAJ.MIN.REL. --answer answers the question whether to download (yes by default);
// --key is the PEM public key of the setup program's signature (the setting UpdateKeyFile);
// --ca a PEM certificate trusted in addition to the system's; --timeout-ms replaces every
// time-out. The setup program goes into DIR, and what the menu would start is printed instead.
// Output, one line each:
//   result 0|1
//   setup <path>      only when a verified setup program would be started
//   message <text>    only when the menu would show a box; each line break written as \n
// The check's log goes to the error stream.

#include <cstdio>

// Runs the tool on its command line (argv[0] is the program name). Returns 0, or 2 on misuse.
// Needs no Qt application object: one is made when there is none.
int RunUpdateCheckTool(int argc, const char* const* argv, FILE* out, FILE* err);
