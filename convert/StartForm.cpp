/*
 * Turns the input of the main window into a checked ProcessState, or refuses to start.
 * PrepareStart runs ReadSizeChoice first, then reads format, quality and size limit, then the
 * options and the destination folder, and asks about silence mode last. The first refused input
 * returns false at once, so fields read later keep their old values, and the state is fit for a
 * conversion only after PrepareStart returns true.
 */
#include "convert/StartForm.h"

#include <cmath>

#include "convert/NumberText.h"
#include "convert/SizeLimit.h"
#include "convert/StrictNumbers.h"
#include "platform/Files.h"

namespace {

const char* const BadMaxSizeText = "The size limit must be a number of KB, such as 500 or 2.5, or empty for none.";
const char* const SmallMaxSizeText = "The size limit must be at least 0.3 KB, what the smallest picture takes.";
// The text's 0.3 KB is 300 bytes at 1000 bytes to a KB; changing the limit without the text stops
// the build.
static_assert(SmallestSizeLimit == 300, "the message states the smallest limit");

const char* const SilenceQuestion =
    "You select \"silence mode\".\rIf will be files with coincide names, they will be rewriten "
    "automaticaly.\rDo you want to continue?";

const char* const LongEdgeRefusal = "The long edge must be a whole number of pixels greater than 0, for example 1600.";

void Tell(StartForm& form, const char* text) {
  form.Ask(text, MessageIcon::Information, MessageButtons::Ok);
}

}  // namespace

bool ReadSizeChoice(StartForm& form, ProcessState& state) {
  const SizeMode mode = form.ModeChoice();
  state.ZoomMode = mode == SizeMode::Zoom;
  // Cleared before the mode is looked at, so a long edge from an earlier call does not survive a
  // change of mode.
  state.LongEdge = 0;
  if (mode == SizeMode::LongEdge) {
    int32_t edge = 0;
    if (!ParseCount(form.LongEdgeText(), edge)) {
      Tell(form, LongEdgeRefusal);
      return false;
    }
    state.LongEdge = edge;
  } else if (state.ZoomMode) {
    state.Zoom = ZoomTextToFloat(form.ZoomText());
    // Negated so that a NaN, for which any > is false, is refused along with 0 and negative
    // factors.
    if (!(state.Zoom > 0)) {
      Tell(form, "Zoom must be greate then zero.");
      return false;
    }
    // An exponent beyond the range of a double (1e400) gives no usable factor.
    if (!std::isfinite(state.Zoom)) {
      Tell(form, "Zoom is too large.");
      return false;
    }
  } else {
    state.Width = TextToInt(form.WidthText());
    if (state.Width <= 0) {
      Tell(form, "Width must be greate then zero.");
      return false;
    }
    state.Height = TextToInt(form.HeightText());
    if (state.Height <= 0) {
      Tell(form, "Height must be greate then zero.");
      return false;
    }
  }
  return true;
}

bool PrepareStart(StartForm& form, ProcessState& state) {
  if (!ReadSizeChoice(form, state)) return false;

  state.Format = form.FormatChoice();
  if (state.Format == OutputFormat::Jpeg || state.Format == OutputFormat::Webp) {
    state.JpegQuality = TextToInt(form.QualityText());
    if (state.JpegQuality < 1 || state.JpegQuality > 100) {
      Tell(form, state.Format == OutputFormat::Jpeg ? "The JPEG quality must be a whole number from 1 to 100."
                                                    : "The WebP quality must be a whole number from 1 to 100.");
      return false;
    }
  }
  // The limit goes with the quality: BMP and PNG outputs have none to lower.
  state.MaxBytes = 0;
  if (state.Format == OutputFormat::Jpeg || state.Format == OutputFormat::Webp) {
    const std::string maxSize = form.MaxSizeText();
    // Blanks alone mean no limit and leave MaxBytes at 0; ParseKilobytes would refuse them for
    // want of a digit.
    const bool limited = maxSize.find_first_not_of(' ') != std::string::npos;
    if (limited && !ParseKilobytes(maxSize, state.MaxBytes)) {
      Tell(form, BadMaxSizeText);
      return false;
    }
    // "0.2" gives 200 bytes and is refused, "0,3" gives 300 and passes. A typed "0" stops here
    // too, so it can't pass for the 0 that stands for no limit.
    if (limited && state.MaxBytes < SmallestSizeLimit) {
      Tell(form, SmallMaxSizeText);
      return false;
    }
  }
  state.KeepDates = form.KeepDatesChecked();
  state.StripMetadata = !form.KeepMetadataChecked();

  state.Terminated = false;
  state.FileCount = form.FileCount();
  state.SameAsOriginal = form.SameAsOriginalChecked();
  state.SaveRatio = form.SaveRatioChecked();
  state.Fill = form.FillChecked();
  state.AnyOrientation = form.AnyOrientationChecked();
  state.SilenceMode = form.SilenceModeChecked();

  // The text as entered is kept for the empty check below: DestFolder gets a separator added and
  // no longer shows that nothing was typed.
  const std::string destination = form.DestFolderText();
  state.DestFolder = destination;
  if (destination.empty() || !platform::IsPathSeparator(destination.back()))
    state.DestFolder += platform::PreferredSeparator();

  if (!state.SameAsOriginal) {
    // An empty text would put the files into the root of the current drive.
    if (destination.empty()) {
      Tell(form, "Please enter a destination folder.");
      return false;
    }
    if (!platform::DirectoryExists(state.DestFolder)) {
      if (form.Ask("Create output folder?", MessageIcon::Question, MessageButtons::YesNo) !=
          MessageAnswer::Yes)
        return false;
      if (!platform::CreateFolder(state.DestFolder)) {
        Tell(form, "Can not create folder!");
        return false;
      }
    }
  }

  // Asked after the folder step, so a folder just created stays when the answer is No.
  if (state.SilenceMode &&
      form.Ask(SilenceQuestion, MessageIcon::Information, MessageButtons::YesNo) == MessageAnswer::No)
    return false;
  return true;
}
