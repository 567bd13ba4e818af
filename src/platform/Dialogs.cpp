/*
 * Keeps one process-wide dialog service behind a mutex, at first a silent one that writes each
 * text to the standard error stream and cancels every question; SetDialogs swaps it and hands back
 * the previous one. DefaultAnswer and EscapeAnswer read the button set from a box's flags.
 * ChooseSaveName gives the save dialog a copy of the request, turns the name typed into the names
 * to be written, looks for the ones that exist, asks the replace question on them, and shows the
 * dialog again after a No.
 */
#include "Dialogs.h"

#include <cstdio>
#include <filesystem>
#include <mutex>

namespace platform {

namespace {

class SilentDialogs : public DialogService {
 public:
  // Every question ends as IDCANCEL, so code that runs with no window layer installed takes the
  // cancel path.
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
  // A null service installs a fresh silent one, so Dialogs() always has a service to return.
  Current() = service ? std::move(service) : std::make_shared<SilentDialogs>();
  return old;
}

MsgResult DefaultAnswer(unsigned flags) {
  const bool second = (flags & MB_DEFBUTTON2) != 0;
  // The low four bits hold the button set; the icons (0x10 to 0x40) and MB_DEFBUTTON2 (0x100) lie
  // above them. For example, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2 is 0x134, which masks to 4,
  // and with the second button it gives IDNO.
  switch (flags & 0x0F) {
    case MB_OKCANCEL: return second ? IDCANCEL : IDOK;
    case MB_YESNOCANCEL:
    case MB_YESNO: return second ? IDNO : IDYES;
    default: return IDOK;
  }
}

// The default button has no effect here: Escape gives Cancel or No whichever button is the
// default.
MsgResult EscapeAnswer(unsigned flags) {
  switch (flags & 0x0F) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL: return IDCANCEL;
    case MB_YESNO: return IDNO;
    default: return IDOK;
  }
}

std::string TypeExtension(const FileDialogRequest& request, int filterIndex) {
  if (filterIndex < 1 || filterIndex > static_cast<int>(request.Filters.size())) return {};
  const std::string& patterns = request.Filters[static_cast<size_t>(filterIndex - 1)].Patterns;
  // Only the first pattern counts: "*.vmn;*.VMN" gives ".vmn". A "*" has no dot, "*." ends at its
  // dot, and "*.*" leaves ".*" with a wildcard, so each gives an empty text.
  const std::string first = patterns.substr(0, patterns.find(';'));
  const size_t dot = first.rfind('.');
  if (dot == std::string::npos || dot + 1 >= first.size()) return {};
  const std::string ext = first.substr(dot);
  if (ext.find_first_of("*?") != std::string::npos) return {};
  return ext;
}

SaveTargets AddTypeExtension(const FileDialogRequest& request, const std::string& typed, int filterIndex) {
  SaveTargets targets{typed, {}};
  // An extension in the typed name, such as ".txt" in "data.txt", wins over the selected type. A
  // name whose only dot is its first character has no extension for std::filesystem, so it still
  // takes one.
  if (!std::filesystem::path(typed).extension().empty()) return targets;
  std::string ext = TypeExtension(request, filterIndex);
  // A DefaultExt of "vmn" or ".vmn" both give ".vmn".
  if (ext.empty() && !request.DefaultExt.empty())
    ext = request.DefaultExt.front() == '.' ? request.DefaultExt : "." + request.DefaultExt;
  targets.Path += ext;
  return targets;
}

bool ConfirmReplace(const std::vector<std::string>& names, const std::string& caption, const std::string& question) {
  std::string text;
  for (const std::string& name : names) text += name + "\n";
  return Dialogs().MessageBox(text + "already exists. " + question, caption,
                              MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

SaveChoice ChooseSaveName(const FileDialogRequest& request, const SaveNameRule& rule, const std::string& caption,
                          const std::string& question) {
  FileDialogRequest asked = request;
  // The dialog returns what was typed: the final name and its question are made here.
  asked.DefaultExt.clear();
  // When the dialog does not ask, the question comes only after the rule has made the final name.
  asked.ConfirmOverwrite = false;
  for (;;) {
    const FileDialogResult answer = Dialogs().SaveDialog(asked);
    // Cancelling, or accepting with no file, gives the default choice, whose Accepted is false.
    if (!answer.Accepted || answer.Files.empty()) return {};
    const std::string& typed = answer.Files.front();
    SaveTargets targets = rule ? rule(typed, answer.FilterIndex) : AddTypeExtension(request, typed, answer.FilterIndex);
    if (targets.Writes.empty()) targets.Writes.push_back(targets.Path);
    SaveChoice choice{true, targets.Path, answer.FilterIndex, {}};
    for (const std::string& name : targets.Writes) {
      std::error_code ec;
      // symlink_status also counts a link that points to nothing as existing. A name whose status
      // fails with an error is not counted as replaced.
      if (std::filesystem::symlink_status(name, ec).type() != std::filesystem::file_type::not_found && !ec)
        choice.Replaced.push_back(name);
    }
    // The check reads the caller's request, because the copy shown to the dialog had
    // ConfirmOverwrite turned off.
    if (!request.ConfirmOverwrite || choice.Replaced.empty() || ConfirmReplace(choice.Replaced, caption, question))
      return choice;
    // Not replaced: the dialog again, on the name typed and the type chosen.
    asked.FileName = typed;
    asked.FilterIndex = answer.FilterIndex;
  }
}

}  // namespace platform
