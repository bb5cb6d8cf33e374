// The window layer on its own: clicks and painted states of the gradient controls,
// check and radio semantics, the bar's text, labels, the list box and the drop-down list,
// the text question, timers, Invoke from another thread, and that a window releases
// everything it holds.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/BitmapServices.h"
#include "platform/Gdi_win.h"
#include "tests/winsupport/WindowTestSupport.h"
#include "ui/GradientControls.h"
#include "ui/MessageLoop.h"
#include "ui/StandardControls.h"
#include "ui/TextQuestion.h"
#include "ui/Window.h"

using wintest::PixelOf;
using wintest::PumpUntil;

namespace {

// How long a test waits for the window to do what it was asked.
constexpr DWORD Wait = 3000;

// Packs client coordinates the way mouse messages carry them in lParam: x in the low word, y in
// the high word.
LPARAM Point(int x, int y) { return MAKELPARAM(x, y); }

// Gives each test a fresh 300 x 200 window filled by one panel, on which the test builds its
// controls. The test's thread creates the window, so that thread has to pump messages whenever
// another thread or a timer needs the window to answer.
class UiLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::WindowSettings settings;
    settings.Caption = "layer test";
    settings.ClientWidth = 300;
    settings.ClientHeight = 200;
    window = ui::Window::Create(settings);
    ASSERT_NE(window, nullptr);
    panel = ui::Panel::Create(*window, Place(ui::Panel::Defaults(), {0, 0, 300, 200}));
    ASSERT_NE(panel, nullptr);
  }
  void TearDown() override {
    // A test whose window has already gone sets the pointer to null, which keeps this from
    // destroying it twice.
    if (window) window->Destroy();
    ui::ProcessMessages();
  }
  // Works on its own copy of the settings, so one call can turn a control's defaults into a placed
  // and captioned set.
  static ui::GradientSettings Place(ui::GradientSettings s, ui::Bounds b, const char* text = "") {
    s.Place = b;
    s.Text = text;
    return s;
  }

  ui::Window* window = nullptr;
  ui::Panel* panel = nullptr;
};

TEST_F(UiLayer, ButtonClickNeedsPressAndReleaseInside) {
  ui::Button* button = ui::Button::Create(*panel, Place(ui::Button::Defaults(), {10, 10, 80, 20}, "Go"));
  int clicks = 0;
  button->OnClick = [&] { ++clicks; };
  HWND h = button->Handle();

  EXPECT_EQ(button->PaintedState(), ui::ControlState::Normal);
  // The point is relative to the button, not the panel, so (5, 5) lies inside its 80 x 20 area.
  // SendMessageA returns only when the message has been handled, which lets the next line check
  // the result without pumping.
  SendMessageA(h, WM_MOUSEMOVE, 0, Point(5, 5));
  EXPECT_EQ(button->PaintedState(), ui::ControlState::Hover);
  SendMessageA(h, WM_LBUTTONDOWN, MK_LBUTTON, Point(5, 5));
  EXPECT_EQ(button->PaintedState(), ui::ControlState::Pressed);
  EXPECT_EQ(clicks, 0);
  // The click counts on release, not on press, and the state falls back to Hover because the
  // pointer is still inside.
  SendMessageA(h, WM_LBUTTONUP, 0, Point(5, 5));
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(button->PaintedState(), ui::ControlState::Hover);

  // Released outside: no click.
  SendMessageA(h, WM_LBUTTONDOWN, MK_LBUTTON, Point(5, 5));
  // x = 200 is beyond the 80 pixel width while the mouse button is still down, so the pressed look
  // goes before the release.
  SendMessageA(h, WM_MOUSEMOVE, MK_LBUTTON, Point(200, 5));
  EXPECT_EQ(button->PaintedState(), ui::ControlState::Normal);
  SendMessageA(h, WM_LBUTTONUP, 0, Point(200, 5));
  EXPECT_EQ(clicks, 1);

  SendMessageA(h, BM_CLICK, 0, 0);
  EXPECT_EQ(clicks, 2);
  button->SetEnabled(false);
  EXPECT_EQ(button->PaintedState(), ui::ControlState::Disabled);
  // Neither the message nor the direct call gets through to a disabled button, so the count stays
  // at 2.
  SendMessageA(h, BM_CLICK, 0, 0);
  button->Click();
  EXPECT_EQ(clicks, 2);
}

