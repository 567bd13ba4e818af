// Linkscout's program entry: linkscout [--hive STORE] [--sysfs DIR].
// --hive names the hive store of the local-machine root (else $RAVELIN_HKLM, else
// /var/lib/ravelin/HKLM.reg); --sysfs the folder of the USB devices (else $RAVELIN_SYSFS, else
// /sys/bus/usb/devices).

#include <QApplication>
#include <QMessageBox>
#include <clocale>
#include <cstdio>
#include <memory>

#include "Events.h"
#include "Main.h"
#include "ProgramStart.h"
#include "QtDialogs.h"

int main(int argc, char** argv) {
  platform::StartProgram();
  QApplication app(argc, argv);
  // On Unix QApplication can set the locale from the environment; numeric formatting is reset to C
  // so decimal points stay dots.
  std::setlocale(LC_NUMERIC, "C");
  try {
    QApplication::setApplicationName(linkscout::kApplicationTitle);
    QApplication::setOrganizationName("Velmora Instruments");
    std::string hive, sysfs;
    const QStringList arguments = QCoreApplication::arguments();
    // Each option takes the next argument and a repeat overrides the earlier one; any other
    // argument, or an option without a value, prints the usage and exits with 2 before a window
    // exists.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
      if (arguments[i] == "--hive" && i + 1 < arguments.size()) {
        hive = arguments[++i].toStdString();
      } else if (arguments[i] == "--sysfs" && i + 1 < arguments.size()) {
        sysfs = arguments[++i].toStdString();
      } else {
        std::fprintf(stderr, "usage: linkscout [--hive STORE] [--sysfs DIR]\n");
        return 2;
      }
    }
    platform::InstallQtSynchronizeWaker();
    auto dialogs = std::make_shared<platform::QtDialogs>();
    platform::SetDialogs(dialogs);

    linkscout::CheckOptions options;
    options.Sources = platform::LocalMachineSources::Resolve(hive, sysfs);
    linkscout::TMainFrm MainFrm(options);
    // Boxes are parented to the form while it runs; the parent is cleared before the form is
    // destroyed at the end of this block.
    dialogs->SetParent(&MainFrm);
    MainFrm.show();
    app.exec();
    dialogs->SetParent(nullptr);
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, linkscout::kApplicationTitle, QString::fromStdString(platform::ExceptionText(e)));
  } catch (...) {
    QMessageBox::critical(nullptr, linkscout::kApplicationTitle, QString());
  }
  // The event loop's result is not used, and a startup error also exits with 0 after its box.
  return 0;
}
