// TMainFrm: editing the programmable chargeability windows in the "IP time" dialog.

#include <memory>

#include "IpTimeFrm.h"
#include "LabeledEdit.h"
#include "Main.h"
#include "VelmoraLogger.h"

void TMainFrm::IpWindowProgExecute(QObject*) {
  {
    const auto dialog = std::make_unique<TIPTimeFrm>(this);
    // The windows are checked against the time base typed in the main window; the set takes it
    // with an accepted OK only, so that a cancel leaves the set as it was.
    TIpTiming working = Timing;
    working.Time = IpTimeBase(TimeTxt->text().toStdString());
    bool error = true;
    std::string refusal;
    while (error) {
      error = false;
      dialog->ShowTiming(IpTimeView(working));
      dialog->ShowRefusal(refusal);
      if (dialog->ShowModal() != TIPTimeFrm::mrOk) {
        VelmoraLogger::info() << "Programmable windows not changed" << std::endl;
        break;
      }
      VelmoraLogger::event() << "Change programmable windows" << std::endl;
      const TIpTimeCheck check = CheckIpTime(working, dialog->MDelayText(), dialog->CellTexts());
      for (const std::string& text : check.Errors) {
        VelmoraLogger::error() << text << std::endl;
        platform::Dialogs().MessageBeep();
      }
      working = check.Timing;
      error = check.Failed();
      refusal = IpTimeRefusalText(check.Errors);
      if (!error) {
        Timing = working;
        VelmoraLogger::info() << Timing << std::endl;
      }
    }
  }
  IpModeClick(ProgrammableWindows1);
}
