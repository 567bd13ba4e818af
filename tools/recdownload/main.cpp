// recdownload --port PATH [--first N] [--last N] [--baud N] TARGET
// Runs the download dialog's download and save over the serial port at PATH without asking
// anything: prints "system 0x%08x bytes <n> records <m> saved <path>" and exits 0; on failure
// prints the dialog's error text on standard error, leaves every file as it was and exits 1.
// Defaults as the dialog's: first 0, last 44826, the highest rate (273000). The download's
// warnings (blocks asked again, stores read again or skipped) go to standard error, one a line.
// A --last below 44826 that the instrument ended before: the stores that came are saved and
// printed as above, standard error says which did not come, and the exit status is 1.

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "Dialogs.h"
#include "MerovanTembra.h"
#include "ProgramStart.h"
#include "Portusb.h"
#include "SerialFtd2xx.h"
#include "VelmoraLogger.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: recdownload --port PATH [--first N] [--last N] [--baud N] TARGET\n");
  return 1;
}

// The warnings the download logged, on standard error.
void PrintWarnings() {
  while (VelmoraLogger::hasMessages()) {
    const VelmoraLogger::LogMessage m = VelmoraLogger::getInstance().popMessage();
    if (m.severity == VelmoraLogger::Warning) std::fprintf(stderr, "%s", m.text.c_str());
  }
}

bool Number(const char* text, long lo, long hi, int32_t& value) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (!end || *end || v < lo || v > hi) return false;
  value = static_cast<int32_t>(v);
  return true;
}

// Answers every question of the link with its cancel.
class NoQuestions : public platform::DialogService {
 public:
  int MessageBox(const std::string& text, const std::string&, unsigned) override {
    std::fprintf(stderr, "%s\n", text.c_str());
    return platform::IDCANCEL;
  }
  void ShowMessage(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
  bool InputQuery(const std::string&, const std::string&, std::string&) override { return false; }
  platform::FileDialogResult OpenDialog(const platform::FileDialogRequest&) override { return {}; }
  platform::FileDialogResult SaveDialog(const platform::FileDialogRequest&) override { return {}; }
  std::string SelectFolder(const std::string&, const std::string&) override { return {}; }
  void MessageBeep() override {}
};

int Run(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::string port, target;
  int32_t first = 0, last = TMerovanTembra::kLastStore, baud = TPortUSB::kHighestRate;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--port" && hasValue) {
      port = argv[++i];
    } else if (a == "--first" && hasValue) {
      if (!Number(argv[++i], 0, TMerovanTembra::kLastStore, first)) return Usage();
    } else if (a == "--last" && hasValue) {
      if (!Number(argv[++i], 1, 45000, last)) return Usage();
    } else if (a == "--baud" && hasValue) {
      if (!Number(argv[++i], 1, 4000000, baud)) return Usage();
    } else if (!a.empty() && a[0] != '-' && target.empty()) {
      target = a;
    } else {
      return Usage();
    }
  }
  if (port.empty() || target.empty()) return Usage();
  if (last < first) last = first;

  platform::SetDialogs(std::make_shared<NoQuestions>());
  platform::SetFtd2xx(std::make_shared<platform::SerialFtd2xx>(port));
  TPortUSB link;
  if (link.open(99, baud, 0) != 99) {
    std::fprintf(stderr, "%s\n",
                 link.openRefusal().empty() ? "Another software is using the communication port, close it and try again"
                                            : link.openRefusal().c_str());
    return 1;
  }
  TDownloadDisplayRecord display;
  int status = 0;
  try {
    const TDownloadOutcome outcome = DownloadAndSave(link, first, last, target, &display, nullptr);
    PrintWarnings();
    if (!outcome.saveError.empty()) {
      std::fprintf(stderr, "%s\n", outcome.saveError.c_str());
      status = 1;
    } else if (outcome.savedPath.empty()) {
      std::fprintf(stderr, "No record downloaded: nothing saved\n");
      status = 1;
    } else {
      std::printf("system 0x%08x bytes %zu records %zu saved %s\n", outcome.systemWord, outcome.bytes,
                  outcome.records, outcome.savedPath.c_str());
    }
    // Said among the warnings already; the status tells that the range did not come whole, or
    // that the disk did not confirm the save.
    if (!outcome.missingStores.empty() || !outcome.unconfirmed.empty()) status = 1;
  } catch (const DownloadError& e) {
    PrintWarnings();
    std::fprintf(stderr, " Error on Data: %d\n%s\n", e.position(), e.reason().c_str());
    status = 1;
  }
  link.close();
  return status;
}

}  // namespace

int main(int argc, char** argv) { return platform::ToolMain("recdownload", [&] { return Run(argc, argv); }); }
