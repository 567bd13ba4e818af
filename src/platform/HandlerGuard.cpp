#include "HandlerGuard.h"

namespace platform {

void ShowHandlerException(const std::string& text) {
  try {
    Dialogs().MessageBox(text, "Error", MB_OK | MB_ICONERROR);
  } catch (...) {
    // Nothing more can be shown; the handler's failure must still not reach the event loop.
  }
}

}  // namespace platform
