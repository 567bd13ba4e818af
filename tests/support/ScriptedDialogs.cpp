/*
 * Answers the program's dialogs from queues the test fills, front first, and records each dialog
 * in the order it came up. Each method appends to shown before it answers, so a test can check the
 * whole sequence. An empty queue gives a refusal: cancel, false, an empty result or IDNO. The
 * scoped guard installs a fresh service with SetDialogs and restores the one that call returned.
 */
#include "ScriptedDialogs.h"

using namespace platform;

int ScriptedDialogs::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  // onBox runs before the box is recorded or answered, so it sees the state while the box is up.
  if (onBox) onBox();
  shown.push_back({"box", caption, text, flags});
  // With nothing queued, a box whose low four flag bits equal MB_OK gets IDOK; any other box gets
  // IDCANCEL.
  if (boxAnswers.empty()) return (flags & 0x0F) == MB_OK ? IDOK : IDCANCEL;
  const int answer = boxAnswers.front();
  boxAnswers.pop_front();
  // Return and Escape stand for keys, not results: they become the answer the box's flags give for
  // that key.
  if (answer == Return) return DefaultAnswer(flags);
  if (answer == Escape) return EscapeAnswer(flags);
  return answer;
}

void ScriptedDialogs::ShowMessage(const std::string& text) { shown.push_back({"message", "", text, 0}); }

bool ScriptedDialogs::InputQuery(const std::string& caption, const std::string& prompt, std::string& value) {
  shown.push_back({"input", caption, prompt, 0});
  if (inputAnswers.empty()) return false;
  value = inputAnswers.front();
  inputAnswers.pop_front();
  return true;
}

FileDialogResult ScriptedDialogs::OpenDialog(const FileDialogRequest& request) {
  shown.push_back({"open", request.Title, "", 0});
  fileRequests.push_back(request);
  // An empty result stands for a dialog the user cancelled; the request is recorded even then.
  if (fileAnswers.empty()) return {};
  FileDialogResult answer = fileAnswers.front();
  fileAnswers.pop_front();
  return answer;
}

FileDialogResult ScriptedDialogs::SaveDialog(const FileDialogRequest& request) {
  shown.push_back({"save", request.Title, "", 0});
  fileRequests.push_back(request);
  if (fileAnswers.empty()) return {};
  FileDialogResult answer = fileAnswers.front();
  fileAnswers.pop_front();
  return answer;
}

std::string ScriptedDialogs::SelectFolder(const std::string& caption, const std::string&) {
  shown.push_back({"folder", caption, "", 0});
  if (folderAnswers.empty()) return {};
  std::string answer = folderAnswers.front();
  folderAnswers.pop_front();
  return answer;
}

int ScriptedDialogs::ConfirmAll(const std::string& text, const std::string& caption) {
  shown.push_back({"confirm", caption, text, 0});
  if (confirmAnswers.empty()) return IDNO;
  const int answer = confirmAnswers.front();
  confirmAnswers.pop_front();
  return answer;
}

void ScriptedDialogs::MessageBeep() { shown.push_back({"beep", "", "", 0}); }

std::vector<std::string> ScriptedDialogs::Texts() const {
  std::vector<std::string> texts;
  for (const Shown& s : shown)
    if (s.kind == "box" || s.kind == "confirm" || s.kind == "message") texts.push_back(s.text);
  return texts;
}

ScopedScriptedDialogs::ScopedScriptedDialogs()
    : dialogs_(std::make_shared<ScriptedDialogs>()), previous_(SetDialogs(dialogs_)) {}

ScopedScriptedDialogs::~ScopedScriptedDialogs() { SetDialogs(previous_); }
