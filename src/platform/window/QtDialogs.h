/*
 * Declares the Qt implementation of DialogService. Its dialogs are modal to the widget held as
 * parent_, which may be null and can be replaced later with SetParent.
 */
#pragma once
// The dialog service on Qt's message boxes and file dialogs.

#include "Dialogs.h"

class QWidget;

namespace platform {

class QtDialogs : public DialogService {
 public:
  explicit QtDialogs(QWidget* parent = nullptr) : parent_(parent) {}
  void SetParent(QWidget* parent) { parent_ = parent; }

  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
  void ShowMessage(const std::string& text) override;
  bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) override;
  FileDialogResult OpenDialog(const FileDialogRequest& request) override;
  FileDialogResult SaveDialog(const FileDialogRequest& request) override;
  std::string SelectFolder(const std::string& caption, const std::string& initialDir) override;
  void MessageBeep() override;
  int ConfirmAll(const std::string& text, const std::string& caption) override;

 private:
  // Not owned. When it is null, dialogs have no parent, and ExecBox measures against the primary
  // screen.
  QWidget* parent_;
};

}  // namespace platform