// Space and Enter click a focused control as the mouse does; a control that was disabled
// while it had the focus ignores them as it ignores clicks.
TEST_F(UiLayer, KeysClickOnlyAnEnabledControl) {
  ui::Button* button = ui::Button::Create(*panel, Place(ui::Button::Defaults(), {10, 10, 80, 20}, "Go"));
  ui::CheckBox* box = ui::CheckBox::Create(*panel, Place(ui::CheckBox::Defaults(), {10, 40, 100, 17}, "Pause"));
  ui::RadioBox* radio = ui::RadioBox::Create(*panel, Place(ui::RadioBox::Defaults(), {10, 70, 100, 17}, "Zoom"));
  int clicks = 0;
  // One counter serves all three controls; it is reset before each key, so each check expects
  // exactly 1.
  button->OnClick = box->OnClick = radio->OnClick = [&] { ++clicks; };
  for (ui::Control* control : std::vector<ui::Control*>{button, box, radio}) {
    const HWND h = control->Handle();
    for (WPARAM key : {VK_SPACE, VK_RETURN}) {
      clicks = 0;
      // The previous key left the control disabled, and a disabled window cannot take the focus,
      // so it is enabled first.
      control->SetEnabled(true);
      SetFocus(h);
      SendMessageA(h, WM_KEYDOWN, key, 0);
      EXPECT_EQ(clicks, 1) << key;
      control->SetEnabled(false);
      // A sent message reaches even a disabled window, which real keyboard input would not, so the
      // control itself has to refuse the key.
      SendMessageA(h, WM_KEYDOWN, key, 0);
      EXPECT_EQ(clicks, 1) << "disabled, key " << key;
    }
  }
  EXPECT_FALSE(box->Checked()) << "toggled once on, once off by Space and Enter";
  // Two clicks leave the radio box checked where they bring the check box back to unchecked:
  // choosing it again does not clear it.
  EXPECT_TRUE(radio->Checked());
}

TEST_F(UiLayer, CheckBoxChangesStateBeforeItsHandlerRuns) {
  ui::CheckBox* box = ui::CheckBox::Create(*panel, Place(ui::CheckBox::Defaults(), {10, 40, 100, 17}, "Pause"));
  std::vector<bool> seen;
  // Reads the box from inside the handler, so a handler run before the change would record the old
  // state and give false, true instead of true, false.
  box->OnClick = [&] { seen.push_back(box->Checked()); };
  SendMessageA(box->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, Point(3, 3));
  SendMessageA(box->Handle(), WM_LBUTTONUP, 0, Point(3, 3));
  SendMessageA(box->Handle(), BM_CLICK, 0, 0);
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
  EXPECT_EQ(SendMessageA(box->Handle(), BM_GETCHECK, 0, 0), BST_UNCHECKED);
  // Set by the program: no handler.
  SendMessageA(box->Handle(), BM_SETCHECK, BST_CHECKED, 0);
  EXPECT_TRUE(box->Checked());
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(box->Text(), "Pause");
}

TEST_F(UiLayer, RadioBoxesAreExclusivePerParent) {
  // This panel lies within the first one, so the test tells grouping by direct parent from
  // grouping by window.
  ui::Panel* other = ui::Panel::Create(*panel, Place(ui::Panel::Defaults(), {150, 100, 140, 90}));
  auto radio = [](ui::Control& parent, int top) {
    return ui::RadioBox::Create(parent, Place(ui::RadioBox::Defaults(), {4, top, 100, 16}, "r"));
  };
  ui::RadioBox* a = radio(*panel, 60);
  ui::RadioBox* b = radio(*panel, 80);
  ui::RadioBox* c = radio(*other, 4);
  ui::CheckBox* box = ui::CheckBox::Create(*panel, Place(ui::CheckBox::Defaults(), {4, 100, 100, 16}, "c"));
  box->SetChecked(true);
  std::vector<std::pair<bool, bool>> seen;
  // Records both boxes at the moment of the click: false, true means a was already cleared when
  // b's handler ran.
  b->OnClick = [&] { seen.push_back({a->Checked(), b->Checked()}); };

  // c is chosen before a, so a group that spanned both panels would have cleared c by the next
  // checks.
  c->Click();
  a->Click();
  EXPECT_TRUE(a->Checked());
  EXPECT_TRUE(c->Checked()) << "a radio box on another panel is not touched";
  b->Click();
  EXPECT_FALSE(a->Checked());
  EXPECT_TRUE(b->Checked());
  EXPECT_TRUE(c->Checked());
  EXPECT_TRUE(box->Checked()) << "check boxes are not part of the group";
  // The handler already saw the new state; a second click keeps it checked.
  b->Click();
  EXPECT_EQ(seen, (std::vector<std::pair<bool, bool>>{{false, true}, {false, true}}));
  // Checking a box from the program clears its neighbour just as a click does.
  a->SetChecked(true);
  EXPECT_FALSE(b->Checked());
}

