// recpositions: new electrode positions written into record files, and the KML export of a pair.
//
//   recpositions [--iab-table FILE] [--vmn-table FILE] --out DIR FILE...
//     .iab/.irw files go to the Iab list, .vmn/.vrw/.hrw files to the Vmn list, in the order
//     given. Each file is opened to list its electrode rows, the Vmn table and then the Iab
//     table fill the new positions by row name, and every row is printed as
//       <row name> <old> -> <new>
//     A table that cannot be read (missing, not a regular file, beyond a million rows) sends its
//     reason to the standard error, exit status 1, nothing is written.
//     The new positions are validated as the connect window does: the first refusal goes to the
//     standard error, exit status 1, nothing is written. Then each file is written into DIR as
//     "Change Positions" does, never replacing a file there; one line per file:
//       written <path>        or        failed <path>: <reason>
//     Exit status 0 only when every file was written.
//
//   recpositions --kml OUT IAB VMN
//     Writes to OUT the KML document that the position window exports for that pair.
//
// Exit status 2 on misuse. Record files are read by their extension with the program's readers
// (.iab, .irw on the Iab side; .vmn, .vrw, .hrw on the Vmn side); any other file is listed at
// 0,0 and fails.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BlockFile.h"
#include "ProgramStart.h"
#include "Kml.h"
#include "PositionRows.h"
#include "RecordFiles.h"
#include "PositionTable.h"
#include "SaveFile.h"
#include "ShowCore.h"
#include "Tthreadsavefile.h"

namespace {

int Usage() {
  std::fputs(
      "usage: recpositions [--iab-table FILE] [--vmn-table FILE] --out DIR FILE...\n"
      "       recpositions --kml OUT IAB VMN\n",
      stderr);
  return 2;
}

// Opens record files into one workspace with the program's readers, as the main window holds
// the last file of each side.
class ToolSink final : public TPositionSaveSink {
 public:
  std::unique_ptr<rectools::Workspace> work = std::make_unique<rectools::Workspace>();

