/*
 * Builds the electrode rows of listed record files and decides which position-table row each
 * electrode takes. TakeNameApart splits names. FindMatchingRows picks the electrode rows a table
 * row reaches, CompareTableRows ranks two table rows for one electrode, and TakeTableRow keeps the
 * winner in a THeldPosition vector that the caller passes along from table row to table row.
 * Position texts are read by ParsePositionNumber both in ValidateRow and in PutNewPositions, which
 * writes them into every start of a side.
 */
#include "PositionRows.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <locale>
#include <stdexcept>

namespace {

std::string FileNameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// True for the block-file extensions ".iab" and ".vmn", letter case and trailing blanks ignored.
bool IsBlockFileName(const std::string& path) {
  const std::string name = FileNameOf(path);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  // The extension keeps its dot and any trailing blanks, so "a.iab  " becomes ".IAB" after
  // trimming and upper-casing; a name that is only ".vmn" also counts.
  std::string ext = name.substr(dot);
  while (!ext.empty() && ext.back() == ' ') ext.pop_back();
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext == ".IAB" || ext == ".VMN";
}

}  // namespace

TNameParts TakeNameApart(const std::string& name) {
  TNameParts p;
  const size_t at = name.rfind('@');
  const size_t under = name.rfind('_');
  if (at != std::string::npos) p.A = name.substr(0, at);
  p.F = under == std::string::npos ? name : name.substr(under + 1);
  if (at != std::string::npos) {
    if (under != std::string::npos && at < under) p.C = name.substr(at + 1, under - at - 1);
  } else if (under != std::string::npos && under > 0) {
    // The under > 0 test above keeps under - 1 from wrapping when "_" is the first character;
    // "X_Y_P3" gives second = 1 and C = "X", so D stays empty and E is "X".
    const size_t second = name.rfind('_', under - 1);
    if (second != std::string::npos) p.C = name.substr(0, second);
  }
  const size_t cu = p.C.rfind('_');
  if (cu == std::string::npos) {
    p.E = p.C;
  } else {
    p.D = p.C.substr(0, cu);
    p.E = p.C.substr(cu + 1);
  }
  return p;
}

