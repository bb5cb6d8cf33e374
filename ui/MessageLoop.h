#pragma once
// The GUI thread's message loop.
namespace ui {

// Waits for messages and dispatches every waiting one, until the quit message;
// returns its exit code.
int RunMessageLoop();
// Dispatches the messages already waiting and returns; false when the quit
// message was among them (it is consumed).
bool ProcessMessages();

}  // namespace ui