TEST_F(UiLayer, ProgressBarShowsPositionThenCaption) {
  // The caption begins with a space because the bar puts the number straight in front of it: 15
  // and \" Files\" show as \"15 Files\", while Text() still returns the caption alone.
  ui::ProgressBar* bar = ui::ProgressBar::Create(*panel, Place(ui::ProgressBar::Defaults(), {8, 80, 200, 17}, " Files"));
  bar->SetRange(0, 64);
  EXPECT_EQ(bar->ShownText(), "0 Files");
  bar->SetPosition(15);
  EXPECT_EQ(bar->ShownText(), "15 Files");
  EXPECT_EQ(bar->Text(), " Files");
  // Positions outside the range 0 to 64 are clamped to the nearer end: 99 becomes 64 and -3
  // becomes 0.
  bar->SetPosition(99);
  EXPECT_EQ(bar->Position(), 64);
  bar->SetPosition(-3);
  EXPECT_EQ(bar->Position(), 0);
}

TEST_F(UiLayer, PaintsOuterColourInRoundedCornersAndFaceInside) {
  ui::GradientSettings s = Place(ui::Button::Defaults(), {10, 10, 60, 20}, "");
  s.Look.SetOuterColor(ui::Rgb(0x123456));
  s.Look.SetRounding(8, 8);
  ui::Button* rounded = ui::Button::Create(*panel, s);
  // Both buttons are sampled after s has changed, so the test counts on the first one keeping the
  // rounded look it was created with.
  s.Look.SetRounding(0, 0);
  // Without a border the topmost row belongs to the face itself, which the last check compares
  // with the gradient's first colour.
  s.Look.SetBorderWidth(0);
  s.Place.Top = 40;
  ui::Button* square = ui::Button::Create(*panel, s);

  EXPECT_EQ(PixelOf(*rounded, 0, 0), ui::Rgb(0x123456));
  // (59, 19) is the last pixel of the 60 x 20 button, so two opposite corners are checked, and
  // then its centre.
  EXPECT_EQ(PixelOf(*rounded, 59, 19), ui::Rgb(0x123456));
  EXPECT_NE(PixelOf(*rounded, 30, 10), ui::Rgb(0x123456));
  EXPECT_NE(PixelOf(*square, 0, 0), ui::Rgb(0x123456));
  // Normal face: the top is the gradient's first colour.
  EXPECT_EQ(PixelOf(*square, 30, 0), s.Look.State(ui::ControlState::Normal).ColorFrom);
}

