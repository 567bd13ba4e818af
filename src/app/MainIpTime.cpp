// TMainFrm: editing the programmable chargeability windows in the "IP time" dialog.

#include <memory>

#include "IpTimeFrm.h"
#include "LabeledEdit.h"
#include "Main.h"
#include "VelmoraLogger.h"

void TMainFrm::IpWindowProgExecute(QObject*) {
  {
    const auto dialog = std::make_unique<TIPTimeFrm>(this);
    // The time base typed in the main window is kept even when the dialog is cancelled.
    Timing.Time = IpTimeBase(TimeTxt->text().toStdString());
    TIpTiming working = Timing;
    bool error = true;
    while (error) {
      error = false;
      dialog->ShowTiming(IpTimeView(working));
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
      if (!error) {
        Timing = working;
        VelmoraLogger::info() << Timing << std::endl;
      }
    }
  }
  IpModeClick(ProgrammableWindows1);
}
