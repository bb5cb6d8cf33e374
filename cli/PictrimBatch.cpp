// pictrim-batch: runs the conversion pipeline over the files, folders and patterns named on
// the command line and reports on the console; see UsageText.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "Version.h"
#include "cli/CommandLine.h"
#include "cli/Inputs.h"
#include "convert/FolderWalk.h"
#include "convert/NumberText.h"
#include "convert/Pipeline.h"
#include "convert/ProcessState.h"
#include "convert/ProgressView.h"
#include "convert/RunSources.h"
#include "platform/Console.h"
#include "platform/Crash.h"
#include "platform/Files.h"

namespace {

// Also the status of --help, --version and a dry run, even when the dry run lists files that
// cannot be read.
constexpr int ExitWritten = 0;
constexpr int ExitNotAllWritten = 1;
// Covers everything refused before ConvertFiles starts: besides wrong options, a missing
// destination, inputs without pictures, shared outputs and a subfolder that cannot be created.
constexpr int ExitBadUsage = 2;
#ifdef _WIN32
constexpr int ExitInterrupted = 3;
#else
// A shell's own status for a command ended by SIGINT, 128 plus signal number 2. SIGTERM and SIGHUP
// set the same flag, so a run they stop returns it too.
constexpr int ExitInterrupted = 130;
#endif

const char* const UsageText =
    "usage: pictrim-batch SIZE WHERE [OPTION...] INPUT...\n"
    "Resizes JPEG, BMP, GIF, PNG, HEIC, HEIF, HIF, AVIF, WebP and TIFF pictures and writes\n"
    "them as 24-bit BMP files (or JPEG, PNG or WebP files) named after their sources.\n"
    "\n"
    "SIZE, one of:\n"
    "  --zoom F         scale both sides by F: a number with a point (0.5, 1.25, 2e-1)\n"
    "                   or a percentage (50%)\n"
    "  --size WxH       resize to W x H pixels; with --fit, fit inside W x H keeping the\n"
    "                   proportions; with --fill, cover W x H keeping the proportions\n"
    "                   and cut off what lies outside it (every output W x H)\n"
    "  --any-orientation\n"
    "                   with --size: turn the box for pictures that stand the other way\n"
    "                   (800x600 is 600x800 for a picture taller than wide)\n"
    "  --long-edge N    make the longer side N pixels, keeping the proportions\n"
    "  --shrink-only    with any size: a picture the size would not make smaller keeps\n"
    "                   its own\n"
    "WHERE, one of:\n"
    "  --dest DIR       write into the existing folder DIR\n"
    "  --same           write each output next to its source\n"
    "  --suffix TEXT    with either: put TEXT after each output's name, before its\n"
    "                   extension (photo.jpg -> photo_small.jpg with --suffix _small)\n"
    "INPUT: files, folders (their pictures, sorted by name) and, on Windows, patterns\n"
    "with * and ?\n"
    "  -r, --recursive  also the pictures of subfolders; with --dest their outputs keep\n"
    "                   the subfolders\n"
    "FORMAT of the outputs:\n"
    "  --format F       bmp (24-bit BMP, the default), jpeg (.jpg), png (.png) or webp\n"
    "                   (.webp, at most 16383 pixels a side)\n"
    "  --quality N      JPEG or WebP quality from 1 to 100 (90 by default)\n"
    "  --chroma 420|444 JPEG colour sampling: halved both ways (420, the default) or full\n"
    "  --lossless       WebP without loss: every pixel as it is (larger files)\n"
    "  --max-size N     JPEG or lossy WebP files of at most N bytes, metadata included:\n"
    "                   N is a whole or decimal number, with K or KB for 1000 bytes and\n"
    "                   M or MB for 1000000 (500K, 0.5M, 2MB, 300000); each file gets\n"
    "                   the highest quality from --quality down to 40 that fits, and\n"
    "                   where 40 does not, a smaller size (each side 0.9 times the last\n"
    "                   try's, at most 40 times)\n"
    "  --strip          write none of the source's metadata; otherwise JPEG, PNG and\n"
    "                   WebP outputs keep its Exif data (with the orientation set upright\n"
    "                   and no thumbnail), JPEG and WebP also its XMP, JPEG its comments\n"
    "  --background RRGGBB\n"
    "                   the colour that transparent pictures are flattened onto in JPEG\n"
    "                   outputs (white, ffffff, by default) and, given, in BMP outputs;\n"
    "                   PNG and WebP outputs keep the transparency, BMP outputs without\n"
    "                   it drop it\n"
    "  --keep-dates     give each output its source's modification time (on Windows\n"
    "                   also its creation time)\n"
    "COLOURS: a picture with a colour profile (a phone's Display P3, a camera's Adobe\n"
    "RGB) is converted to sRGB, which the outputs then are, without a profile\n"
    "  --keep-profile   JPEG, PNG and WebP: keep the stored colours and the source's\n"
    "                   profile\n"
    "  --no-colour      write the stored colours as they are (JPEG, PNG and WebP keep\n"
    "                   the profile with them)\n"
    "Other options:\n"
    "  --silence        never ask: replace existing files, skip unreadable ones quietly,\n"
    "                   let a later input replace an earlier one's output; but a JPEG,\n"
    "                   PNG or WebP output that would replace a source picture of the\n"
    "                   run is not written\n"
    "                   (without it each question waits for y or n and Enter; from a\n"
    "                   pipe or a file the answers are its lines, No at its end, so\n"
    "                   `yes | pictrim-batch ...` answers every question Yes)\n"
    "  --replace-sources\n"
    "                   with --silence: let JPEG, PNG and WebP outputs replace the\n"
    "                   source pictures of the run too\n"
    "  --no-orient      keep the stored pixels of photos with an Exif orientation\n"
    "  --dry-run        show what would be done, and write nothing\n"
    "  --quiet          show only problems and the last line\n"
    "  --version        show the version\n"
    "  --help           show this text\n"
    "Exit status: 0 every file written, 1 some file not written, 2 bad usage or two\n"
    "inputs with the same output, 130 (3 on Windows) interrupted by Ctrl+C.\n"
    "\n"
    "Examples:\n"
    "  pictrim-batch --zoom 50% --dest small photo1.jpg photo2.png\n"
    "      halves two pictures into the folder small\n"
    "  pictrim-batch --size 800x600 --fit --shrink-only --dest web -r Pictures\n"
    "      fits every picture below Pictures into 800 x 600, smaller ones as they are,\n"
    "      keeping the subfolders under web\n"
    "  pictrim-batch --size 1000x1000 --fill --format jpeg --dest shop Products\n"
    "      makes every product photo exactly 1000 x 1000, cut to fill the square\n"
    "  pictrim-batch --size 1600x1200 --fit --any-orientation --dest mail -r Trip\n"
    "      fits landscape photos into 1600 x 1200 and portrait ones into 1200 x 1600\n"
    "  pictrim-batch --long-edge 1024 --same --dry-run Holiday\n"
    "      shows what making the pictures of Holiday 1024 pixels long would do\n"
    "  pictrim-batch --long-edge 1600 --format jpeg --quality 85 --strip --dest mail *.jpg\n"
    "      makes JPEG files for mailing, without the camera's data\n"
    "  pictrim-batch --size 1920x1080 --fit --format jpeg --max-size 500K --dest form *.jpg\n"
    "      makes JPEG files of at most 500 KB each, for a web form that takes no more\n";

void Print(const std::string& text) { platform::PrintTo(platform::ConsoleStream::Out, text); }
void PrintError(const std::string& text) { platform::PrintTo(platform::ConsoleStream::Error, text); }

// Message texts use single CR characters as line breaks; a terminal wants LF.
std::string ForTerminal(std::string text) {
  for (char& c : text)
    if (c == '\r') c = '\n';
  return text;
}

std::string CountedFiles(int count, int of, const char* done) {
  return std::to_string(count) + " of " + std::to_string(of) + (of == 1 ? " file " : " files ") +
         (count == 1 ? "was " : "were ") + done;
}

// ---- Ctrl+C ----------------------------------------------------------------------

// The state of the run, for the handler: the first interrupt stops it at once, a second
// one ends the process the usual way.
ProcessState* RunState = nullptr;

#ifdef _WIN32
// Set by RunIsOver; the handler, which Windows runs on a thread of its own, waits for it while
// main's thread finishes with the current file.
HANDLE RunEnded = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (!RunState) return FALSE;
  RunState->Interrupted = true;
  RunState->Terminated = true;
  // A closing console ends the process when this returns: the run first removes what
  // it began of the current file.
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
    WaitForSingleObject(RunEnded, 4000);
  // TRUE stops the event here; with FALSE the default handler would end the process in the middle
  // of a file.
  return TRUE;
}

