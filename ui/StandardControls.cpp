/*
 * Wraps four standard Windows controls in C++ objects. Each Create allocates the object, turns its
 * settings into window styles and passes them to CreateStandard; if that fails, the object is
 * deleted and the caller gets null. The list and combo methods keep no copy of the items: they
 * send messages to the window, and the queries turn its error value into a neutral result such as
 * 0, -1 or an empty string. Notifications arrive in HandleCommand and go on to a callback if one
 * is set. Label also paints itself, measuring and drawing its text with the same one-line layout.
 */
#include "ui/StandardControls.h"

#include <vector>

namespace ui {

namespace {

// A flat border is a one-pixel line; otherwise the control has the sunken edge.
struct Frame {
  DWORD Style;
  DWORD ExStyle;
};
// Just one member is nonzero, because the line is an ordinary style and the sunken edge an
// extended one; they go into separate arguments of CreateStandard.
Frame FrameOf(bool flatBorder) { return flatBorder ? Frame{WS_BORDER, 0} : Frame{0, WS_EX_CLIENTEDGE}; }

}  // namespace

// Label

Label::Label(Control& parent, const LabelSettings& settings)
    : Control(&parent),
      align_(settings.Align),
      background_(settings.Background),
      textColor_(settings.TextColor),
      brush_(CreateSolidBrush(settings.Background)),
      fitToText_(settings.FitToText) {}

Label::~Label() = default;

Label* Label::Create(Control& parent, const LabelSettings& settings) {
  auto* label = new Label(parent, settings);
  if (settings.Font) label->PresetFont(*settings.Font);
  // Without SS_NOTIFY a STATIC sends no STN_CLICKED, and OnClick would stay silent.
  DWORD style = WS_VISIBLE | SS_NOPREFIX | SS_NOTIFY;
  switch (settings.Align) {
    case TextAlign::Left: style |= SS_LEFT; break;
    case TextAlign::Center: style |= SS_CENTER; break;
    case TextAlign::Right: style |= SS_RIGHT; break;
  }
  if (!label->CreateStandard("STATIC", settings.Text, style, 0, settings.Place, true)) {
    delete label;
    return nullptr;
  }
  // Replaces the text given at creation. This has to come before the fit below, which measures
  // whatever text the window holds.
  if (!settings.WideText.empty()) SetWindowTextW(label->Handle(), settings.WideText.c_str());
  label->SetCursor(settings.Cursor);
  if (settings.FitToText) label->FitToText();
  return label;
}

// The text is stored first, because FitToText reads it back from the window.
void Label::SetText(const std::string& text) {
  Control::SetText(text);
  if (fitToText_) FitToText();
}

void Label::SetWideText(const std::wstring& text) {
  // Without a window the text is dropped, not kept for later.
  if (!Handle()) return;
  SetWindowTextW(Handle(), text.c_str());
  if (fitToText_) FitToText();
}

std::wstring Label::WideText() const {
  if (!Handle()) return {};
  // One element more than the length, for the terminating null. The length may be reported too
  // large, so the count actually copied decides the size of the result; 0, for no text or a
  // failure, gives an empty string.
  std::vector<wchar_t> buffer(static_cast<size_t>(GetWindowTextLengthW(Handle())) + 1, L'\0');
  const int copied = GetWindowTextW(Handle(), buffer.data(), static_cast<int>(buffer.size()));
  return std::wstring(buffer.data(), static_cast<size_t>(copied > 0 ? copied : 0));
}

void Label::SetBackground(COLORREF color) {
  // Brush and colour change together: the brush fills the label, while background_ is painted
  // behind the letters.
  brush_ = platform::Brush(CreateSolidBrush(color));
  background_ = color;
  Invalidate();
}

void Label::SetTextColor(COLORREF color) {
  textColor_ = color;
  Invalidate();
}

void Label::FitToText() {
  if (!Handle()) return;
  const std::wstring text = WideText();
  RECT measured{0, 0, 0, 0};
  {
    // The inner scope ends both objects before the label is resized. The selection, declared last,
    // goes first, while its device context still exists.
    const platform::WindowDc dc(Handle());
    const platform::Selection font(dc.Get(), FontHandle());
    // Only measures, with the layout flags Paint uses, so a fitted label passes Paint's width
    // test. A text measured as 57 by 13 makes the label 57 by 13 pixels.
    DrawTextW(dc.Get(), text.c_str(), static_cast<int>(text.size()), &measured,
              DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  }
  SetPixelSize(measured.right - measured.left, measured.bottom - measured.top);
  // Needed even if the size stays the same: another text of equal width must still be drawn.
  InvalidateRect(Handle(), nullptr, TRUE);
}

void Label::ApplyDpi(UINT dpi) {
  Control::ApplyDpi(dpi);
  if (fitToText_) FitToText();
}

LRESULT Label::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
    case WM_PRINTCLIENT: {
      PAINTSTRUCT ps;
      // A device context in wParam belongs to the sender, so BeginPaint and EndPaint are left out;
      // they are for a WM_PAINT that brings none.
      HDC dc = wParam ? reinterpret_cast<HDC>(wParam) : BeginPaint(Handle(), &ps);
      Paint(dc);
      if (!wParam) EndPaint(Handle(), &ps);
      return 0;
    }
    // STATIC draws at once on these, in its own wrapping layout; the text is stored
    // past it and the label repaints in WM_PAINT instead. The text comes in the
    // window's character set: wide, for this Unicode window.
    case WM_SETTEXT: {
      LRESULT result = IsWindowUnicode(Handle()) ? DefWindowProcW(Handle(), message, wParam, lParam)
                                                 : DefWindowProcA(Handle(), message, wParam, lParam);
      Invalidate();
      return result;
    }
    case WM_ENABLE:
      // Not passed on to STATIC; Paint asks for the enabled state itself and picks the grey text.
      Invalidate();
      return 0;
    default:
      return Control::HandleMessage(message, wParam, lParam);
  }
}

