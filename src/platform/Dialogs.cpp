#include "Dialogs.h"

#include <cstdio>
#include <mutex>

namespace platform {

namespace {

class SilentDialogs : public DialogService {
 public:
  int MessageBox(const std::string& text, const std::string& caption, unsigned) override {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    return IDCANCEL;
  }
  void ShowMessage(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
  bool InputQuery(const std::string&, const std::string&, std::string&) override { return false; }
  FileDialogResult OpenDialog(const FileDialogRequest&) override { return {}; }
  FileDialogResult SaveDialog(const FileDialogRequest&) override { return {}; }
  std::string SelectFolder(const std::string&, const std::string&) override { return {}; }
  void MessageBeep() override {}
};

std::mutex g_mutex;
std::shared_ptr<DialogService>& Current() {
  static std::shared_ptr<DialogService> service = std::make_shared<SilentDialogs>();
  return service;
}

}  // namespace

DialogService& Dialogs() {
  std::lock_guard lock(g_mutex);
  return *Current();
}

std::shared_ptr<DialogService> SetDialogs(std::shared_ptr<DialogService> service) {
  std::lock_guard lock(g_mutex);
  auto old = Current();
  Current() = service ? std::move(service) : std::make_shared<SilentDialogs>();
  return old;
}

}  // namespace platform
