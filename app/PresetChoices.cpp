// The preset row: choosing a preset, saving the size choice under a name, deleting one.
#include <string>

#include "app/MainWindow.h"
#include "app/Start.h"
#include "convert/StrictNumbers.h"
#include "settings/Presets.h"
#include "ui/Messages.h"
#include "ui/TextQuestion.h"

namespace {

const char* const BadPresetName =
    "The name of a preset can have 1 to 64 characters, without \\ / : * ? \" < > | or control characters.";

MessageAnswer Ask(MainWindow& w, const std::string& text, MessageIcon icon, MessageButtons buttons) {
  return ShowMessage(w.Form->Handle(), text, icon, buttons);
}

// The preset of PresetBox's item: a built-in one (item value -1 - k) or the user's.
bool PresetOfItem(MainWindow& w, int item, Preset& preset) {
  if (item < 0 || static_cast<size_t>(item) >= w.PresetItems.size()) return false;
  const int value = w.PresetItems[static_cast<size_t>(item)];
  if (value < 0) {
    preset = BuiltInPresets()[static_cast<size_t>(-1 - value)];
    return true;
  }
  return ReadPreset(w.PresetValues[static_cast<size_t>(value)], preset);
}

bool IsUsersItem(MainWindow& w, int item) {
  return item >= 0 && static_cast<size_t>(item) < w.PresetItems.size() && w.PresetItems[static_cast<size_t>(item)] >= 0;
}

// Fills the size controls with the choice, through the radio boxes' own clicks so that
// the rest follows as for the user's.
void ShowChoice(MainWindow& w, const SizeChoice& c) {
  switch (c.Mode) {
    case SizeMode::Zoom:
      w.ZoomEdit->SetText(ZoomText(c.Zoom));
      w.ZoomRadio->Click();
      return;
    case SizeMode::LongEdge:
      w.LongEdgeEdit->SetText(std::to_string(c.LongEdge));
      w.LongEdgeRadio->Click();
      return;
    case SizeMode::ToSize: break;
  }
  w.WidthEdit->SetText(std::to_string(c.Width));
  w.HeightEdit->SetText(std::to_string(c.Height));
  w.SaveRatioBox->SetChecked(c.SaveRatio);
  w.FillBox->SetChecked(c.Fill);
  w.AnyOrientationBox->SetChecked(c.AnyOrientation);
  w.ToSizeRadio->Click();
}

// The window's size choice, checked as Start checks it.
bool CurrentChoice(MainWindow& w, SizeChoice& c) {
  ProcessState state;
  if (!ReadWindowSizeChoice(w, state)) return false;
  c.Mode = state.ZoomMode ? SizeMode::Zoom : state.LongEdge > 0 ? SizeMode::LongEdge : SizeMode::ToSize;
  c.Zoom = state.Zoom;
  c.Width = state.Width;
  c.Height = state.Height;
  c.LongEdge = state.LongEdge;
  c.SaveRatio = w.SaveRatioBox->Checked();
  c.Fill = c.SaveRatio && w.FillBox->Checked();
  c.AnyOrientation = w.AnyOrientationBox->Checked();
  return true;
}

// A name that says what the choice is, offered when no preset of the user's is chosen.
std::string SuggestedName(const SizeChoice& c) {
  switch (c.Mode) {
    case SizeMode::Zoom: return "Zoom " + ZoomText(c.Zoom);
    case SizeMode::LongEdge: return "Long edge " + std::to_string(c.LongEdge);
    case SizeMode::ToSize: break;
  }
  return std::to_string(c.Width) + " x " + std::to_string(c.Height) +
         (!c.SaveRatio ? " stretched" : c.Fill ? " filled" : " fitted") + (c.AnyOrientation ? ", turned" : "");
}

void ChooseItemNamed(MainWindow& w, const std::string& name) {
  for (int item = 0; item < w.PresetBox->Count(); ++item)
    if (IsUsersItem(w, item) && w.PresetBox->Item(item) == name) {
      w.PresetBox->Select(item);
      w.DeletePresetButton->SetEnabled(true);
      return;
    }
}

}  // namespace

void ShowPresets(MainWindow& w) {
  w.PresetBox->Clear();
  w.PresetItems.clear();
  const std::vector<Preset>& builtIn = BuiltInPresets();
  for (size_t k = 0; k < builtIn.size(); ++k) {
    w.PresetBox->Add(builtIn[k].Name);
    w.PresetItems.push_back(-1 - static_cast<int>(k));
  }
  for (size_t i = 0; i < w.PresetValues.size(); ++i) {
    Preset preset;
    if (!ReadPreset(w.PresetValues[i], preset)) continue;
    w.PresetBox->Add(preset.Name);
    w.PresetItems.push_back(static_cast<int>(i));
  }
  w.DeletePresetButton->SetEnabled(false);
}

void OnPresetChange(MainWindow& w) {
  const int item = w.PresetBox->Selected();
  w.DeletePresetButton->SetEnabled(IsUsersItem(w, item));
  Preset preset;
  if (PresetOfItem(w, item, preset)) ShowChoice(w, preset.Choice);
}

void OnSavePresetClick(MainWindow& w) {
  SizeChoice choice;
  if (!CurrentChoice(w, choice)) return;
  const int chosen = w.PresetBox->Selected();
  ui::TextQuestion question;
  question.Caption = "Save preset";
  question.Prompt = "Name of the preset:";
  question.Text = IsUsersItem(w, chosen) ? w.PresetBox->Item(chosen) : SuggestedName(choice);
  question.Accept = "Save";
  std::string name;
  if (!ui::AskText(*w.Form, question, name)) return;
  if (!PresetNameValid(name)) {
    Ask(w, BadPresetName, MessageIcon::Information, MessageButtons::Ok);
    return;
  }
  for (const Preset& builtIn : BuiltInPresets())
    if (builtIn.Name == name) {
      Ask(w, "\"" + name + "\" is a built-in preset and cannot be replaced. Please choose another name.",
          MessageIcon::Information, MessageButtons::Ok);
      return;
    }
  const std::string value = PresetValue({name, choice});
  bool replaced = false;
  for (std::string& kept : w.PresetValues) {
    Preset preset;
    if (!ReadPreset(kept, preset) || preset.Name != name) continue;
    if (Ask(w, "A preset named \"" + name + "\" exists already. Do you want to replace it?", MessageIcon::Question,
            MessageButtons::YesNo) != MessageAnswer::Yes)
      return;
    kept = value;
    replaced = true;
    break;
  }
  if (!replaced) w.PresetValues.push_back(value);
  ShowPresets(w);
  ChooseItemNamed(w, name);
  SaveSettings(w);
}

void OnDeletePresetClick(MainWindow& w) {
  const int item = w.PresetBox->Selected();
  if (!IsUsersItem(w, item)) return;
  if (Ask(w, "Do you want to delete the preset \"" + w.PresetBox->Item(item) + "\"?", MessageIcon::Question,
          MessageButtons::YesNo) != MessageAnswer::Yes)
    return;
  w.PresetValues.erase(w.PresetValues.begin() + w.PresetItems[static_cast<size_t>(item)]);
  ShowPresets(w);
  SaveSettings(w);
}