void Label::Paint(HDC dc) {
  RECT client{};
  GetClientRect(Handle(), &client);
  // Colours, background mode and font are all changed below, and the device context may be the
  // sender's, so its state is put back at the end.
  int saved = SaveDC(dc);
  // The call also sets the text colours in dc. The grey of a disabled label must therefore come
  // after it, or it would be overwritten.
  FillRect(dc, &client, HandleControlColor(dc));
  if (!IsWindowEnabled(Handle())) ::SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  // The font STATIC holds: during WM_SETFONT's repaint it is already the new one.
  SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(Handle(), WM_GETFONT, 0, 0)));
  const std::wstring text = WideText();
  const auto length = static_cast<int>(text.size());
  UINT format = DT_SINGLELINE | DT_NOPREFIX;
  RECT measured{0, 0, 0, 0};
  DrawTextW(dc, text.c_str(), length, &measured, format | DT_CALCRECT);
  // In a label 100 wide, a centred text of 60 starts at 20. One of 140 would start at -20 and lose
  // its beginning, so no alignment flag is added and it starts at 0.
  if (measured.right <= client.right) {
    if (align_ == TextAlign::Center) format |= DT_CENTER;
    if (align_ == TextAlign::Right) format |= DT_RIGHT;
  }
  DrawTextW(dc, text.c_str(), length, &client, format);
  RestoreDC(dc, saved);
}

void Label::HandleCommand(WORD code) {
  // An empty std::function throws when called, hence the test; the other HandleCommand methods do
  // the same.
  if (code == STN_CLICKED && OnClick) OnClick();
}

// Used by Paint as well as through the virtual call. The brush stays the label's own, so a caller
// must not delete it.
HBRUSH Label::HandleControlColor(HDC dc) {
  ::SetTextColor(dc, textColor_);
  SetBkColor(dc, background_);
  SetBkMode(dc, OPAQUE);
  return brush_.Get();
}

// Edit

Edit* Edit::Create(Control& parent, const EditSettings& settings) {
  auto* edit = new Edit(parent);
  const Frame frame = FrameOf(settings.FlatBorder);
  const DWORD style = WS_VISIBLE | WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL | frame.Style;
  if (!edit->CreateStandard("EDIT", settings.Text, style, frame.ExStyle, settings.Place)) {
    delete edit;
    return nullptr;
  }
  return edit;
}

// ListBox

ListBox* ListBox::Create(Control& parent, const ListBoxSettings& settings) {
  auto* list = new ListBox(parent);
  const Frame frame = FrameOf(settings.FlatBorder);
  // There is no LBS_SORT, so indices follow the order of adding. LBS_NOTIFY is what makes the box
  // send LBN_SELCHANGE, and LBS_NOINTEGRALHEIGHT keeps it from shrinking to whole rows.
  const DWORD style = WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY | LBS_MULTIPLESEL | LBS_EXTENDEDSEL |
                      LBS_NOINTEGRALHEIGHT | LBS_HASSTRINGS | frame.Style;
  if (!list->CreateStandard("LISTBOX", "", style, frame.ExStyle, settings.Place)) {
    delete list;
    return nullptr;
  }
  return list;
}

int ListBox::Count() const {
  LRESULT count = SendMessageA(Handle(), LB_GETCOUNT, 0, 0);
  return count == LB_ERR ? 0 : static_cast<int>(count);
}

