#pragma once
// A small modal window of the layer that asks for one line of text, over the window that
// asks (the name a preset is saved under).
#include <string>

#include "ui/Window.h"

namespace ui {

struct TextQuestion {
  std::string Caption;          // the window's
  std::string Prompt;           // above the field
  std::string Text;             // in the field at first, selected
  std::string Accept = "OK";    // the accepting button's caption; the other is "Cancel"
};

// Shows the question centred over `owner`, which is disabled meanwhile, and waits for the
// answer: true with `answer` set when it is accepted (its button or Enter), false when it
// is cancelled (Cancel, Escape, closing the window).
bool AskText(Window& owner, const TextQuestion& question, std::string& answer);

}  // namespace ui
