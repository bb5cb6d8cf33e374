#include "cli/CommandLine.h"

#include <algorithm>

#include "convert/NameEnding.h"
#include "convert/SizeLimit.h"
#include "convert/StrictNumbers.h"

namespace {

const char* const ZoomForms =
    "a number with a point greater than 0 (0.5, 1.25, 2e-1) or a percentage (50%)";
const char* const SizeForms = "WIDTHxHEIGHT in whole pixels greater than 0, for example 800x600";
const char* const CountForms = "a whole number of pixels greater than 0, for example 1024";
const char* const ByteSizeForms =
    "a whole or decimal number of bytes, with K or KB for thousands and M or MB for millions, for example 500K, 0.5M, "
    "2MB or 300000";

const char* FormatName(OutputFormat format) {
  switch (format) {
    case OutputFormat::Jpeg: return "JPEG";
    case OutputFormat::Png: return "PNG";
    case OutputFormat::Webp: return "WebP";
    case OutputFormat::Bmp: break;
  }
  return "BMP";
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool ParseColour(const std::string& text, uint8_t rgb[3]) {
  if (text.size() != 6) return false;
  uint8_t value[3];
  for (int k = 0; k < 3; ++k) {
    const int high = HexDigit(text[2 * k]), low = HexDigit(text[2 * k + 1]);
    if (high < 0 || low < 0) return false;
    value[k] = static_cast<uint8_t>(high * 16 + low);
  }
  std::copy(value, value + 3, rgb);
  return true;
}

bool ParseCommandLine(const std::vector<std::string>& args, BatchOptions& options, std::string& error) {
  options = BatchOptions{};
  bool optionsEnded = false;
  auto sizing = [&](SizeKind s, const std::string& arg) {
    if (options.Sizing != SizeKind::None) {
      error = "give one size: --zoom, --size or --long-edge (" + arg + " came after another)";
      return false;
    }
    options.Sizing = s;
    return true;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      options.Inputs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      options.Help = true;
      return true;
    }
    if (arg == "--version") {
      options.Version = true;
      return true;
    }
    const bool takesValue = arg == "--zoom" || arg == "--size" || arg == "--long-edge" || arg == "--dest" ||
                            arg == "--format" || arg == "--quality" || arg == "--chroma" || arg == "--suffix" ||
                            arg == "--background" || arg == "--max-size";
    if (takesValue && i + 1 >= args.size()) {
      error = arg + " needs a value";
      return false;
    }
    if (arg == "--zoom") {
      const std::string& value = args[++i];
      if (!sizing(SizeKind::Zoom, arg)) return false;
      if (!ParseZoom(value, options.Zoom)) {
        error = "--zoom " + Quoted(value) + " is not a zoom factor; give " + ZoomForms;
        return false;
      }
    } else if (arg == "--size") {
      const std::string& value = args[++i];
      if (!sizing(SizeKind::Size, arg)) return false;
      if (!ParseSize(value, options.Width, options.Height)) {
        error = "--size " + Quoted(value) + " is not a size; give " + SizeForms;
        return false;
      }
    } else if (arg == "--long-edge") {
      const std::string& value = args[++i];
      if (!sizing(SizeKind::LongEdge, arg)) return false;
      if (!ParseCount(value, options.LongEdge)) {
        error = "--long-edge " + Quoted(value) + " is not a length; give " + CountForms;
        return false;
      }
    } else if (arg == "--dest") {
      options.DestGiven = true;
      options.Dest = args[++i];
    } else if (arg == "--format") {
      const std::string& value = args[++i];
      options.FormatGiven = true;
      if (value == "bmp") {
        options.Format = OutputFormat::Bmp;
      } else if (value == "jpeg") {
        options.Format = OutputFormat::Jpeg;
      } else if (value == "png") {
        options.Format = OutputFormat::Png;
      } else if (value == "webp") {
        options.Format = OutputFormat::Webp;
      } else {
        error = "--format " + Quoted(value) + " is not a format; give bmp, jpeg, png or webp";
        return false;
      }
    } else if (arg == "--quality") {
      const std::string& value = args[++i];
      int32_t quality = 0;
      if (!ParseCount(value, quality) || quality > 100) {
        error = "--quality " + Quoted(value) + " is not a quality; give a whole number from 1 to 100";
        return false;
      }
      options.Quality = quality;
      options.QualityGiven = true;
    } else if (arg == "--chroma") {
      const std::string& value = args[++i];
      if (value != "420" && value != "444") {
        error = "--chroma " + Quoted(value) + " is not a sampling; give 420 or 444";
        return false;
      }
      options.FullChroma = value == "444";
      options.ChromaGiven = true;
    } else if (arg == "--suffix") {
      const std::string& value = args[++i];
      if (!NameEndingValid(value)) {
        error = "--suffix " + Quoted(value) + " is not a name ending; give at most " +
                std::to_string(NameEndingLimit) + " characters without \\ / : * ? \" < > | or control characters";
        return false;
      }
      options.Suffix = value;
    } else if (arg == "--background") {
      const std::string& value = args[++i];
      if (!ParseColour(value, options.Background)) {
        error = "--background " + Quoted(value) +
                " is not a colour; give RRGGBB, six hexadecimal digits, for example ffffff for white";
        return false;
      }
      options.BackgroundGiven = true;
    } else if (arg == "--max-size") {
      const std::string& value = args[++i];
      if (!ParseByteSize(value, options.MaxSize)) {
        error = "--max-size " + Quoted(value) + " is not a file size; give " + ByteSizeForms;
        return false;
      }
      if (options.MaxSize < SmallestSizeLimit) {
        error = "--max-size " + Quoted(value) + " is less than the smallest picture takes (1 x 1 pixel without " +
                "metadata); give at least " + std::to_string(SmallestSizeLimit) + " bytes";
        return false;
      }
    } else if (arg == "--lossless") {
      options.Lossless = true;
    } else if (arg == "--replace-sources") {
      options.ReplaceSources = true;
    } else if (arg == "--strip") {
      options.Strip = true;
    } else if (arg == "--keep-dates") {
      options.KeepDates = true;
    } else if (arg == "--no-colour") {
      options.NoColour = true;
    } else if (arg == "--keep-profile") {
      options.KeepProfile = true;
    } else if (arg == "--fit") {
      options.Fit = true;
    } else if (arg == "--fill") {
      options.Fill = true;
    } else if (arg == "--any-orientation") {
      options.AnyOrientation = true;
    } else if (arg == "--shrink-only") {
      options.ShrinkOnly = true;
    } else if (arg == "--same") {
      options.Same = true;
    } else if (arg == "--silence") {
      options.Silence = true;
    } else if (arg == "--no-orient") {
      options.KeepOrientation = true;
    } else if (arg == "-r" || arg == "--recursive") {
      options.Recursive = true;
    } else if (arg == "--dry-run") {
      options.DryRun = true;
    } else if (arg == "--quiet") {
      options.Quiet = true;
    } else {
      error = "unknown option " + arg;
      return false;
    }
  }
  if (options.Sizing == SizeKind::None) {
    error = "give a size: --zoom, --size or --long-edge";
    return false;
  }
  if (options.Fit && options.Sizing != SizeKind::Size) {
    error = "--fit goes with --size";
    return false;
  }
  if (options.Fill && options.Sizing != SizeKind::Size) {
    error = "--fill goes with --size";
    return false;
  }
  if (options.Fit && options.Fill) {
    error = "--fit and --fill exclude each other (--fit keeps the whole picture inside the box, --fill covers the "
            "box and cuts off the rest)";
    return false;
  }
  if (options.AnyOrientation && options.Sizing != SizeKind::Size) {
    error = "--any-orientation goes with --size (a zoom and a long edge have no box to turn)";
    return false;
  }
  if (options.QualityGiven && options.Format != OutputFormat::Jpeg && options.Format != OutputFormat::Webp) {
    error = "--quality goes with --format jpeg or webp";
    return false;
  }
  if (options.ChromaGiven && options.Format != OutputFormat::Jpeg) {
    error = "--chroma goes with --format jpeg";
    return false;
  }
  if (options.Lossless && options.Format != OutputFormat::Webp) {
    error = "--lossless goes with --format webp";
    return false;
  }
  if (options.Lossless && options.QualityGiven) {
    error = "--quality and --lossless exclude each other (a lossless file keeps every pixel)";
    return false;
  }
  if (options.MaxSize > 0 && options.Format != OutputFormat::Jpeg && options.Format != OutputFormat::Webp) {
    error = std::string("--max-size goes with --format jpeg or webp (a ") + FormatName(options.Format) +
            " file has no quality to lower)";
    return false;
  }
  if (options.MaxSize > 0 && options.Lossless) {
    error = "--max-size and --lossless exclude each other (a lossless file has no quality to lower)";
    return false;
  }
  if (options.BackgroundGiven && (options.Format == OutputFormat::Png || options.Format == OutputFormat::Webp)) {
    error = "--background goes with --format jpeg or bmp (PNG and WebP outputs keep the transparency)";
    return false;
  }
  if (options.KeepProfile && options.Format == OutputFormat::Bmp) {
    error = "--keep-profile goes with --format jpeg, png or webp (a BMP file holds no profile)";
    return false;
  }
  if (options.KeepProfile && options.Strip) {
    error = "--keep-profile and --strip exclude each other";
    return false;
  }
  if (options.Strip && options.Format == OutputFormat::Bmp) {
    error = "--strip goes with --format jpeg, png or webp (a BMP file holds no metadata)";
    return false;
  }
  if (options.ReplaceSources && !options.Silence) {
    error = "--replace-sources goes with --silence (without it each file to be replaced is asked about)";
    return false;
  }
  if (options.DestGiven == options.Same) {
    error = "give --dest DIR or --same";
    return false;
  }
  if (options.DestGiven && options.Dest.empty()) {
    error = "--dest needs a folder";
    return false;
  }
  if (options.Inputs.empty()) {
    error = "no files given";
    return false;
  }
  return true;
}