std::string ListBox::Entry(int index) const {
  LRESULT length = SendMessageA(Handle(), LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  // An index out of range gives an empty string, the same as an entry without text.
  if (length == LB_ERR) return {};
  // LB_GETTEXT is told no buffer size, so the length is asked for first. "a.jpg" has length 5 and
  // takes 6 bytes with its null.
  std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
  LRESULT copied = SendMessageA(Handle(), LB_GETTEXT, static_cast<WPARAM>(index),
                                reinterpret_cast<LPARAM>(buffer.data()));
  if (copied == LB_ERR) return {};
  return std::string(buffer.data(), static_cast<size_t>(copied));
}

int ListBox::Add(const std::string& text) {
  auto index = static_cast<int>(
      SendMessageA(Handle(), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())));
  // Index 0 with a count of 1 means the list was empty before. A failed add gives a negative
  // index, which skips this and is returned as it is.
  if (index == 0 && Count() == 1) SetSelected(0, true);
  return index;
}

void ListBox::Delete(int index) {
  // Later entries move down by one: after deleting 2, the old 3 is 2. Delete several from the
  // highest index down.
  SendMessageA(Handle(), LB_DELETESTRING, static_cast<WPARAM>(index), 0);
}

void ListBox::Clear() { SendMessageA(Handle(), LB_RESETCONTENT, 0, 0); }

bool ListBox::IsSelected(int index) const {
  // LB_ERR is negative, so comparing with > 0 makes a bad index count as not selected; a test for
  // nonzero would call it selected.
  return SendMessageA(Handle(), LB_GETSEL, static_cast<WPARAM>(index), 0) > 0;
}

void ListBox::SetSelected(int index, bool selected) {
  // Here the state goes in wParam and the index in lParam, unlike the other messages. An index of
  // -1 applies to all entries.
  SendMessageA(Handle(), LB_SETSEL, selected ? TRUE : FALSE, static_cast<LPARAM>(index));
}

int ListBox::SelectedCount() const {
  LRESULT count = SendMessageA(Handle(), LB_GETSELCOUNT, 0, 0);
  return count == LB_ERR ? 0 : static_cast<int>(count);
}

void ListBox::SetData(int index, uintptr_t value) {
  SendMessageA(Handle(), LB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(value));
}

uintptr_t ListBox::Data(int index) const {
  const LRESULT value = SendMessageA(Handle(), LB_GETITEMDATA, static_cast<WPARAM>(index), 0);
  // A stored value with all bits set equals LB_ERR and so reads as 0.
  return value == LB_ERR ? 0 : static_cast<uintptr_t>(value);
}

void ListBox::HandleCommand(WORD code) {
  if (code == LBN_SELCHANGE && OnSelChange) OnSelChange();
}

// ComboBox

ComboBox* ComboBox::Create(Control& parent, const ComboBoxSettings& settings) {
  auto* box = new ComboBox(parent);
  // Without CBS_SORT the items keep the order in which they were added, so an index from Add holds
  // until the list is cleared.
  const DWORD style = WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_HASSTRINGS;
  if (!box->CreateStandard("COMBOBOX", "", style, 0, settings.Place)) {
    delete box;
    return nullptr;
  }
  return box;
}

int ComboBox::Count() const {
  const LRESULT count = SendMessageA(Handle(), CB_GETCOUNT, 0, 0);
  return count == CB_ERR ? 0 : static_cast<int>(count);
}

std::string ComboBox::Item(int index) const {
  // Length first, then text, as in ListBox::Entry; a bad index gives an empty string.
  const LRESULT length = SendMessageA(Handle(), CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length == CB_ERR) return {};
  std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
  const LRESULT copied =
      SendMessageA(Handle(), CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer.data()));
  if (copied == CB_ERR) return {};
  return std::string(buffer.data(), static_cast<size_t>(copied));
}

int ComboBox::Add(const std::string& text) {
  return static_cast<int>(SendMessageA(Handle(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())));
}

void ComboBox::Clear() { SendMessageA(Handle(), CB_RESETCONTENT, 0, 0); }

int ComboBox::Selected() const {
  const LRESULT index = SendMessageA(Handle(), CB_GETCURSEL, 0, 0);
  return index == CB_ERR ? -1 : static_cast<int>(index);
}

// For -1 the message returns CB_ERR although it has cleared the selection, so its result says
// nothing about failure and is ignored.
void ComboBox::Select(int index) { SendMessageA(Handle(), CB_SETCURSEL, static_cast<WPARAM>(index), 0); }

bool ComboBox::Dropped() const { return SendMessageA(Handle(), CB_GETDROPPEDSTATE, 0, 0) != 0; }

void ComboBox::HandleCommand(WORD code) {
  if (code == CBN_SELCHANGE && OnSelChange) OnSelChange();
}

}  // namespace ui
