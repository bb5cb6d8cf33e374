#pragma once
// The part of a file's conversion after its load that shows nothing and asks nothing: the
// resize to the target size with the colours made sRGB and, for the outputs that are
// encoded ahead, the output file's bytes. The pipeline does it for the file it converts;
// the read-ahead makes the next files' outputs ahead with it.
#include <cstdint>

#include "codecs/WebpEncoder.h"
#include "convert/ConversionSize.h"
#include "convert/ProcessState.h"
#include "convert/SourcePicture.h"
#include "image/Resampler.h"

// The loaded picture resized to the target size (with Fill, the window of its cover: only
// the window is worked out), its colours converted to sRGB on the smaller of the source
// and the cover, flattened onto the background when it has transparency that the output
// cannot keep; null when the memory for it could not be had. The loaded picture is used
// up. `threads` as ResampleOptions::Threads.
BitmapPtr ResizeForOutput(SourcePicture& loaded, const TargetSize& size, const ProcessState& state,
                          const SafePoint& safePoint, int threads);

// The resampler's cover and window for the target size (Fill's; the output itself for the
// other sizes).
void SetCover(const TargetSize& size, ResampleOptions& options);

// Whether the read-ahead makes the outputs themselves ahead: WebP's, whose encoding takes
// longer than the load and the resize together, so files are encoded side by side.
inline bool EncodesAhead(const ProcessState& state) { return state.Format == OutputFormat::Webp; }

// The most memory that making the loaded picture's output ahead holds at once, the
// picture included; 0 when its output is not made ahead because the conversion's rules
// refuse its size (the pipeline then refuses it as it would any picture).
uint64_t EncodeAheadBytes(const SourcePicture& loaded, const ProcessState& state);

// Makes the loaded picture's output (EncodeAheadBytes is not 0): loaded.Encoded then holds
// the file's bytes or why there are none, and loaded.Picture is gone.
void EncodeAhead(SourcePicture& loaded, const ProcessState& state, const SafePoint& safePoint,
                 const WebpStop& stop);
