// Ravelin's program entry: the application, the main window, the splash, the event loop.

#include <QApplication>
#include <QMessageBox>
#include <clocale>
#include <memory>

#include "About.h"
#include "ApplicationHooks.h"
#include "Changedate.h"
#include "Connectionpositions.h"
#include "BatchLogFrm.h"
#include "CopyFileFrm.h"
#include "DateTime.h"
#include "DebugFrm.h"
#include "Events.h"
#include "Importposition.h"
#include "Main.h"
#include "MerovanTembraFrm.h"
#include "Position.h"
#include "ProgramStart.h"
#include "QtDialogs.h"
#include "Timedifference.h"
#include "SerialFtd2xx.h"

int main(int argc, char** argv) {
  platform::StartProgram();
  QApplication app(argc, argv);
  // Qt takes the C library's locale from the environment; numbers in files and logs keep "."
  // whatever the user's locale, dates follow the user's.
  std::setlocale(LC_NUMERIC, "C");
  try {
    QApplication::setApplicationName(ApplicationTitle);
    QApplication::setOrganizationName("Velmora Instruments");
    QApplication::setWindowIcon(RavelinIcon());
    platform::InstallQtSynchronizeWaker();
    auto dialogs = std::make_shared<platform::QtDialogs>();
    platform::SetDialogs(dialogs);
    // The instrument link talks to the USB-serial converter through the kernel's serial ports.
    platform::SetFtd2xx(std::make_shared<platform::SerialFtd2xx>());
    platform::LoadFormatSettingsFromLocale();
    // Long Kestrix reads let the window repaint, but hold back user input so that no open,
    // clear or add can start in the middle of them; their warnings are shown in a box.
    library::SetProcessMessagesHook([] { platform::ProcessMessages(true); });
    library::SetWarningHook([](const std::string& text, const std::string& caption) {
      platform::Dialogs().MessageBox(text, caption, platform::MB_OK | platform::MB_ICONWARNING);
    });

    // The splash is painted before anything slow: the main window's construction reads the
    // settings and may wait for the update check. It shows the maker's usual addresses.
    auto splash = std::make_unique<TAboutBoxFrm>(nullptr, TWebLinks{}, true);
    AboutBoxFrm = splash.get();
    splash->ShowPainted();

    // The main window is built next, settings, logs and update check included; the forms that
    // follow find it through MainFrm.
    auto mainForm = std::make_unique<TMainFrm>();
    dialogs->SetParent(mainForm.get());
    auto downloadForm = std::make_unique<TMerovanTembraFrm>(mainForm.get());
    MerovanTembraFrm = downloadForm.get();
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) mainForm->Arguments.push_back(arguments[i].toStdString());
    auto timeDifference = std::make_unique<TTimeDifferenceFrm>(mainForm.get());
    TimeDifferenceFrm = timeDifference.get();
    // Hidden until the main window's result box is double-clicked.
    auto debugForm = std::make_unique<TDebugFrm>(mainForm.get());
    auto position = std::make_unique<TPositionFrm>(mainForm.get());
    PositionFrm = position.get();
    auto changeDate = std::make_unique<TChangeDateFrm>(mainForm.get());
    ChangeDateFrm = changeDate.get();
    auto importPositions = std::make_unique<TImportPositionsFrm>(mainForm.get(), mainForm.get());
    ImportPositionsFrm = importPositions.get();
    auto connectionPositions = std::make_unique<TConnectionPositionsFrm>(mainForm.get(), mainForm.get());
    ConnectionPositionsFrm = connectionPositions.get();
    auto copyFile = std::make_unique<TCopyFileFrm>(mainForm.get());
    CopyFileFrm = copyFile.get();
    auto batchLog = std::make_unique<TBatchLogFrm>(mainForm.get());
    BatchLogFrm = batchLog.get();
    batchLog->OnStop = [form = mainForm.get()] { form->StopBatch(); };

    // The splash stays until the first display of the main window has opened the files of the
    // command line; FormShow raises and paints it again before the first open.
    mainForm->show();
    app.exec();

    AboutBoxFrm = nullptr;
    MerovanTembraFrm = nullptr;
    BatchLogFrm = nullptr;
    dialogs->SetParent(nullptr);
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, ApplicationTitle, QString::fromStdString(platform::ExceptionText(e)));
  } catch (...) {
    QMessageBox::critical(nullptr, ApplicationTitle, QString());
  }
  return 0;
}
