#pragma once
// The program's message boxes: caption "Pictrim", owned by the window of the operation.
#include <windows.h>

#include <string>

#include "convert/ProgressView.h"

MessageAnswer ShowMessage(HWND owner, const std::string& text, MessageIcon icon,
                          MessageButtons buttons);