std::string FileBaseName(const std::string& path) {
  const std::string name = FileNameOf(path);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

int LocaleCompare(const std::string& a, const std::string& b) {
  // Built once: when std::locale("") throws because the environment names no usable locale, the
  // classic "C" locale is used instead.
  static const std::locale user = [] {
    try {
      return std::locale("");
    } catch (const std::runtime_error&) {
      return std::locale::classic();
    }
  }();
  const auto& collate = std::use_facet<std::collate<char>>(user);
  return collate.compare(a.data(), a.data() + a.size(), b.data(), b.data() + b.size());
}

std::vector<size_t> FindMatchingRows(const std::vector<std::string>& names, const std::string& tableRowName,
                                     const TextCompare& compare) {
  const TNameParts k = TakeNameApart(tableRowName);
  std::vector<size_t> candidates;
  if (k.A.empty() || k.F.empty()) return candidates;
  for (size_t i = 0; i < names.size(); ++i) {
    const TNameParts r = TakeNameApart(names[i]);
    // Whole parts, so that a row for P1 never reaches P10 nor a site "Site" the site "Site2".
    if (r.A == k.A && r.F == k.F) candidates.push_back(i);
  }
  // A single candidate skips the D/E test, so it is reached even from a later D or E.
  if (candidates.size() <= 1) return candidates;
  std::vector<size_t> kept;
  for (size_t j : candidates) {
    const TNameParts r = TakeNameApart(names[j]);
    // With "C" order, table row "S@D1_T2_P3" and candidates "S@D1_T1_P3" and "S@D1_T3_P3": T2
    // sorts after T1, which drops the first, and T2 sorts before T3, which keeps the second; a
    // later Dj does not waive the E test.
    if (compare(k.D, r.D) > 0) continue;
    if (compare(k.E, r.E) <= 0) kept.push_back(j);
  }
  return kept;
}

int CompareTableRows(const std::string& rowName, const std::string& a, const std::string& b,
                     const TextCompare& compare) {
  if (b.empty()) return a.empty() ? 0 : 1;
  if (a.empty()) return -1;
  const TNameParts row = TakeNameApart(rowName);
  const TNameParts pa = TakeNameApart(a);
  const TNameParts pb = TakeNameApart(b);
  const auto own = [&](const TNameParts& t) { return t.D == row.D && t.E == row.E; };
  // Ownership decides before any order: a row naming the electrode's own D and E beats a carried
  // one, and two own rows rank equal.
  if (own(pa) != own(pb)) return own(pa) ? 1 : -1;
  if (own(pa)) return 0;
  const int d = compare(pa.D, pb.D);
  if (d != 0) return d > 0 ? 1 : -1;
  const int e = compare(pa.E, pb.E);
  return e > 0 ? 1 : e < 0 ? -1 : 0;
}

std::vector<size_t> TakeTableRow(const std::vector<std::string>& names, std::vector<THeldPosition>& held,
                                 const std::string& tableRowName, const std::string& position,
                                 const TextCompare& compare) {
  // New entries start with an empty Row, which CompareTableRows ranks below any table row, so the
  // first match takes its position.
  held.resize(names.size());
  std::vector<size_t> changed;
  for (size_t i : FindMatchingRows(names, tableRowName, compare)) {
    THeldPosition& h = held[i];
    const int rank = CompareTableRows(names[i], tableRowName, h.Row, compare);
    if (rank > 0) {
      h = {tableRowName, position, false};
    } else if (rank == 0 && !h.Clash && h.Position != position) {
      h.Position.clear();
      h.Clash = true;
    } else {
      continue;
    }
    changed.push_back(i);
  }
  return changed;
}

std::string ClashText(const std::string& tableRowName) {
  return tableRowName + " : two rows of the table give different positions; the electrode keeps its position";
}

std::optional<float> ParsePositionNumber(const std::string& text) {
  const size_t b = text.find_first_not_of(" \t");
  if (b == std::string::npos) return std::nullopt;
  const size_t e = text.find_last_not_of(" \t") + 1;
  const char* first = text.data() + b;
  const char* last = text.data() + e;
  const char* p = first;
  if (p != last && (*p == '+' || *p == '-')) ++p;
  // The shape is checked here: from_chars alone would take "inf", "nan" and hexadecimal forms.
  const char* digits = p;
  while (p != last && *p >= '0' && *p <= '9') ++p;
  // At least one digit before or after the "." is required: "5." and ".5" pass, "." and "-" do
  // not.
  bool any = p != digits;
  if (p != last && *p == '.') {
    ++p;
    const char* fraction = p;
    while (p != last && *p >= '0' && *p <= '9') ++p;
    any = any || p != fraction;
  }
  if (!any) return std::nullopt;
  if (p != last && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p != last && (*p == '+' || *p == '-')) ++p;
    const char* exponent = p;
    while (p != last && *p >= '0' && *p <= '9') ++p;
    if (p == exponent) return std::nullopt;
  }
  if (p != last) return std::nullopt;
  // std::from_chars refuses a leading "+", so it is stepped over only after the shape check;
  // from_chars also ignores the locale, which keeps "." as the decimal mark.
  if (*first == '+') ++first;
  double v = 0;
  const auto [end, ec] = std::from_chars(first, last, v);
  if (ec != std::errc() || end != last) return std::nullopt;
  // Out-of-range doubles such as "1e999" already fail in from_chars; "1e39" fits a double but not
  // a float and is refused here.
  if (!std::isfinite(v) || std::fabs(v) > std::numeric_limits<float>::max()) return std::nullopt;
  return static_cast<float>(v);
}

std::optional<TElectrodeXY> ParseNewPosition(const std::string& text) {
  const size_t comma = text.find(',');
  if (comma == std::string::npos) return std::nullopt;
  const std::optional<float> x = ParsePositionNumber(text.substr(0, comma));
  const std::optional<float> y = ParsePositionNumber(text.substr(comma + 1));
  if (!x || !y) return std::nullopt;
  return TElectrodeXY(*x, *y);
}

