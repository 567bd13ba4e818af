#pragma once
// The application object of window tests: built once before the first test of the program and
// destroyed after the last, on the offscreen platform unless another was asked for. Include
// this header in every test file that builds a widget.

#include <QApplication>
#include <clocale>
#include <cstdlib>
#include <gtest/gtest.h>

class QtTestApplication : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    app_ = new QApplication(argc_, argv_);
    QApplication::setApplicationName("Ravelin");
    // As the program does: numbers with "." whatever the environment's locale.
    std::setlocale(LC_NUMERIC, "C");
  }
  void TearDown() override {
    delete app_;
    app_ = nullptr;
  }

 private:
  int argc_ = 1;
  char name_[16] = "ravelin-tests";
  char* argv_[2] = {name_, nullptr};
  QApplication* app_ = nullptr;
};

inline ::testing::Environment* const kQtTestApplication =
    ::testing::AddGlobalTestEnvironment(new QtTestApplication);