TEST_F(UiLayer, LabelIsOpaqueFitsItsTextAndShowsAmpersands) {
  ui::LabelSettings s;
  s.Text = "A & B";
  // Smaller than the text on purpose: the label has to grow from 5 x 5 to the measured size.
  s.Place = {10, 10, 5, 5};
  s.Background = ui::Rgb(0xB6C4D5);
  s.TextColor = ui::Rgb(0x0000FF);
  s.FitToText = true;
  ui::Label* label = ui::Label::Create(*panel, s);
  LONG style = GetWindowLongA(label->Handle(), GWL_STYLE);
  // Without this style a static control takes the ampersand as a shortcut mark and does not draw
  // it.
  EXPECT_TRUE(style & SS_NOPREFIX);

  HDC dc = CreateCompatibleDC(nullptr);
  // A static control asks its parent for its colours with this message. The test sends it in the
  // label's place with a memory DC, then reads back what the panel set there.
  auto brush = SendMessageA(panel->Handle(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                            reinterpret_cast<LPARAM>(label->Handle()));
  EXPECT_NE(brush, 0);
  EXPECT_EQ(GetBkColor(dc), ui::Rgb(0xB6C4D5));
  EXPECT_EQ(GetTextColor(dc), ui::Rgb(0x0000FF));
  EXPECT_EQ(GetBkMode(dc), OPAQUE);

  // Measured with the label's own font, so this holds for any font.
  auto measure = [&](const std::string& text) {
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(label->Handle(), WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
    // The old font goes back in each time, so the label's font is not left selected in dc when the
    // text changes or dc is deleted.
    SelectObject(dc, old);
    return size;
  };
  SIZE first = measure("A & B");
  EXPECT_EQ(label->GetBounds().Width, first.cx);
  EXPECT_EQ(label->GetBounds().Height, first.cy);
  label->SetText("A much longer text than before");
  SIZE second = measure("A much longer text than before");
  EXPECT_EQ(label->GetBounds().Width, second.cx);
  EXPECT_GT(second.cx, first.cx);
  // The label grows to the right; its left edge stays where it was placed.
  EXPECT_EQ(label->GetBounds().Left, 10);
  DeleteDC(dc);
}

TEST_F(UiLayer, ListBoxKeepsOrderAndReportsOnlyUserSelection) {
  ui::ListBoxSettings s;
  s.Place = {10, 10, 150, 120};
  ui::ListBox* list = ui::ListBox::Create(*panel, s);
  int changes = 0;
  list->OnSelChange = [&] { ++changes; };
  // The text \"a\" comes twice and out of order, so sorting or merging of equal entries would show
  // in the count and the entries below.
  for (const char* text : {"c", "a", "b", "a"}) list->Add(text);
  ASSERT_EQ(list->Count(), 4);
  EXPECT_EQ(list->Entry(0), "c");
  EXPECT_EQ(list->Entry(1), "a");
  EXPECT_EQ(list->Entry(3), "a");
  // The first entry of an empty list comes selected, silently.
  EXPECT_TRUE(list->IsSelected(0));
  EXPECT_EQ(list->SelectedCount(), 1);
  list->SetSelected(2, true);
  // Entries c, a, b, a with c and b selected become a, b, a with b still selected, now as number
  // 1. The click below is on number 2.
  list->Delete(0);
  EXPECT_EQ(changes, 0);

  // Asks the list for the entry's rectangle, so the click lands on it whatever the font's height.
  RECT item{};
  SendMessageA(list->Handle(), LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&item));
  SendMessageA(list->Handle(), WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, Point(item.left + 2, item.top + 2));
  SendMessageA(list->Handle(), WM_LBUTTONUP, MK_CONTROL, Point(item.left + 2, item.top + 2));
  // At least one notice is required rather than an exact number, since the press and the release
  // are sent separately.
  EXPECT_GE(changes, 1);
  EXPECT_TRUE(list->IsSelected(2));
  EXPECT_TRUE(list->IsSelected(1)) << "Ctrl extends the selection";
  list->Clear();
  EXPECT_EQ(list->Count(), 0);
  // A number with no entry gives an empty string, here 0 in an empty list.
  EXPECT_EQ(list->Entry(0), "");
}

// An entry's number moves with it when entries before it go; a number is read from
// another thread as the worker reads the entries.
TEST_F(UiLayer, ListBoxEntriesKeepTheirData) {
  ui::ListBoxSettings s;
  s.Place = {10, 10, 150, 120};
  ui::ListBox* list = ui::ListBox::Create(*panel, s);
  for (const char* text : {"a", "b", "c"}) list->Add(text);
  list->SetData(1, 7);
  list->SetData(2, 9);
  EXPECT_EQ(list->Data(0), 0u) << "none given";
  // b moves from 1 to 0 with its 7, and c from 2 to 1 with its 9.
  list->Delete(0);
  EXPECT_EQ(list->Data(0), 7u);
  EXPECT_EQ(list->Data(1), 9u);
  // A missing entry reads as 0, the same as an entry without data, so 0 does not tell the two
  // apart.
  EXPECT_EQ(list->Data(5), 0u) << "no such entry";
  // A message to the list box, answered while this thread pumps.
  std::atomic<uintptr_t> read{0};
  std::atomic<bool> done{false};
  std::thread reader([&] {
    read = list->Data(1);
    done = true;
  });
  // The reader's call is answered only while this thread handles messages, so the pumping comes
  // before the join; joining first would leave each thread waiting for the other.
  const bool answered = PumpUntil([&] { return done.load(); }, Wait);
  // Joined before the assertion, because a failed ASSERT_TRUE leaves the function and destroying a
  // thread still joinable ends the program.
  reader.join();
  ASSERT_TRUE(answered);
  EXPECT_EQ(read.load(), 9u);
}

// The drop-down list: the user picks an item (the keyboard here), which the closed box
// shows and which raises OnSelChange; what the program selects or adds raises nothing.
TEST_F(UiLayer, ComboBoxIsADropDownListOfItsItems) {
  ui::ComboBoxSettings s;
  s.Place = {10, 10, 150, 120};
  ui::ComboBox* box = ui::ComboBox::Create(*panel, s);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(wintest::ClassOf(box->Handle()), "ComboBox");
  // The kind of combo box is a number in the low bits, not a flag. CBS_DROPDOWNLIST is 3, so
  // testing for a shared bit would also accept CBS_DROPDOWN, which is 2; masking and comparing
  // does not.
  EXPECT_EQ(GetWindowLongA(box->Handle(), GWL_STYLE) & 0xF, CBS_DROPDOWNLIST);
  std::vector<int> picked;
  box->OnSelChange = [&] { picked.push_back(box->Selected()); };
  for (const char* text : {"zoom", "\xD0\x9C\xD0\xB0\xD0\xBB", "box"}) box->Add(text);
  EXPECT_EQ(box->Count(), 3);
  EXPECT_EQ(box->Item(1), "\xD0\x9C\xD0\xB0\xD0\xBB") << "kept in the program's text";
  EXPECT_EQ(box->Item(2), "box") << "not sorted";
  // 3 is one past the last item and gives an empty string.
  EXPECT_EQ(box->Item(3), "");
  // Unlike the list box above, a filled drop-down list starts with nothing selected, which reads
  // as -1.
  EXPECT_EQ(box->Selected(), -1);
  box->Select(2);
  EXPECT_EQ(box->Selected(), 2);
  EXPECT_EQ(box->Text(), "box");
  EXPECT_TRUE(picked.empty());
  SetFocus(box->Handle());
  // From item 2, Up goes to 1 and Home to 0, each raising the event once while the list stays
  // closed.
  SendMessageA(box->Handle(), WM_KEYDOWN, VK_UP, 0);
  SendMessageA(box->Handle(), WM_KEYDOWN, VK_HOME, 0);
  EXPECT_EQ(picked, (std::vector<int>{1, 0}));
  EXPECT_FALSE(box->Dropped());
  box->Select(-1);
  EXPECT_EQ(box->Selected(), -1);
  box->Clear();
  EXPECT_EQ(box->Count(), 0);
  // Still the two picks from the keyboard: neither clearing the selection nor emptying the list
  // raised the event.
  EXPECT_EQ(picked.size(), 2u);
}

// The text question is modal over its window: it is accepted by its button or Enter with
// the field's text, and cancelled by its other button, Escape or its close box, each time
// giving the window back.
TEST_F(UiLayer, TextQuestionIsAnsweredOrCancelled) {
  // Message selects how the question is answered: 0 clicks the button captioned Button, WM_CLOSE
  // goes to the question's window, and a key message goes to the text field with Key.
  const struct {
    const char* Name;
    UINT Message;  // to the field: a key; 0 for a button; WM_CLOSE to the window
    WPARAM Key;
    const char* Button;
    bool Accepted;
  } cases[] = {
      {"its button", 0, 0, "Keep", true},      {"Enter", WM_KEYDOWN, VK_RETURN, "", true},
      {"Cancel", 0, 0, "Cancel", false},       {"Escape", WM_KEYDOWN, VK_ESCAPE, "", false},
      {"its close box", WM_CLOSE, 0, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ui::TextQuestion question;
    question.Caption = "Name it";
    question.Prompt = "Name:";
    question.Text = "offered";
    question.Accept = "Keep";
    std::string offered, answer = "before";
    HWND owner = window->Handle();
    bool ownerDisabled = false;
    // AskText does not return until the question is answered, so a second thread plays the user:
    // it finds the window, notes its state, types and answers.
    std::thread person([&] {
      HWND asked = nullptr;
      // Once it is shown (it is made hidden).
      for (int i = 0; i < 500 && !asked; ++i) {
        asked = FindWindowA(nullptr, "Name it");
        // Forgetting a window that is not yet visible keeps the loop going; 500 rounds of 10 ms
        // allow about 5 seconds.
        if (!asked || !IsWindowVisible(asked)) asked = nullptr, Sleep(10);
      }
      if (!asked) return;
      ownerDisabled = !IsWindowEnabled(owner);
      HWND field = wintest::FindDescendant(asked, [](HWND h) { return wintest::ClassOf(h) == "Edit"; });
      offered = wintest::TextOf(field);
      // Sent rather than posted, so the new text is in the field before the answer is queued.
      SendMessageA(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("typed"));
      if (c.Message == WM_CLOSE) {
        // The answers are posted, so this thread does not wait inside a window that is closing.
        PostMessageA(asked, WM_CLOSE, 0, 0);
      } else if (c.Message) {
        PostMessageA(field, c.Message, c.Key, 0);
      } else {
        HWND button = wintest::FindDescendant(asked, [&c](HWND h) { return wintest::TextOf(h) == c.Button; });
        PostMessageA(button, BM_CLICK, 0, 0);
      }
    });
    const bool accepted = ui::AskText(*window, question, answer);
    // The thread writes offered and ownerDisabled without a lock; after the join they can be read.
    person.join();
    EXPECT_EQ(accepted, c.Accepted);
    // A cancelled question leaves the caller's string as it was: neither the offered text nor the
    // typed one reaches it.
    EXPECT_EQ(answer, c.Accepted ? "typed" : "before");
    EXPECT_EQ(offered, "offered");
    EXPECT_TRUE(ownerDisabled) << "modal";
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_EQ(FindWindowA(nullptr, "Name it"), nullptr) << "gone";
  }
}

TEST_F(UiLayer, TimerTicksOnlyWhileEnabled) {
  ui::Timer* timer = window->CreateTimer(10);
  int ticks = 0;
  timer->OnTick = [&] {
    // The handler switches off its own timer on the third tick, which also tests disabling from
    // within OnTick.
    if (++ticks == 3) timer->SetEnabled(false);
  };
  EXPECT_FALSE(timer->Enabled());
  timer->SetEnabled(true);
  ASSERT_TRUE(PumpUntil([&] { return ticks >= 3; }, Wait));
  // Leaves time for several more ticks at 10 ms, so a timer that went on would push the count past
  // 3.
  wintest::PumpFor(100);
  EXPECT_EQ(ticks, 3);
}

TEST_F(UiLayer, InvokeRunsOnTheWindowThreadAndWaits) {
  ui::LabelSettings s;
  s.Place = {10, 10, 100, 17};
  ui::Label* label = ui::Label::Create(*panel, s);
  DWORD guiThread = GetCurrentThreadId();
  std::atomic<bool> done{false};
  std::vector<DWORD> ranOn;
  std::string readBack;
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i) {
      // i is captured by value and the rest by reference, which works because Invoke returns only
      // after the action has run. For the same reason ranOn needs no lock: the worker waits while
      // the window's thread appends to it.
      label->Invoke([&, i] {
        ranOn.push_back(GetCurrentThreadId());
        label->SetText("step " + std::to_string(i));
      });
      // The action has run when Invoke returns.
      label->Invoke([&] { readBack = label->Text(); });
    }
    done = true;
  });
  // The actions run on this thread, so it has to pump until the worker is done; a plain join here
  // would block both.
  bool finished = PumpUntil([&] { return done.load(); }, 5000);
  worker.join();
  ASSERT_TRUE(finished);
  EXPECT_EQ(ranOn, (std::vector<DWORD>{guiThread, guiThread, guiThread}));
  EXPECT_EQ(readBack, "step 2");
  // On the window's own thread it runs at once.
  bool direct = false;
  // Nothing is pumped between this call and the check, so an action that was merely queued would
  // leave direct false.
  label->Invoke([&] { direct = true; });
  EXPECT_TRUE(direct);
}

