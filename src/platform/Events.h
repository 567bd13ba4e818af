#pragma once
// The window event loop as the processing code sees it.

class QObject;

namespace platform {

// Runs the window events that are pending, on the main thread. With excludeUserInput, mouse
// and key input is held back (it is delivered later) so that no open, clear or option change
// runs in the middle of the work that called it.
void ProcessMessages(bool excludeUserInput = false);

// A window whose user input passes even while ProcessMessages holds input back (the batch log
// window: closing it stops the batch, and it scrolls); the input of the other windows is then
// dropped, not delivered later. Null: no exception.
void SetUserInputException(QObject* window);

// Lets synchronised calls of worker threads run from the Qt event loop when the main thread
// is idle there. Called once by the program after the application object exists.
void InstallQtSynchronizeWaker();

}  // namespace platform