void CatchInterrupts(ProcessState& state) {
  RunState = &state;
  // Made before the handler is registered, which may wait for it from then on. Manual reset: once
  // set it stays set, so a close event that comes after the end of the run does not wait.
  RunEnded = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // Ctrl+C may come disabled from a parent; a console tool takes it.
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(&OnConsoleEvent, TRUE);
}

void RunIsOver() {
  if (RunEnded) SetEvent(RunEnded);
}
#else
void OnSignal(int signal) {
  // The first signal sets the two flags and returns, so the run can stop in order and main still
  // prints its closing line.
  if (RunState && !RunState->Interrupted.load()) {
    RunState->Interrupted = true;
    RunState->Terminated = true;
    return;
  }
  // A second signal gets here, of whichever of the three kinds, since they share one flag: SIGTERM
  // after SIGINT ends the process too. With the default action back, the raised signal ends it as
  // that signal would, and the parent process can tell.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void CatchInterrupts(ProcessState& state) {
  RunState = &state;
  // SIGHUP comes when the terminal goes away; caught like the others, it lets the run stop in
  // order. RunState is set before, as OnSignal reads it.
  for (int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, &OnSignal);
}

void RunIsOver() {}
#endif

// ---- the run's view ----------------------------------------------------------------

// A question is answered by the line the user types, or the next line of a pipe or file
// (so that `yes | pictrim-batch ...` answers Yes); at the end of the input, No. An answer
// that does not come from a terminal is shown after the prompt, as typing would show it.
MessageAnswer AskTerminal(const std::string& question) {
  Print(ForTerminal(question) + "\n[y/N] ");
  // One line read with C stdio: iostreams would add most of a megabyte to the program.
  char line[64];
  // End of input and a read error both give null and both count as No. The line break closes the
  // prompt's line, as no typed Enter has done so.
  if (!std::fgets(line, sizeof line, stdin)) {
    Print("\n");
    return MessageAnswer::No;
  }
  // The rest of a long line belongs to this answer, not to the next question.
  const bool whole = std::strchr(line, '\n') != nullptr;
  // fgets takes at most 63 characters here: a line of 100 leaves 37 and its newline in the input,
  // and they would answer the next question.
  if (!whole) {
    int c;
    do c = std::getchar();
    while (c != EOF && c != '\n');
  }
  if (!platform::InputIsTerminal()) {
    std::string shown = line;
    while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
    Print(shown + "\n");
  }
  // Just the first character counts: "yes" and "Y" are Yes, while an empty line or one that starts
  // with a space is No.
  return line[0] == 'y' || line[0] == 'Y' ? MessageAnswer::Yes : MessageAnswer::No;
}

