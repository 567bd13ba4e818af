#pragma once
// recexport IAB VMN START OUT
//
// Opens an Iab/Vmn block-file pair with the program's reader (either name may be "-" for none)
// and writes the raw export of Vmn start START (counted from 0; -1: no start, every Iab frame)
// to OUT with a time offset of 0, through the program's own export (WriteRawExport). Exit
// status 0 when the file was written, 1 with the reason on standard error otherwise.

#include <cstdio>

int RunRecExport(int argc, const char* const* argv, FILE* err);
