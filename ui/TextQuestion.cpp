/*
 * Asks for a line of text in a window driven by its own message loop. AskText builds the window
 * and its controls, disables the owner and handles messages until the local outcome is no longer
 * Open, the window is gone or the program quits. Buttons, keys and the close query all write that
 * outcome. At the end the owner is enabled again and the window destroyed.
 */
#include "ui/TextQuestion.h"

#include "ui/GradientControls.h"
#include "ui/StandardControls.h"

namespace ui {

namespace {

enum class Outcome { Open, Accepted, Cancelled };

constexpr int ClientWidth = 260;
constexpr int ClientHeight = 92;

GradientSettings ButtonAt(const std::string& text, Bounds place) {
  GradientSettings s = Button::Defaults();
  s.Text = text;
  s.Place = place;
  s.Look.SetHoverStartColor(Rgb(0xAFBED1));
  s.Look.SetOuterColor(Rgb(0xC5D0DD));
  s.Look.DrawFocusRect = false;
  return s;
}

void CentreOver(HWND window, HWND owner) {
  RECT outer{}, own{};
  GetWindowRect(owner, &outer);
  GetWindowRect(window, &own);
  const int width = own.right - own.left, height = own.bottom - own.top;
  // The midpoint of the owner less half the width: an owner from 100 to 900 and a window 260 wide
  // give (100 + 900 - 260) / 2 = 370.
  SetWindowPos(window, nullptr, (outer.left + outer.right - width) / 2, (outer.top + outer.bottom - height) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

bool AskText(Window& owner, const TextQuestion& question, std::string& answer) {
  WindowSettings settings;
  settings.Caption = question.Caption;
  settings.ClientWidth = ClientWidth;
  settings.ClientHeight = ClientHeight;
  settings.MinimizeBox = false;
  settings.MaximizeBox = false;
  settings.Sizable = false;
  settings.Owner = owner.Handle();
  settings.Font = owner.GetFontSpec();
  Window* form = Window::Create(settings);
  if (!form) return false;
  const HWND handle = form->Handle();

  GradientSettings back = Panel::Defaults();
  back.Place = {0, 0, ClientWidth + 2, ClientHeight + 4};
  back.Look.SetRounding(0, 0);
  back.Look.SetBorderWidth(0);
  Panel* panel = Panel::Create(*form, back);
  LabelSettings prompt;
  prompt.Text = question.Prompt;
  prompt.Place = {8, 8, 244, 17};
  prompt.Background = Rgb(0xF5F7F9);
  Label::Create(*panel, prompt);
  EditSettings field;
  field.Text = question.Text;
  field.Place = {8, 28, 244, 21};
  Edit* edit = Edit::Create(*panel, field);
  Button* accept = Button::Create(*panel, ButtonAt(question.Accept, {112, 60, 68, 23}));
  Button* cancel = Button::Create(*panel, ButtonAt("Cancel", {184, 60, 68, 23}));
  if (!panel || !edit || !accept || !cancel) {
    form->Destroy();
    return false;
  }

  Outcome outcome = Outcome::Open;
  // Copies the text while the edit still exists. The handlers refer to locals of this call, so the
  // window must not outlive it.
  const auto take = [&] {
    answer = edit->Text();
    outcome = Outcome::Accepted;
  };
  accept->OnClick = take;
  cancel->OnClick = [&outcome] { outcome = Outcome::Cancelled; };
  // Returning false stops WM_CLOSE from destroying the window at once; the loop ends and the code
  // below does it, after enabling the owner.
  form->OnCloseQuery = [&outcome] {
    outcome = Outcome::Cancelled;
    return false;
  };
  form->MakeFixedSize();
  CentreOver(handle, owner.Handle());

  EnableWindow(owner.Handle(), FALSE);
  form->Show();
  SetFocus(edit->Handle());
  SendMessageA(edit->Handle(), EM_SETSEL, 0, -1);
  MSG message;
  while (outcome == Outcome::Open && IsWindow(handle)) {
    const BOOL got = GetMessageA(&message, nullptr, 0, 0);
    // 0 is the quit message and -1 an error. In both cases outcome stays Open, so the answer
    // counts as not given.
    if (got <= 0) {
      // The loop of the program ends: its quit message is left for it.
      if (got == 0) PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    const bool ours = message.hwnd == handle || IsChild(handle, message.hwnd);
    // Caught before dispatch, so Enter accepts and Escape cancels whichever control here has the
    // focus.
    if (ours && message.message == WM_KEYDOWN && (message.wParam == VK_RETURN || message.wParam == VK_ESCAPE)) {
      if (message.wParam == VK_RETURN)
        take();
      else
        outcome = Outcome::Cancelled;
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  // The owner first, so that it is the window activated when this one goes.
  EnableWindow(owner.Handle(), TRUE);
  if (IsWindow(handle)) DestroyWindow(handle);
  return outcome == Outcome::Accepted;
}

}  // namespace ui
