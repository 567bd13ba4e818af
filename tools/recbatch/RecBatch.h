#pragma once
// recbatch [--test] [--loaded IAB] [--jobs N] [--append-each] [--type T] [--ipmode M] [--time-ms N]
//          (--kestrix OUT | --log LOG) FILES...
//
// The batch core run as the program's "Batch" runs it, for tests and benchmarks. FILES ending
// in .iab/.irw form the Iab list, .vmn/.vrw/.hrw the Vmn list, in the order given; --loaded is an
// Iab record taken as loaded in the window (used when no Iab file is listed). Options and
// defaults as reccompute's: --type 0|1|2 the type of process, --ipmode 0..3 the chargeability
// windows, --time-ms N a typed time base (default: detected on the current).
//
// The compute run (--kestrix OUT) appends every result to OUT and writes the log beside it
// (OUT with ".log"); --test writes LOG. Each log starts with its header. Standard output gets the
// lines the log window shows but the log file does not, and the end caption. --append-each adds
// each record by one whole add (read, append, write) instead of one read and one save per run:
// the byte reference. --jobs N (1 to 64) computes the Vmn files on N workers; the log and the
// Kestrix file are those of one.
//
// Dates in the log follow the user's locale, as in the program's log.
//
// SIGTERM and SIGHUP stop the run as the log window's close does: the results computed are
// saved, the log ends with its stop line, and recbatch exits with 128 + the signal's number.
//
// Exit status: 0 the run ended and every pair was computed (pairs whose periods do not match are
// in the log), 1 the --loaded record could not be read, the run could not start (not enough
// memory for its records: the reason on standard error and in the log), a pair failed (a file
// that did not open, a computation that failed; the log lists them under "Errors :"), the Kestrix
// file did not get every result of the run (it could not be read, an add or a save failed; the
// reason on standard error) or the log file misses some of its elements (a write failed and no later one carried
// it; each failure and the end are said on standard error), 2 misuse, 128 + N stopped by signal
// N. A Kestrix file added to without a lock (a file system that keeps none) is said on standard
// error and in the log.

#include <cstdio>

int RunRecBatch(int argc, const char* const* argv, FILE* out, FILE* err);
