#pragma once
// Electrode rows and the rules that tie position-table rows to them.
//
// An electrode row stands for one electrode of one listed record file: its name is the file
// name without folder and extension followed by "_Ca" or "_Cb" (Iab files) or "_P" and k
// (Vmn files, k = 1 .. 11); it shows the old position and takes a new position text "x,y" in
// metres. A table row reaches electrode rows through its name (FindMatchingRows); new positions
// are checked (ValidateRow) and read (ParseNewPosition) with one number parser.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "BlockFile.h"
#include "Ondavoheader.h"

// --- names -------------------------------------------------------------------------------------

// The parts of a row name such as "Site@D12_T10_P3": A site ("Site"), C the middle ("D12_T10"),
// D and E its two halves ("D12", "T10"), F the electrode ("P3").
//   A  the text before the last "@" (empty without "@");
//   F  the text after the last "_" (the whole name without "_");
//   C  with the last "@" before the last "_": the text between them; without "@": the text
//      before the second-to-last "_" (empty with fewer than two); otherwise empty;
//   D  the part of C before its last "_" (empty without "_"), E the part after it (all of C).
struct TNameParts {
  std::string A, C, D, E, F;
};
TNameParts TakeNameApart(const std::string& name);

// The file name of a path without folder and without extension (from the last "." of the name).
std::string FileBaseName(const std::string& path);

// Text comparison for the D and E rule: negative, zero or positive as a sorts before, equal to
// or after b.
using TextCompare = std::function<int(const std::string& a, const std::string& b)>;
// The user locale's case-sensitive collation (the "C" order when the environment names no
// usable locale).
int LocaleCompare(const std::string& a, const std::string& b);

// The rows of `names` (indexes from 0, in order) that the table row named `tableRowName` gives
// its position to. Candidates are the rows whose A and F equal the table row's (an empty A or F
// matches nothing, so a name without "@" reaches no row). One candidate is returned as it is;
// among several, candidate j is kept when the table row's D sorts before or equal to Dj and its
// E before or equal to Ej: a table row carries forward to the later D/E of its site. A candidate
// whose Dj sorts before D is passed over, so the result does not depend on the list's order.
std::vector<size_t> FindMatchingRows(const std::vector<std::string>& names, const std::string& tableRowName,
                                     const TextCompare& compare = LocaleCompare);

// How the table row `a` ranks against the table row `b` for the electrode row `rowName`:
// positive when a outranks b, negative when b outranks a, 0 when they rank equal (the same name).
// A table row that names the electrode row's own D and E exactly outranks one carried from
// another D/E; between two carried rows the nearer one (the later D, then the later E) outranks.
// An empty b (no table row) is outranked by any a.
int CompareTableRows(const std::string& rowName, const std::string& a, const std::string& b,
                     const TextCompare& compare = LocaleCompare);

// What an electrode row holds from a position table.
struct THeldPosition {
  std::string Row;        // the table row that gave it; empty: none did
  std::string Position;   // the new position text; empty when Clash
  bool Clash = false;     // two table rows of Row's rank give different positions: it takes neither
};

// Applies the table row `tableRowName` with its position text to the electrode rows `names`:
// `held[i]` is what row i holds (resized to names.size()). Each row that FindMatchingRows gives
// takes the position unless it holds one from an outranking table row. Two table rows of equal
// rank (one electrode named twice) with different positions give the electrode neither position
// and mark it Clash, so that the outcome depends neither on the list's order nor on the table's;
// the same position twice is taken once. Returns the rows whose held position changed.
std::vector<size_t> TakeTableRow(const std::vector<std::string>& names, std::vector<THeldPosition>& held,
                                 const std::string& tableRowName, const std::string& position,
                                 const TextCompare& compare = LocaleCompare);

// The report line of an electrode row marked Clash.
std::string ClashText(const std::string& tableRowName);

// --- numbers -----------------------------------------------------------------------------------

// A decimal number with "." as decimal mark whatever the locale: optional sign, digits with an
// optional fraction, an optional exponent, blanks (space, tab) around it allowed and nothing
// else. Numbers that do not fit a float are refused. Returns nothing when refused.
std::optional<float> ParsePositionNumber(const std::string& text);
// "x,y" split at its first ","; nothing when there is no "," or a part is refused.
std::optional<TElectrodeXY> ParseNewPosition(const std::string& text);

// Nothing when the new position may be written; otherwise the refusal text:
//   new empty: accepted (the electrode keeps its position);
//   old empty: name + " : Positions do not match any files";
//   no ",": name + " : Positions must be in the form: x,y";
//   name + " : x = " + x text + " is not a number", then the same for y (y text is everything
//   after the first ",", so "1,2,3" is refused as "y = 2,3").
std::optional<std::string> ValidateRow(const std::string& oldPosition, const std::string& newPosition,
                                       const std::string& name);

// --- rows of a file ----------------------------------------------------------------------------

struct TElectrodeRow {
  std::string Name;         // file base name + "_Ca", "_Cb", "_Pk"
  std::string OldPosition;  // OldPositionText of the electrode
  int Electrode = 0;        // index into TStartRecord::Electrode (0 Ca, 1 Cb, k + 1 for Pk)
};

// x and y truncated toward zero, in decimal, joined by "," ((-12.7, 3.9) gives "-12,3"). Values
// too large for an integer type are written whole; NaN and infinities as "nan", "inf", "-inf".
std::string OldPositionText(const TElectrodeXY& xy);

// The electrode rows of one listed file: Ca and Cb for the Iab side; P1 .. Pk for the Vmn side
// with k = min(11, records.ChannelCount + 1). Old positions come from start 0 of the side when
// `opened` and the side has a start, else they are 0,0.
std::vector<TElectrodeRow> ListFileRows(const std::string& path, RecordSide side, bool opened,
                                        const TRecordData& records);

// Puts the new positions of one file's rows (newPositions[i] belongs to rows[i]; an empty text
// leaves that electrode as it is) into the start record of every start of the side. Throws
// std::invalid_argument when a text is not a valid position (they are validated before).
void PutNewPositions(TRecordData& records, RecordSide side, const std::vector<TElectrodeRow>& rows,
                     const std::vector<std::string>& newPositions);

// Where a file is written: folder / the input's file name; inputs that are not block files
// (.irw, .vrw, .hrw) take their base name with the side's block extension (.iab, .vmn).
std::string OutputPathFor(const std::string& folder, const std::string& inputPath, RecordSide side);
