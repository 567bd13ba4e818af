/*
 * Checks that platform::Guard turns a member function into a callable that catches whatever the
 * function throws and shows it in a dialog. A std::exception shows its what() text, a thrown
 * std::string shows its own text, and a std::bad_alloc shows "out of memory". The error icon is
 * checked on the first box.
 */
#include "HandlerGuard.h"

#include <gtest/gtest.h>

#include <new>

#include "ScriptedDialogs.h"

TEST(HandlerGuard, AnExceptionLeavingAHandlerIsShownInAnErrorBox) {
  ScopedScriptedDialogs dialogs;
  struct Form {
    void Fails() { throw std::runtime_error("file not exist"); }
    void Throws8BitText() { throw std::string("Port err. Getcom"); }
    void RunsOutOfMemory() { throw std::bad_alloc(); }
  } form;
  platform::Guard(&form, &Form::Fails)();
  platform::Guard(&form, &Form::Throws8BitText)(true);  // extra signal arguments are dropped
  platform::Guard(&form, &Form::RunsOutOfMemory)();     // said in words, not as "std::bad_alloc"
  EXPECT_EQ(dialogs->Texts(), (std::vector<std::string>{"file not exist", "Port err. Getcom", "out of memory"}));
  // 0xF0 masks the flags down to their icon bits, so the button bits do not affect the comparison
  // with MB_ICONERROR.
  EXPECT_EQ(dialogs->shown[0].flags & 0xF0u, unsigned(platform::MB_ICONERROR));
}
