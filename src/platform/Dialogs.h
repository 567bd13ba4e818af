#pragma once
// One service for every message box, input box, file and folder dialog and the beep. The window
// layer installs the Qt implementation; tests install a scripted double that answers and
// records every text shown.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Buttons and answers of the message boxes (values as the original's).
// Flags combine one button set and one icon.
inline constexpr unsigned MB_OK = 0, MB_OKCANCEL = 1, MB_YESNOCANCEL = 3, MB_YESNO = 4;
inline constexpr unsigned MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30,
                          MB_ICONINFORMATION = 0x40;
// The second button is the default instead of the first: for a question whose first answer gives
// something up (Yes, replace it), so that Return keeps it.
inline constexpr unsigned MB_DEFBUTTON2 = 0x100;
enum MsgResult : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7, IDNOTOALL = 9, IDYESTOALL = 10 };

// The answer Return gives on a box with these flags (its default button), and the answer of
// Escape or of closing the box: Cancel where there is one, No on a Yes/No question, OK on a box
// of one button.
MsgResult DefaultAnswer(unsigned flags);
MsgResult EscapeAnswer(unsigned flags);

struct FileFilter {
  std::string Description;   // "Vmn files (*.vmn)"
  std::string Patterns;      // "*.vmn;*.VMN"
};

struct FileDialogRequest {
  std::string Title;
  std::string InitialDir;
  std::string FileName;
  std::vector<FileFilter> Filters;
  int FilterIndex = 1;          // counted from 1, as the original
  std::string DefaultExt;
  bool AllowMultiSelect = false;
  bool FileMustExist = true;     // open dialogs: false lets the user name a new file
  bool ConfirmOverwrite = true;  // save dialogs: the dialog asks before an existing file is named
};

struct FileDialogResult {
  bool Accepted = false;
  std::vector<std::string> Files;  // one path unless AllowMultiSelect
  int FilterIndex = 1;
};

class DialogService {
 public:
  virtual ~DialogService() = default;
  // flags: one MB_ button set with one MB_ICON; returns a MsgResult.
  virtual int MessageBox(const std::string& text, const std::string& caption, unsigned flags) = 0;
  virtual void ShowMessage(const std::string& text) = 0;
  // Returns false when cancelled; value holds the default on entry and the answer on return.
  virtual bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) = 0;
  virtual FileDialogResult OpenDialog(const FileDialogRequest& request) = 0;
  virtual FileDialogResult SaveDialog(const FileDialogRequest& request) = 0;
  // Returns an empty text when cancelled.
  virtual std::string SelectFolder(const std::string& caption, const std::string& initialDir) = 0;
  virtual void MessageBeep() = 0;
  // A question with the buttons Yes, No, Yes to All and No to All, No the default; returns
  // IDYES, IDNO, IDYESTOALL or IDNOTOALL. A service without such a box asks Yes/No.
  virtual int ConfirmAll(const std::string& text, const std::string& caption) {
    return MessageBox(text, caption, MB_YESNO | MB_ICONQUESTION) == IDYES ? IDYES : IDNO;
  }
};

// --- save names ------------------------------------------------------------------------------
// Every save asks for its name through ChooseSaveName: the name typed becomes the name written
// (an extension added or replaced) before anything is asked, and the replace question is asked on
// that name, never on the one typed. The dialog itself neither adds an extension nor asks.

// The names a save is about to write, made from the name typed and the type selected.
struct SaveTargets {
  std::string Path;                 // the name the save writes under
  std::vector<std::string> Writes;  // every name it may write (Path when empty); asked about when they exist
};
using SaveNameRule = std::function<SaveTargets(const std::string& typed, int filterIndex)>;

// The extension of a request's type (counted from 1), taken from its first pattern: "*.vrw" gives
// ".vrw". Empty for a type without one ("*", "*.*") or an index out of range.
std::string TypeExtension(const FileDialogRequest& request, int filterIndex);

// The common rule: a name without extension takes the selected type's extension, or the request's
// DefaultExt when that type has none; a name with an extension is kept.
SaveTargets AddTypeExtension(const FileDialogRequest& request, const std::string& typed, int filterIndex);

struct SaveChoice {
  bool Accepted = false;
  std::string Path;                   // the final name (SaveTargets::Path)
  int FilterIndex = 1;
  std::vector<std::string> Replaced;  // names that existed and that the user agreed to replace
};

// Runs the save dialog and turns the chosen name into the final one with `rule` (AddTypeExtension
// when empty). When request.ConfirmOverwrite is set and any name to be written exists, asks
// ConfirmReplace; No opens the dialog again on the name typed, and cancelling it gives a choice
// that is not accepted.
SaveChoice ChooseSaveName(const FileDialogRequest& request, const SaveNameRule& rule = {},
                          const std::string& caption = "Confirm Save As",
                          const std::string& question = "Do you want to replace it?");

// The replace question: the names, one a line, then "already exists. " and the question; Yes and
// No, with No the default and the escape. True when the user answered Yes.
bool ConfirmReplace(const std::vector<std::string>& names, const std::string& caption,
                    const std::string& question = "Do you want to replace it?");

// The installed service. Before any is installed, a silent one that answers "cancel"/IDCANCEL
// and writes each text to the standard error stream.
DialogService& Dialogs();
// Installs a service and returns the one it replaces.
std::shared_ptr<DialogService> SetDialogs(std::shared_ptr<DialogService> service);

}  // namespace platform