// Holds a reference to the entries, not a copy: the vector must outlive this object and stay
// unchanged during the run. Indices go from 0 to Count() - 1 and are not checked.
class BatchFiles final : public FileSource {
 public:
  explicit BatchFiles(const std::vector<BatchEntry>& entries) : Entries(entries) {}
  int Count() override { return static_cast<int>(Entries.size()); }
  std::string Entry(int index) override { return Entries[static_cast<size_t>(index)].Source; }
  std::string OutputFolder(int index) override { return Entries[static_cast<size_t>(index)].OutputFolder; }

 private:
  const std::vector<BatchEntry>& Entries;
};

// Every status text on its own line into a pipe or a file; on a terminal one progress
// line (count, name, elapsed time) that the last line replaces; with --quiet only the
// problems and the last line. Files not written are named on standard error.
class ConsoleView final : public ProgressView {
 public:
  ConsoleView(bool quiet, const ProcessState& state)
      : Quiet(quiet), Live(!quiet && platform::IsTerminal(platform::ConsoleStream::Out)), State(state),
        Start(std::chrono::steady_clock::now()) {}

  // Kept by FileFinished and read by main after the run: Written for the line about an interrupted
  // run, AllWritten for the exit status.
  int Written = 0;
  bool AllWritten = true;

  void SetLabel(ViewLabel label, const std::string& text) override {
    // A count text opens a file and FileFinished closes it; in between, InFile is set and messages
    // name the file. Both assignments hang on the `if`, joined by the comma.
    if (label == ViewLabel::Count) Count = text, InFile = true;
    if (label == ViewLabel::File) File = text;
    if (label != ViewLabel::Status) return;
    // A status text outside a file is taken for the run's closing line and printed even with
    // --quiet. After an interrupt it is held back, since main prints a line of its own.
    if (!InFile) {  // the last line: the files are done
      ClearLine();
      if (!State.Interrupted.load()) Print(text + "\n");
      return;
    }
    // On a terminal the status text itself is not shown; it only makes the progress line, with its
    // elapsed time, be drawn afresh.
    if (Live)
      ShowProgress();
    else if (!Quiet)
      Print(FileNamed(text) + "\n");
  }
  std::string CountText() override { return Count; }
  int BarPosition() override { return Bar; }
  void SetBarPosition(int position) override { Bar = position; }
  void HideBar() override {}
  void SetCancelCaption(const std::string&) override {}
  void Enable(ViewControl, bool) override {}
  MessageAnswer Ask(const std::string& text, MessageIcon, MessageButtons buttons) override {
    ClearLine();
    MessageAnswer answer = MessageAnswer::Ok;
    if (buttons == MessageButtons::YesNo)
      answer = AskTerminal(FileNamed(text));
    else
      Print(ForTerminal(FileNamed(text)) + "\n");
    if (Live) ShowProgress();
    return answer;
  }
  void Report(const std::string& text) override {
    if (!Quiet) Note(text);
  }
  void Note(const std::string& text) override {
    ClearLine();
    Print(FileNamed(text) + "\n");
    if (Live) ShowProgress();
  }
  void FileFinished(int, const std::string& source, FileOutcome outcome) override {
    // Done first and for every outcome: a status text that follows without a new count is then the
    // closing line.
    InFile = false;
    if (outcome == FileOutcome::Written) {
      ++Written;
      return;
    }
    AllWritten = false;
    if (outcome == FileOutcome::Interrupted) return;
    ClearLine();
    PrintError("pictrim-batch: not written: " + source + " (" + OutcomeName(outcome) + ")\n");
    if (Live) ShowProgress();
  }