TEST_F(UiLayer, CloseQueryCanRefuseAndKeptObjectsGoWithTheWindow) {
  // Writes its id to the log when destroyed, which makes the moment and the order of release
  // visible. The log is held by reference and has to outlive the flag.
  struct Flag {
    explicit Flag(std::vector<int>& log, int id) : log(log), id(id) {}
    ~Flag() { log.push_back(id); }
    std::vector<int>& log;
    int id;
  };
  std::vector<int> released;
  window->Keep(std::make_unique<Flag>(released, 1));
  window->Keep(std::make_unique<Flag>(released, 2));
  bool allow = false;
  window->OnCloseQuery = [&] { return allow; };
  // The handle is copied because the Window object cannot be asked for it once the window has
  // gone.
  HWND handle = window->Handle();
  // A refused close leaves the window in place and releases nothing it keeps.
  SendMessageA(handle, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(handle));
  EXPECT_TRUE(released.empty());
  allow = true;
  window->PostClose();
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(handle); }, Wait));
  // Kept objects go in reverse order, the last one first, so a later one may still use an earlier
  // one while it is destroyed.
  EXPECT_EQ(released, (std::vector<int>{2, 1}));
  // Tells TearDown that there is no window left to destroy.
  window = nullptr;
}

TEST(UiLayerResources, BuildingAndDestroyingWindowsLeaksNoGdiObjects) {
  // Builds one of most kinds of control and then changes colour, text and font after creation, so
  // that objects replaced along the way are counted as well as those held at the end.
  auto buildAndDestroy = [] {
    ui::WindowSettings settings;
    settings.ClientWidth = 200;
    settings.ClientHeight = 100;
    ui::Window* window = ui::Window::Create(settings);
    ui::Panel* panel = ui::Panel::Create(*window, [] {
      auto s = ui::Panel::Defaults();
      s.Place = {0, 0, 200, 100};
      return s;
    }());
    ui::LabelSettings label;
    label.Text = "label";
    label.FitToText = true;
    ui::Label* l = ui::Label::Create(*panel, label);
    l->SetBackground(ui::Rgb(0x102030));
    l->SetText("longer label");
    ui::EditSettings edit;
    edit.Place = {0, 20, 50, 21};
    ui::Edit::Create(*panel, edit);
    auto gradient = [](ui::GradientSettings s, int top) {
      s.Place = {60, top, 80, 17};
      s.Text = "x";
      return s;
    };
    ui::Button::Create(*panel, gradient(ui::Button::Defaults(), 0));
    ui::CheckBox::Create(*panel, gradient(ui::CheckBox::Defaults(), 20))->SetChecked(true);
    ui::RadioBox::Create(*panel, gradient(ui::RadioBox::Defaults(), 40))->SetChecked(true);
    ui::ProgressBar* bar = ui::ProgressBar::Create(*panel, gradient(ui::ProgressBar::Defaults(), 60));
    bar->SetRange(0, 2);
    bar->SetPosition(1);
    window->SetFont(ui::FontSpec{"Tahoma", 11, DEFAULT_CHARSET, true});
    // Every control paints once, through the same buffered path as WM_PAINT.
    {
      // The inner block ends before the window is destroyed, so these helpers are gone when the
      // objects are counted. They are destroyed in reverse order, the selection before the bitmap
      // and the DC it refers to.
      const platform::WindowDc screen;
      const platform::MemoryDc memory(screen.Get());
      const platform::GdiBitmap bitmap(CreateCompatibleBitmap(screen.Get(), 200, 100));
      const platform::Selection selected(memory.Get(), bitmap.Get());
      const WPARAM dc = reinterpret_cast<WPARAM>(memory.Get());
      // Visits the panel's direct children one after another; the panel itself is painted after
      // the loop.
      for (HWND child = GetWindow(panel->Handle(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        SendMessageA(child, WM_PRINTCLIENT, dc, PRF_CLIENT);
      SendMessageA(panel->Handle(), WM_PRINTCLIENT, dc, PRF_CLIENT);
    }
    window->Destroy();
    ui::ProcessMessages();
  };
  buildAndDestroy();  // first use registers classes and loads system resources
  long before = platform::LiveBitmapObjects();
  // Ten rounds turn one object lost per round into a difference of 10.
  for (int i = 0; i < 10; ++i) buildAndDestroy();
  EXPECT_EQ(platform::LiveBitmapObjects(), before);
}

// Captions never wrap. A text wider than its label shows its first characters on the
// top line, whatever the alignment, and is cut at the right edge; one that fits sits
// as aligned. Each label is compared pixel for pixel with the text drawn on one line
// in its own font and colours, so this holds for whatever font the system gives.
TEST_F(UiLayer, LabelKeepsItsTextOnOneLineAndCutsWhatDoesNotFit) {
  const std::string text = "File & name:";
  const COLORREF background = ui::Rgb(0xE7ECF1);
  const COLORREF ink = ui::Rgb(0x0000FF);
  HDC measuring = CreateCompatibleDC(nullptr);
  // Gives the width and height of the whole text on one line in the given font, from which each
  // label's size is derived.
  auto lineOf = [&](HFONT font) {
    HGDIOBJ old = SelectObject(measuring, font);
    SIZE size{};
    GetTextExtentPoint32A(measuring, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(measuring, old);
    return size;
  };
  // Paints into a top-down 32-bit section first filled with a colour no label uses.
  auto render = [](int width, int height, auto paint) {
    BITMAPINFO info{};
    // The negative height puts the top row first, and 32-bit rows have no padding, so pixel (x, y)
    // is at y * width + x in the copy.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, section);
    // Places that the painting leaves untouched keep this colour, so they count as differences
    // instead of passing for background.
    HBRUSH unused = CreateSolidBrush(ui::Rgb(0xFF00FF));
    RECT all{0, 0, width, height};
    FillRect(dc, &all, unused);
    DeleteObject(unused);
    paint(dc);
    // GDI may hold drawing calls back in a batch; they have to be carried out before the bits are
    // read directly.
    GdiFlush();
    const auto* pixels = static_cast<const DWORD*>(bits);
    std::vector<DWORD> copy(pixels, pixels + static_cast<size_t>(width) * height);
    // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back first.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(section);
    return copy;
  };
  // COLORREF keeps red in the lowest byte, the section's pixels keep blue there. Red 1, green 2,
  // blue 3 are 0x030201 as a COLORREF and 0x010203 as a pixel, so the bytes are reordered before
  // comparing.
  const DWORD backgroundPixel =
      (GetRValue(background) << 16) | (GetGValue(background) << 8) | GetBValue(background);

  struct Case {
    const char* Name;
    ui::TextAlign Align;
    bool Narrow;         // half as wide as the text, or 20 pixels wider
    UINT ExpectedAlign;  // how the one line lies in the label
  };
  const Case cases[] = {
      {"right, narrow", ui::TextAlign::Right, true, DT_LEFT},
      {"centred, narrow", ui::TextAlign::Center, true, DT_LEFT},
      {"left, narrow", ui::TextAlign::Left, true, DT_LEFT},
      {"right, wide", ui::TextAlign::Right, false, DT_RIGHT},
      {"centred, wide", ui::TextAlign::Center, false, DT_CENTER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ui::LabelSettings s;
    s.Background = background;
    s.TextColor = ink;
    s.Align = c.Align;
    // Created without text or place because the size depends on the font, which can be asked for
    // only once the label exists.
    ui::Label* label = ui::Label::Create(*panel, s);
    ASSERT_NE(label, nullptr);
    HFONT font = reinterpret_cast<HFONT>(SendMessageA(label->Handle(), WM_GETFONT, 0, 0));
    const SIZE line = lineOf(font);
    // Three lines high, so a wrapped rest would show below the first.
    const int width = c.Narrow ? line.cx / 2 : line.cx + 20;
    const int height = 3 * line.cy;
    label->SetBounds({10, 10, width, height});
    label->SetText(text);
    EXPECT_EQ(label->Text(), text);

    // Has the label paint itself into the section, so the result does not depend on the window
    // being visible on the screen.
    std::vector<DWORD> painted = render(width, height, [&](HDC dc) {
      SendMessageA(label->Handle(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    });
    std::vector<DWORD> expected = render(width, height, [&](HDC dc) {
      RECT area{0, 0, width, height};
      HBRUSH brush = CreateSolidBrush(background);
      // The text covers just its own line and width, so the rest of the expected picture needs the
      // background first.
      FillRect(dc, &area, brush);
      DeleteObject(brush);
      HGDIOBJ old = SelectObject(dc, font);
      SetTextColor(dc, ink);
      SetBkColor(dc, background);
      SetBkMode(dc, OPAQUE);
      // Draws the reference on one line, cut at the edges of area. For narrow labels ExpectedAlign
      // is DT_LEFT whatever the label's own alignment, so the start of the text is what remains.
      DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &area,
                DT_SINGLELINE | DT_NOPREFIX | c.ExpectedAlign);
      SelectObject(dc, old);
    });

    // differing compares the two pictures; the other two look at the label alone, so a match
    // between two blank pictures, or between two that both wrapped, would still fail.
    int differing = 0, inked = 0, lastInkedRow = -1;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const size_t i = static_cast<size_t>(y) * width + x;
        if (painted[i] != expected[i]) ++differing;
        if (painted[i] != backgroundPixel) {
          ++inked;
          lastInkedRow = y;
        }
      }
    }
    EXPECT_EQ(differing, 0) << "of " << width << " x " << height << " pixels";
    EXPECT_GT(inked, 0) << "the text shows";
    EXPECT_LT(lastInkedRow, line.cy) << "nothing below the first line";
    // The next case uses the same place on the panel, so this label goes first.
    label->Destroy();
  }
  DeleteDC(measuring);
}

}  // namespace
