#pragma once
// Event handlers run inside Guarded: an exception that leaves a handler is shown in an error box
// with its text, as the original application object did, and never reaches Qt's event loop.

#include <exception>
#include <string>
#include <utility>

#include "Dialogs.h"
#include "ProgramStart.h"

namespace platform {

void ShowHandlerException(const std::string& text);

template <typename F>
void Guarded(F&& handler) noexcept {
  try {
    std::forward<F>(handler)();
  } catch (const std::exception& e) {
    ShowHandlerException(ExceptionText(e));
  } catch (const std::string& text) {
    ShowHandlerException(text);
  } catch (const char* text) {
    ShowHandlerException(text ? text : "");
  } catch (...) {
    ShowHandlerException("Unknown exception");
  }
}

// For connect(): Guard(this, &TMainFrm::OpenExecute) gives a slot that calls the member
// through Guarded, whatever arguments the signal carries.
template <typename T, typename M>
auto Guard(T* object, M member) {
  return [object, member](auto&&... args) {
    Guarded([&] {
      if constexpr (std::is_invocable_v<M, T*, decltype(args)...>)
        (object->*member)(std::forward<decltype(args)>(args)...);
      else
        (object->*member)();
    });
  };
}

}  // namespace platform