 private:
  // A line about the current file, which it names: a pipe or a file shows no progress
  // line that would say which one it is.
  std::string FileNamed(const std::string& text) const { return InFile ? File + ": " + text : text; }

  void ShowProgress() {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Start);
    std::string line = Count + "  " + FileNameOf(File) + "  " + ElapsedText(0, static_cast<uint32_t>(elapsed.count()));
    const size_t shown = line.size();
    // Spaces cover what is left of a longer line before: after one of 40 characters, a line of 34
    // gets 6 spaces. LineLength then becomes 34, as the padding needs no covering later.
    if (line.size() < LineLength) line.append(LineLength - line.size(), ' ');
    // CR goes back to the start of the line and no line break follows, so whoever prints next has
    // to call ClearLine first.
    Print("\r" + line);
    LineLength = shown;
  }
  void ClearLine() {
    if (!Live || LineLength == 0) return;
    Print("\r" + std::string(LineLength, ' ') + "\r");
    LineLength = 0;
  }

  const bool Quiet;
  const bool Live;
  const ProcessState& State;
  const std::chrono::steady_clock::time_point Start;
  std::string Count, File;
  bool InFile = false;
  int Bar = 0;
  size_t LineLength = 0;
};

// ---- before the run ----------------------------------------------------------------

// Whether the inputs' subfolders hold pictures, for a hint when the inputs alone hold none.
bool SubfoldersHoldPictures(const std::vector<std::string>& inputs) {
  std::vector<BatchEntry> entries;
  std::vector<std::string> passedOver;
  std::string error;
  // The empty destination will do, as it only matters whether there are entries at all. A
  // subfolder that cannot be read counts as no pictures: the hint is left out and the refusal
  // stays the same.
  return ExpandInputs(inputs, true, std::string(), entries, passedOver, error) && !entries.empty();
}