  bool OpenRecord(const std::string& path, RecordSide, std::string& reason) override {
    const rectools::FileKind kind = rectools::KindOf(path);
    if (kind == rectools::FileKind::Unknown || rectools::IsSavedState(kind)) {
      reason = "no reader for this kind of file : " + path;
      return false;
    }
    const rectools::LoadResult r = rectools::Load(path, *work);
    if (!r.ok) reason = r.message.empty() ? "Error opening file : " + path : r.message;
    return r.ok;
  }
  TRecordData& Records() override { return work->records; }
  TOverwriteAnswer AskOverwrite(const std::string&) override { return TOverwriteAnswer::No; }
  void SideStarted(RecordSide, int) override {}
  void FileDone(RecordSide) override {}
};

// False, with the reason on the standard error, when the table cannot be read.
bool ApplyTable(const std::string& path, std::vector<TPositionFile>& files) {
  if (path.empty()) return true;
  std::vector<TTableRow> rows;
  try {
    rows = ReadPositionTableFile(path);
  } catch (const EPositionTable& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return false;
  }
  std::vector<std::string> names;
  for (const TPositionFile& f : files)
    for (const TElectrodeRow& r : f.Rows) names.push_back(r.Name);
  std::vector<THeldPosition> held;
  for (const TTableRow& row : rows) TakeTableRow(names, held, row.Name, row.Position);
  held.resize(names.size());
  std::vector<std::string> clashes;
  size_t index = 0;
  for (TPositionFile& f : files) {
    for (size_t r = 0; r < f.Rows.size(); ++r, ++index) {
      if (held[index].Row.empty()) continue;
      f.NewPositions[r] = held[index].Position;
      if (held[index].Clash && std::find(clashes.begin(), clashes.end(), held[index].Row) == clashes.end())
        clashes.push_back(held[index].Row);
    }
  }
  for (const std::string& row : clashes) std::fprintf(stderr, "recpositions: %s: %s\n", path.c_str(), ClashText(row).c_str());
  return true;
}

int Change(const std::string& iabTable, const std::string& vmnTable, const std::string& out,
           const std::vector<std::string>& inputs) {
  ToolSink sink;
  std::vector<TPositionFile> iab, vmn;
  for (const std::string& path : inputs) {
    const rectools::FileKind kind = rectools::KindOf(path);
    if (kind == rectools::FileKind::Unknown || rectools::IsSavedState(kind)) {
      std::fprintf(stderr, "recpositions: %s: not an Iab or Vmn record file\n", path.c_str());
      return 2;
    }
    const RecordSide side = rectools::SideOf(kind);
    const bool isVmn = side == RecordSide::Vmn;
    std::string reason;
    const bool opened = sink.OpenRecord(path, side, reason);
    if (!opened) std::fprintf(stderr, "%s\n", reason.c_str());
    TPositionFile file{path, ListFileRows(path, side, opened, sink.Records()), {}};
    file.NewPositions.resize(file.Rows.size());
    (isVmn ? vmn : iab).push_back(std::move(file));
  }
  // A table that cannot be read would leave every file with its old positions: nothing is
  // written then.
  if (!ApplyTable(vmnTable, vmn) || !ApplyTable(iabTable, iab)) return 1;

  for (const std::vector<TPositionFile>* side : {&iab, &vmn})
    for (const TPositionFile& f : *side)
      for (size_t i = 0; i < f.Rows.size(); ++i)
        std::printf("%s %s -> %s\n", f.Rows[i].Name.c_str(), f.Rows[i].OldPosition.c_str(), f.NewPositions[i].c_str());
  for (const std::vector<TPositionFile>* side : {&iab, &vmn})
    for (const TPositionFile& f : *side)
      for (size_t i = 0; i < f.Rows.size(); ++i)
        if (const auto refusal = ValidateRow(f.Rows[i].OldPosition, f.NewPositions[i], f.Rows[i].Name)) {
          std::fprintf(stderr, "%s\n", refusal->c_str());
          return 1;
        }

  std::error_code ec;
  if (!std::filesystem::is_directory(out, ec)) {
    std::fprintf(stderr, "recpositions: %s: not a folder\n", out.c_str());
    return 2;
  }
  const TSaveOutcome outcome = SavePositionFiles(iab, vmn, out, sink);
  bool all = true;
  for (const TSavedFile& f : outcome.Files) {
    switch (f.Outcome) {
      case TSavedFile::State::Written: std::printf("written %s\n", f.Output.c_str()); break;
      case TSavedFile::State::Declined:
        all = false;
        std::printf("failed %s: the file exists and is not replaced\n", f.Output.c_str());
        break;
      case TSavedFile::State::Failed:
        all = false;
        std::printf("failed %s: %s\n", f.Output.c_str(), f.Reason.c_str());
        break;
    }
  }
  return all ? 0 : 1;
}

int Kml(const std::string& outPath, const std::string& iabPath, const std::string& vmnPath) {
  ToolSink sink;
  for (const auto& [path, side] : {std::pair{iabPath, RecordSide::Iab}, std::pair{vmnPath, RecordSide::Vmn}}) {
    std::string reason;
    if (!sink.OpenRecord(path, side, reason)) {
      std::fprintf(stderr, "%s\n", reason.c_str());
      return 1;
    }
  }
  const TRecordData* records = &sink.Records();
  const auto texts = [](const TStartRecord& s) {
    return TGpsTexts{FormatFixed(s.Latitude, 4), FormatFixed(s.Longitude, 4), FormatFixed(s.AltitudeZ, 1)};
  };
  const std::string caption = PositionCaption(std::filesystem::path(iabPath).filename().string(),
                                              std::filesystem::path(vmnPath).filename().string(), "");
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const std::string doc = KmlFileName(caption, local.tm_hour, local.tm_min, local.tm_sec);
  try {
    const std::string text = KmlDocument(doc, texts(records->IabStarts.Starts[0]), texts(records->VmnStarts.Starts[0]));
    SaveBytes(outPath, text.data(), text.size());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", platform::ExceptionText(e).c_str());
    return 1;
  }
  return 0;
}

int Run(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--kml") {
    if (args.size() != 4) return Usage();
    return Kml(args[1], args[2], args[3]);
  }
  std::string iabTable, vmnTable, out;
  std::vector<std::string> inputs;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--iab-table" || a == "--vmn-table" || a == "--out") {
      if (i + 1 >= args.size()) return Usage();
      (a == "--out" ? out : a == "--iab-table" ? iabTable : vmnTable) = args[++i];
    } else if (a.rfind("--", 0) == 0) {
      return Usage();
    } else {
      inputs.push_back(a);
    }
  }
  if (out.empty() || inputs.empty()) return Usage();
  return Change(iabTable, vmnTable, out, inputs);
}

}  // namespace

int main(int argc, char** argv) { return platform::ToolMain("recpositions", [&] { return Run(argc, argv); }); }
