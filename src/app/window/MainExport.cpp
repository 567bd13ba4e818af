// TMainFrm: the text exports ("Export Raw data for all channels" and "Export..."), thin handlers
// over WriteRawExport and WriteResultExport (ExportCore.h).

#include <QComboBox>
#include <QLabel>

#include "Dialogs.h"
#include "Events.h"
#include "ExportCore.h"
#include "KestrixAddCore.h"
#include "LabeledEdit.h"
#include "Main.h"
#include "MainWork.h"

namespace {

// The file chosen in SaveDialogTxt, or empty when the user cancelled.
std::string ChooseTextFile(const platform::FileDialogRequest& request) {
  // The chosen path, or an empty string on cancel, which both callers take as a reason to stop.
  const platform::SaveChoice chosen = platform::ChooseSaveName(request);
  return chosen.Accepted ? chosen.Path : std::string();
}

void ShowWriteError(const std::string& text) {
  platform::Dialogs().MessageBox(text, "Export", unsigned{platform::MB_OK} | platform::MB_ICONERROR);
}

}  // namespace

// Any negative start index is passed on as -1. LastSavePath is set before the write, so it stays
// even when the write throws.
void TMainFrm::Rawdataallchannel1Click(QObject*) {
  const int start = StartList->currentIndex();
  TWaitCursor cursor;
  platform::ProcessMessages();
  const std::string path = ChooseTextFile(SaveDialogTxt);
  if (path.empty()) return;
  LastSavePath = path;
  try {
    WriteRawExport(*Records, start >= 0 ? start : -1, Results.TimeOffset, path);
  } catch (const TExportError& e) {
    ShowWriteError(e.what());
  }
}

void TMainFrm::ExportExecute(QObject*) {
  const int channel = ChannelList->currentIndex();
  const TResultEntry* entry = FindResultEntry(*Records, Results, StartList->currentIndex(), channel);
  // The result is looked up before the dialog, so nothing is asked when there is none for this
  // start and channel.
  if (!entry || channel < 0 || channel >= MaxVmnChannels) return;
  const std::string path = ChooseTextFile(SaveDialogTxt);
  if (path.empty()) return;
  LastSavePath = path;

  const int c = channel;
  // This table fixes the order of the captions and values in the export. PositionEdits alternates
  // X and Y per electrode, so for channel 0 the fields are XP1 and XP2 after XCa and XCb, and YP1
  // and YP2 after YCa and YCb.
  const TLabeledEdit* const edits[ResultExportFields] = {
      VpTxt,  RhoTxt, SpTxt,  MTxt,   QTxt,   StackTxt, TimeTxt, InTxt,  TMinTxt, TMaxTxt, XCaTxt, XCbTxt,
      PositionEdits[2 * c], PositionEdits[2 * c + 2], YCaTxt, YCbTxt, PositionEdits[2 * c + 1],
      PositionEdits[2 * c + 3]};
  TResultExportTexts texts;
  // Captions come from each edit's label and values from its text as currently shown.
  for (int i = 0; i < ResultExportFields; ++i) {
    texts.Captions[i] = edits[i]->EditLabel()->text().toStdString();
    texts.Values[i] = edits[i]->text().toStdString();
  }
  try {
    WriteResultExport(texts, *entry, path);
  } catch (const TExportError& e) {
    ShowWriteError(e.what());
  }
}