// Returns false in every case, so that a check can print its reason and fail in one statement;
// main and NoTwoWriteOneOutput also call it for the message alone.
bool Refuse(const std::string& message) {
  PrintError("pictrim-batch: " + message + "\n");
  return false;
}

// The run's settings from the options; the destination folder must exist.
bool MakeState(const BatchOptions& options, ProcessState& state) {
  state.ZoomMode = options.Sizing == SizeKind::Zoom;
  state.Zoom = options.Zoom;
  state.Width = options.Width;
  state.Height = options.Height;
  // --fill keeps the proportions as --fit does, so both set SaveRatio, and Fill tells covering the
  // box from fitting inside it.
  state.SaveRatio = options.Fit || options.Fill;
  state.Fill = options.Fill;
  state.AnyOrientation = options.AnyOrientation;
  state.LongEdge = options.Sizing == SizeKind::LongEdge ? options.LongEdge : 0;
  state.ShrinkOnly = options.ShrinkOnly;
  state.SameAsOriginal = options.Same;
  state.SilenceMode = options.Silence;
  state.ApplyOrientation = !options.KeepOrientation;
  state.Format = options.Format;
  state.JpegQuality = options.Quality;
  state.JpegFullChroma = options.FullChroma;
  state.WebpLossless = options.Lossless;
  state.MaxBytes = options.MaxSize;
  state.StripMetadata = options.Strip;
  state.KeepDates = options.KeepDates;
  state.ConvertColours = !options.NoColour;
  state.KeepProfile = options.KeepProfile;
  state.NameEnding = options.Suffix;
  state.ReplaceSources = options.ReplaceSources;
  state.BackgroundGiven = options.BackgroundGiven;
  state.BackgroundRed = options.Background[0];
  state.BackgroundGreen = options.Background[1];
  state.BackgroundBlue = options.Background[2];
  state.Terminated = false;
  if (options.Same) return true;
  state.DestFolder = options.Dest;
  // ExpandInputs needs a destination that ends with a separator. "small" gets one here, and a path
  // that has one already keeps it.
  if (!platform::IsPathSeparator(state.DestFolder.back())) state.DestFolder += platform::PreferredSeparator();
  if (!platform::DirectoryExists(state.DestFolder))
    return Refuse("the destination folder \"" + options.Dest + "\" does not exist (pictrim-batch creates no folders)");
  return true;
}