std::optional<std::string> ValidateRow(const std::string& oldPosition, const std::string& newPosition,
                                       const std::string& name) {
  if (newPosition.empty()) return std::nullopt;
  // An empty new text passes before the old position is checked, so a row with no file match and
  // no new text is not refused.
  if (oldPosition.empty()) return name + " : Positions do not match any files";
  const size_t comma = newPosition.find(',');
  if (comma == std::string::npos) return name + " : Positions must be in the form: x,y";
  const std::string x = newPosition.substr(0, comma);
  const std::string y = newPosition.substr(comma + 1);
  if (!ParsePositionNumber(x)) return name + " : x = " + x + " is not a number";
  if (!ParsePositionNumber(y)) return name + " : y = " + y + " is not a number";
  return std::nullopt;
}

namespace {

std::string TruncatedText(float value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // + 0.0 turns the -0 of a small negative value into 0.
  const double t = std::trunc(static_cast<double>(value)) + 0.0;
  char buffer[64];
  // Formatting the truncated double with %.0f, rather than casting it to an integer, writes values
  // such as 1e20 whole; without + 0.0, -0.3 would print "-0".
  std::snprintf(buffer, sizeof buffer, "%.0f", t);
  return buffer;
}

}  // namespace

std::string OldPositionText(const TElectrodeXY& xy) { return TruncatedText(xy.X) + "," + TruncatedText(xy.Y); }

std::vector<TElectrodeRow> ListFileRows(const std::string& path, RecordSide side, bool opened,
                                        const TRecordData& records) {
  const TStartTable& table = side == RecordSide::Vmn ? records.VmnStarts : records.IabStarts;
  const TStartRecord zero{};
  // A closed file, or a side with StartCount 0 or less, shows "0,0" from the zeroed record.
  const TStartRecord& start = opened && table.StartCount > 0 ? table.Starts[0] : zero;
  const std::string name = FileBaseName(path);
  std::vector<TElectrodeRow> rows;
  if (side == RecordSide::Iab) {
    rows.push_back({name + "_Ca", OldPositionText(start.Electrode[0]), 0});
    rows.push_back({name + "_Cb", OldPositionText(start.Electrode[1]), 1});
    return rows;
  }
  // ChannelCount 4 gives P1..P5 on electrodes 2..6; 20 stops at P11 on electrode 12; 0 gives P1
  // alone.
  const int64_t last = std::min<int64_t>(11, static_cast<int64_t>(records.ChannelCount) + 1);
  for (int k = 1; k <= last; ++k)
    rows.push_back({name + "_P" + std::to_string(k), OldPositionText(start.Electrode[k + 1]), k + 1});
  return rows;
}

void PutNewPositions(TRecordData& records, RecordSide side, const std::vector<TElectrodeRow>& rows,
                     const std::vector<std::string>& newPositions) {
  TStartTable& table = side == RecordSide::Vmn ? records.VmnStarts : records.IabStarts;
  // At least one start, so start 0 takes the positions even when StartCount is 0, and never more
  // than MaxStarts.
  const int32_t starts = std::clamp(table.StartCount, 1, MaxStarts);
  for (size_t i = 0; i < rows.size() && i < newPositions.size(); ++i) {
    if (newPositions[i].empty()) continue;
    const int electrode = rows[i].Electrode;
    if (electrode < 0 || electrode >= ElectrodeCount) continue;
    const std::optional<TElectrodeXY> xy = ParseNewPosition(newPositions[i]);
    if (!xy) throw std::invalid_argument(rows[i].Name + " : not a position : " + newPositions[i]);
    // Every start, so that each start read back from the file carries the new positions.
    for (int32_t s = 0; s < starts; ++s) table.Starts[s].Electrode[electrode] = *xy;
  }
}

std::string OutputPathFor(const std::string& folder, const std::string& inputPath, RecordSide side) {
  std::string name = FileNameOf(inputPath);
  // A block file keeps its whole name; "run.irw" on the Vmn side gives "run.vmn".
  if (!IsBlockFileName(inputPath))
    name = FileBaseName(inputPath) + (side == RecordSide::Vmn ? ".vmn" : ".iab");
  return (std::filesystem::path(folder) / name).string();
}
