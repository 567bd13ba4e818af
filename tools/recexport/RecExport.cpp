/*
 * Runs the recexport command: checks START, reads the Iab name and then the Vmn name into one
 * record data with the block-file reader, and hands the result to WriteRawExport for OUT. Read
 * prints each refusal on `err` itself and returns false, so RunRecExport only turns it into status
 * 1; export failures arrive as exceptions and are printed the same way.
 */
#include "RecExport.h"

#include <charconv>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "BlockFile.h"
#include "ExportCore.h"
#include "OpenCore.h"
#include "ProgramStart.h"

namespace {

bool Read(const char* name, RecordSide side, TRecordData& records, FILE* err) {
  // A name of "-" leaves that side untouched and counts as read.
  if (std::strcmp(name, "-") == 0) return true;
  if (NamesOtherRecordFormat(name)) {
    std::fprintf(err, "%s: %s: %s\n", "recexport", name, ReadsBlockFilesText("recexport").c_str());
    return false;
  }
  const BlockReadResult r = ReadBlockFile(name, records, side);
  if (!r.ok) {
    std::fprintf(err, "recexport: %s\n", r.message.c_str());
    return false;
  }
  const TStartTable& table = side == RecordSide::Iab ? records.IabStarts : records.VmnStarts;
  // A side that reads but holds no start is refused, so each named side reaches the export with at
  // least one start.
  if (table.StartCount <= 0) {
    std::fprintf(err, "recexport: %s\n", NoStartFoundText(name).c_str());
    return false;
  }
  if (r.Corrupted) std::fprintf(err, "recexport: %s: frames with a wrong value count were skipped\n", name);
  return true;
}

}  // namespace

int RunRecExport(int argc, const char* const* argv, FILE* err) {
  if (argc != 5) {
    std::fprintf(err, "usage: recexport IAB VMN START OUT\n");
    return 1;
  }
  const char* startText = argv[3];
  int32_t start = 0;
  const char* end = startText + std::strlen(startText);
  const auto parsed = std::from_chars(startText, end, start);
  // from_chars must consume the whole text: "3x" stops at 'x', so ptr differs from end and it is
  // refused; -1 passes as the no-start case.
  if (parsed.ec != std::errc() || parsed.ptr != end || start < -1) {
    std::fprintf(err, "recexport: START must be -1 or a start number, not '%s'\n", startText);
    return 1;
  }
  try {
    auto records = std::make_unique<TRecordData>();
    if (!Read(argv[1], RecordSide::Iab, *records, err) || !Read(argv[2], RecordSide::Vmn, *records, err)) return 1;
    WriteRawExport(*records, start, 0.0, argv[4]);
  } catch (const TExportError& e) {
    std::fprintf(err, "recexport: %s: %s\n", e.what(), e.Reason().c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(err, "recexport: %s\n", platform::ExceptionText(e).c_str());
    return 1;
  }
  return 0;
}
