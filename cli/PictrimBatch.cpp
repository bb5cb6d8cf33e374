// pictrim-batch: runs the conversion pipeline over the files named on the command
// line, with the main window's checks, and prints the progress texts and messages.
#include <iostream>
#include <string>
#include <vector>

#include "convert/Pipeline.h"
#include "convert/ProcessState.h"
#include "convert/ProgressView.h"
#include "convert/StartForm.h"
#include "platform/Console.h"
#include "platform/Crash.h"

namespace {

constexpr int ExitWritten = 0;
constexpr int ExitNotAllWritten = 1;
constexpr int ExitBadUsage = 2;

const char* const UsageText =
    "usage: pictrim-batch (--zoom TEXT | --size WxH [--fit]) (--dest DIR | --same) [--silence]"
    " [--no-orient]"
    " FILE...\n"
    "  --zoom TEXT  scale both sides by TEXT (read like the zoom field)\n"
    "  --size WxH   resize to W x H pixels; --fit keeps the proportions inside that box\n"
    "  --dest DIR   write the BMP files into the existing folder DIR\n"
    "  --same       write each BMP file next to its source\n"
    "  --silence    never ask: replace existing files, skip unreadable ones quietly\n"
    "  --no-orient  keep the stored pixel order of photos with an Exif orientation\n"
    "Exit status: 0 all files written, 1 some file not written, 2 bad usage.\n";

void PrintLine(const std::string& text) { platform::PrintTo(platform::ConsoleStream::Out, text + "\n"); }
void PrintError(const std::string& text) { platform::PrintTo(platform::ConsoleStream::Error, text); }

// Message texts use single CR characters as line breaks; a terminal wants LF.
std::string ForTerminal(std::string text) {
  for (char& c : text)
    if (c == '\r') c = '\n';
  return text;
}

// A question is answered from the terminal when there is one, otherwise with No.
MessageAnswer AskTerminal(const std::string& question) {
  PrintLine(ForTerminal(question));
  if (!platform::InputIsTerminal()) return MessageAnswer::No;
  platform::PrintTo(platform::ConsoleStream::Out, "[y/N] ");
  std::string answer;
  if (!std::getline(std::cin, answer)) return MessageAnswer::No;
  return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y') ? MessageAnswer::Yes
                                                                    : MessageAnswer::No;
}

struct Options {
  bool ZoomGiven = false;
  std::string ZoomText;
  bool SizeGiven = false;
  std::string WidthText;
  std::string HeightText;
  bool Fit = false;
  bool DestGiven = false;
  std::string DestText;
  bool Same = false;
  bool Silence = false;
  bool KeepOrientation = false;
  bool Help = false;
  std::vector<std::string> Files;
};

// False (with the reason on stderr) for options the runner does not understand.
bool ParseOptions(int argc, char** argv, Options& options) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-' || arg[1] != '-') {
      options.Files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const bool takesValue = arg == "--zoom" || arg == "--size" || arg == "--dest";
    if (takesValue && i + 1 >= argc) {
      PrintError("pictrim-batch: " + arg + " needs a value\n");
      return false;
    }
    if (arg == "--zoom") {
      options.ZoomGiven = true;
      options.ZoomText = argv[++i];
    } else if (arg == "--size") {
      options.SizeGiven = true;
      const std::string size = argv[++i];
      const size_t x = size.find_first_of("xX");
      options.WidthText = size.substr(0, x);
      options.HeightText = x == std::string::npos ? std::string() : size.substr(x + 1);
    } else if (arg == "--dest") {
      options.DestGiven = true;
      options.DestText = argv[++i];
    } else if (arg == "--fit") {
      options.Fit = true;
    } else if (arg == "--same") {
      options.Same = true;
    } else if (arg == "--silence") {
      options.Silence = true;
    } else if (arg == "--no-orient") {
      options.KeepOrientation = true;
    } else if (arg == "--help") {
      options.Help = true;
      return true;
    } else {
      PrintError("pictrim-batch: unknown option " + arg + "\n");
      return false;
    }
  }
  if (options.ZoomGiven == options.SizeGiven) {
    PrintError("pictrim-batch: give either --zoom or --size\n");
    return false;
  }
  if (!options.DestGiven && !options.Same) {
    PrintError("pictrim-batch: give --dest DIR or --same\n");
    return false;
  }
  if (options.Files.empty()) {
    PrintError("pictrim-batch: no files given\n");
    return false;
  }
  return true;
}