// Outputs that two inputs would both write.
bool NoTwoWriteOneOutput(const std::vector<BatchEntry>& entries, const ProcessState& state) {
  // From each output's comparable path to the source that claimed it first. The pointers lead into
  // `entries`, which stays unchanged meanwhile.
  std::map<std::string, const std::string*> first;
  std::set<std::string> sources;
  // All sources are gathered before any output is looked at, since a shared output may be the
  // source of a later entry.
  for (const BatchEntry& e : entries) sources.insert(platform::ComparablePath(e.Source));
  bool alone = true;
  bool sharedIsSource = false;
  for (const BatchEntry& e : entries) {
    const std::string output = MakeOutputPath(e.Source, state, e.OutputFolder);
    // Compared as the file system reads them: "d/./a.bmp" and "d/a.bmp" are one file.
    const std::string comparable = platform::ComparablePath(output);
    // emplace leaves a key that is there alone, so a third input with the same output is reported
    // against the first one too.
    auto found = first.emplace(comparable, &e.Source);
    if (found.second) continue;
    alone = false;
    // Example: --same --format jpeg with d/a.jpg and d/a.png gives d/a.jpg twice, and that is
    // itself a source, so --silence alone would not help. The loop goes on after a clash, to name
    // every one in a single run.
    sharedIsSource = sharedIsSource || sources.count(comparable) > 0;
    Refuse(*found.first->second + " and " + e.Source + " would both be written to " + output);
  }
  if (alone) return true;
  // In silence such an output replaces no source, unless that is allowed.
  ProcessState silent;
  // Stands for the run with --silence added, which `state` lacks, to find out whether that advice
  // would be enough. Format and ReplaceSources are the run's own.
  silent.SilenceMode = true;
  silent.Format = state.Format;
  silent.ReplaceSources = state.ReplaceSources;
  if (sharedIsSource && KeepsSources(silent))
    Refuse("nothing was written; rename one of each pair, or give --silence --replace-sources to let the later one "
           "win (with --silence alone, no output replaces a source picture)");
  else
    Refuse("nothing was written; rename one of each pair, or give --silence to let the later one win");
  return false;
}

// The subfolders of the destination that the outputs of a recursive run go to, one level
// at a time.
bool MakeOutputFolders(const std::vector<BatchEntry>& entries, const ProcessState& state) {
  std::set<std::string> made;
  for (const BatchEntry& e : entries) {
    // Many pictures share a folder; insert tells whether it is new, so each is made once. An empty
    // name means no subfolder, as with --same, and needs nothing.
    if (e.OutputFolder.empty() || !made.insert(e.OutputFolder).second) continue;
    std::string failed;
    // `failed` gets the level that could not be made, for the message. Folders made for earlier
    // entries stay.
    if (!MakeFolderLevels(state.DestFolder, e.OutputFolder, &failed))
      return Refuse("cannot create the folder \"" + failed + "\"");
  }
  return true;
}

// What the run would do with each file, from the file's header alone; nothing is written.
void DryRun(const std::vector<BatchEntry>& entries, const ProcessState& state) {
  RunSources sources;
  if (KeepsSources(state))
    for (const BatchEntry& e : entries) sources.Add(e.Source);
  for (const BatchEntry& e : entries) {
    const std::string output = MakeOutputPath(e.Source, state, e.OutputFolder);
    std::string plan = e.Source + " -> " + output + ": ";
    // Only a regular file has its header read: opening a named pipe, for one, could wait for ever
    // for a writer. Anything else goes on as a declaration that was not found.
    const DeclaredConversion declared =
        platform::IsRegularFile(e.Source) ? ReadDeclaredConversion(e.Source, state) : DeclaredConversion{};
    if (!declared.Declared) {
      Print(plan + "cannot be read\n");
      continue;
    }
    plan += std::to_string(declared.Width) + "x" + std::to_string(declared.Height) + " to ";
    if (!declared.SizesKnown) {
      Print(plan + "a size beyond 32 bits, too large\n");
      continue;
    }
    // The first check that applies gives the verdict: size before existing file, then source,
    // read-only and replace. An output that is both a protected source and read-only is thus
    // reported as a source.
    plan += std::to_string(declared.TargetWidth) + "x" + std::to_string(declared.TargetHeight) + ", ";
    if (!declared.Fits)
      plan += "too large";
    else if (declared.TargetWidth == 0 || declared.TargetHeight == 0)
      plan += "nothing to write (a side of 0)";
    else if (!FormatTakesSize(state.Format, declared.TargetWidth, declared.TargetHeight))
      plan += "too large for WebP";
    else if (!platform::FileExists(output))
      plan += "new";
    else if (KeepsSources(state) && sources.Holds(output))
      plan += "would not be written: it would replace a source picture";
    else if (platform::IsReadOnly(output))
      plan += "the old file is read-only and would stay";
    else if (state.SilenceMode)
      plan += "would replace the old file";
    else
      plan += "would ask to overwrite the old file";
    Print(plan + "\n");
  }
  Print("Dry run: " + std::to_string(entries.size()) + (entries.size() == 1 ? " file" : " files") +
        ", nothing written.\n");
}

}  // namespace

