#pragma once
// reccompute IAB VMN [--type 0|1|2] [--ipmode 0|1|2|3] [--time-ms N] [--tmin S] [--tmax S]
//                    [--start N] [--channel N]
//
// Opens an Iab/Vmn block-file pair with the program's reader (either name may be "-" for none),
// computes every start and channel as the opening and the batch do (no display; the time base
// detected on the current, or typed with --time-ms), and prints one CSV line per start and
// channel after a header line:
//   start,channel,time_ms,vp,sp,in,rho,m,m1,...,m20,q,stack,first,last
// start and channel count from 0; without a Vmn file the current record alone gives one line
// with start -1. Numbers use "." as decimal separator.
//
// --tmin and --tmax (seconds, read as the window's T Min and T Max edits are: "." or "," as
// decimal separator, x 100 truncated to a sample index) compute each start and channel over that
// span as the window's Compute does; a missing one is 0 (--tmin) or the start's end (--tmax).
// --start and --channel (counted from 0) keep that start, that channel, or both.

#include <cstdio>

// Runs the tool on its command line (argv[0] is the program name), printing the table to `out`
// and messages to `err`. Returns the exit status: 0 done, 1 a file could not be read or written,
// 2 misuse.
int RunRecCompute(int argc, const char* const* argv, FILE* out, FILE* err);