// The main window's Start checks, fed from the command line. The runner never
// creates the destination folder, and the options themselves confirm silence mode.
class CommandLineForm final : public StartForm {
 public:
  explicit CommandLineForm(const Options& options) : Given(options) {}

  bool ZoomModeChecked() override { return Given.ZoomGiven; }
  std::string ZoomText() override { return Given.ZoomText; }
  std::string WidthText() override { return Given.WidthText; }
  std::string HeightText() override { return Given.HeightText; }
  int FileCount() override { return static_cast<int>(Given.Files.size()); }
  bool SameAsOriginalChecked() override { return Given.Same; }
  bool SaveRatioChecked() override { return Given.Fit; }
  bool SilenceModeChecked() override { return Given.Silence; }
  std::string DestFolderText() override { return Given.DestText; }

  MessageAnswer Ask(const std::string& text, MessageIcon, MessageButtons buttons) override {
    if (buttons == MessageButtons::Ok) {
      PrintError("pictrim-batch: " + ForTerminal(text) + "\n");
      return MessageAnswer::Ok;
    }
    if (text == "Create output folder?") {
      PrintError("pictrim-batch: the destination folder \"" + Given.DestText +
                 "\" does not exist (pictrim-batch creates no folders)\n");
      return MessageAnswer::No;
    }
    return MessageAnswer::Yes;
  }

 private:
  const Options& Given;
};

class ArgumentFiles final : public FileSource {
 public:
  explicit ArgumentFiles(const std::vector<std::string>& files) : Files(files) {}
  int Count() override { return static_cast<int>(Files.size()); }
  std::string Entry(int index) override { return Files[static_cast<size_t>(index)]; }

 private:
  const std::vector<std::string>& Files;
};

// Prints every status text and message on its own line; a file that was not
// written is named on stderr.
class ConsoleView final : public ProgressView {
 public:
  bool AllWritten = true;

  void SetLabel(ViewLabel label, const std::string& text) override {
    if (label == ViewLabel::Count) Count = text;
    if (label == ViewLabel::Status) PrintLine(text);
  }
  std::string CountText() override { return Count; }
  int BarPosition() override { return Bar; }
  void SetBarPosition(int position) override { Bar = position; }
  void HideBar() override {}
  void SetCancelCaption(const std::string&) override {}
  void Enable(ViewControl, bool) override {}
  MessageAnswer Ask(const std::string& text, MessageIcon, MessageButtons buttons) override {
    if (buttons == MessageButtons::YesNo) return AskTerminal(text);
    PrintLine(ForTerminal(text));
    return MessageAnswer::Ok;
  }
  void FileFinished(int, const std::string& source, FileOutcome outcome) override {
    if (outcome == FileOutcome::Written) return;
    AllWritten = false;
    PrintError("pictrim-batch: not written: " + source + " (" + OutcomeName(outcome) + ")\n");
  }

 private:
  std::string Count;
  int Bar = 0;
};

}  // namespace

int main(int argc, char** argv) {
  platform::ExitWithCodeOnCrash();
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    PrintError(UsageText);
    return ExitBadUsage;
  }
  if (options.Help) {
    platform::PrintTo(platform::ConsoleStream::Out, UsageText);
    return ExitWritten;
  }
  CommandLineForm form(options);
  ProcessState state;
  if (!PrepareStart(form, state)) return ExitBadUsage;
  state.ApplyOrientation = !options.KeepOrientation;

  ArgumentFiles files(options.Files);
  ConsoleView view;
  ConvertFiles(view, files, state);
  return view.AllWritten ? ExitWritten : ExitNotAllWritten;
}
