#pragma once
// The fixture of the main window's tests: a private application-data folder and settings store,
// the scripted dialog service, a TMainFrm whose daily-log timer is stopped (log lines stay in
// the logger's queue, where tests may read them), and the queue emptied after each test.
// Header only: the support library does not link the windows.

#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "Main.h"
#include "QtTestApplication.h"
#include "Registry.h"
#include "ScriptedDialogs.h"
#include "TempDir.h"
#include "VelmoraLogger.h"

struct MainWindowFixture : ::testing::Test {
  TempDir appData;
  TempDir settings;
  ScopedScriptedDialogs dialogs;
  std::unique_ptr<TMainFrm> form;

  void SetUp() override {
    setenv("APPDATA", appData.path().c_str(), 1);
    platform::SetSettingsFolder(settings.path());
    form = std::make_unique<TMainFrm>();
    form->TimerLog->stop();
  }
  void TearDown() override {
    form.reset();
    DrainLog();
  }
  static void DrainLog() {
    VelmoraLogger& logger = VelmoraLogger::getInstance();
    while (VelmoraLogger::hasMessages()) logger.popMessage();
  }
  // Opens a file as the Open action does (mode 0) or in another mode.
  void Open(const std::filesystem::path& path, int mode = 0) {
    form->CurrentFileName = path.string();
    form->OpenFile(form.get(), mode);
  }
};
