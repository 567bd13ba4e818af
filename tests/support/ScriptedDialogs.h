#pragma once
// A dialog service for tests: answers come from queues set up by the test, and every text shown
// is recorded in order. An unexpected question is answered with "cancel" and recorded too.

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Dialogs.h"

class ScriptedDialogs : public platform::DialogService {
 public:
  struct Shown {
    std::string kind;     // "box", "confirm", "message", "input", "open", "save", "folder", "beep"
    std::string caption;
    std::string text;
    unsigned flags = 0;
  };

  std::vector<Shown> shown;
  // Answers for MessageBox: a MsgResult, or the key a user presses (Return: the box's default
  // button; Escape). With none left: OK on a box of one button, else cancel.
  static constexpr int Return = -1, Escape = -2;
  std::deque<int> boxAnswers;
  std::deque<int> confirmAnswers;                   // for ConfirmAll; default IDNO
  std::deque<std::string> inputAnswers;             // for InputQuery; empty deque = cancel
  std::deque<platform::FileDialogResult> fileAnswers;  // for Open/SaveDialog
  std::deque<std::string> folderAnswers;
  std::vector<platform::FileDialogRequest> fileRequests;
  // Runs when a message box comes up, before it is answered (what the window shows then, or
  // another program acting while the user looks at the box).
  std::function<void()> onBox;

  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
  void ShowMessage(const std::string& text) override;
  bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) override;
  platform::FileDialogResult OpenDialog(const platform::FileDialogRequest& request) override;
  platform::FileDialogResult SaveDialog(const platform::FileDialogRequest& request) override;
  std::string SelectFolder(const std::string& caption, const std::string& initialDir) override;
  void MessageBeep() override;
  int ConfirmAll(const std::string& text, const std::string& caption) override;

  // Texts of every box, confirmation and message shown, in order.
  std::vector<std::string> Texts() const;
};

// Installs a ScriptedDialogs for the life of the object and puts the old service back after.
class ScopedScriptedDialogs {
 public:
  ScopedScriptedDialogs();
  ~ScopedScriptedDialogs();
  ScriptedDialogs& operator*() { return *dialogs_; }
  ScriptedDialogs* operator->() { return dialogs_.get(); }

 private:
  std::shared_ptr<ScriptedDialogs> dialogs_;
  std::shared_ptr<platform::DialogService> previous_;
};