int main(int argc, char** argv) {
  platform::ExitWithCodeOnCrash();
  BatchOptions options;
  std::string error;
  if (!ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
    PrintError("pictrim-batch: " + error + "\n(pictrim-batch --help shows the usage)\n");
    return ExitBadUsage;
  }
  if (options.Help) {
    Print(UsageText);
    return ExitWritten;
  }
  if (options.Version) {
    Print(std::string("pictrim-batch ") + PICTRIM_VERSION + "\n");
    return ExitWritten;
  }
  // Windows takes "/" as a separator too; the program's paths use "\\" alone.
  for (std::string& input : options.Inputs) input = platform::WithNativeSeparators(input);
  options.Dest = platform::WithNativeSeparators(options.Dest);
  ProcessState state;
  if (!MakeState(options, state)) return ExitBadUsage;
  std::vector<BatchEntry> entries;
  std::vector<std::string> passedOver;
  // Runs after MakeState, which has added the separator to DestFolder. With --same the empty text
  // is passed, so no entry gets an output folder.
  if (!ExpandInputs(options.Inputs, options.Recursive, options.Same ? std::string() : state.DestFolder, entries,
                    passedOver, error)) {
    Refuse(error);
    return ExitBadUsage;
  }
  for (const std::string& folder : passedOver)
    PrintError("pictrim-batch: passed over " + folder + ": it leads to a folder already taken\n");
  if (entries.empty()) {
    // The subfolders are searched for the hint only without -r; with it ExpandInputs has already
    // been through them.
    Refuse(std::string("the inputs hold no pictures") +
           (!options.Recursive && SubfoldersHoldPictures(options.Inputs) ? " (its subfolders hold pictures: add -r)" : ""));
    return ExitBadUsage;
  }
  // With --silence a shared output is allowed and the later input wins. The check stands before
  // the dry run, so that a dry run refuses what the real run would.
  if (!options.Silence && !NoTwoWriteOneOutput(entries, state)) return ExitBadUsage;
  state.FileCount = static_cast<int32_t>(entries.size());
  // Leaves before MakeOutputFolders and CatchInterrupts: a dry run creates no folders, and Ctrl+C
  // ends it the default way.
  if (options.DryRun) {
    DryRun(entries, state);
    return ExitWritten;
  }
  if (!MakeOutputFolders(entries, state)) return ExitBadUsage;

  // Until here an interrupt ends the process the default way; from here on it sets flags, which
  // gives ConvertFiles the time to leave the current file in order.
  CatchInterrupts(state);
  BatchFiles files(entries);
  ConsoleView view(options.Quiet, state);
  ConvertFiles(view, files, state);
  // Has to follow ConvertFiles directly: a closing console on Windows waits for this, and once it
  // is set the process may end before the lines below run.
  RunIsOver();
  // Asked before AllWritten, which can still be true when the interrupt came between two files.
  if (state.Interrupted.load()) {
    Print("Interrupted: " + CountedFiles(view.Written, state.FileCount, "converted.") + "\n");
    return ExitInterrupted;
  }
  return view.AllWritten ? ExitWritten : ExitNotAllWritten;
}
