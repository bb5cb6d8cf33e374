#pragma once
// The resize of a picture decoded whole to the target size, with the colours made sRGB,
// and the encoding of the outputs that the read-ahead makes ahead.
#include <cstdint>
#include <string>

#include "codecs/WebpEncoder.h"
#include "convert/FileConversion.h"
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
// longer than the load and the resize together, and those made to fit a size limit, each
// encoded several times; so files are encoded side by side.
bool EncodesAhead(const ProcessState& state);

// The most memory that encoding the converted file's output ahead holds at once, the
// output picture included (for a size limit also its smaller tries, each converted from
// the source); 0 when there is no output picture to encode.
uint64_t EncodeAheadBytes(const ConvertedFile& converted, const ProcessState& state);

// EncodeAheadBytes as far as the file's header tells it (an opacity or metadata found in
// the conversion may add to it); 0 when the outputs are not made ahead. The read-ahead
// counts a file at least at this from its start, so that one converted ahead finds room
// to be encoded ahead, rather than many conversions taking the room that encodings need.
uint64_t DeclaredEncodeAheadBytes(const DeclaredConversion& declared, const ProcessState& state);

// Encodes the converted file's output picture (EncodeAheadBytes is not 0): converted.Encoded
// then holds the file's bytes or why there are none, and converted.Output is gone. A size
// limit's smaller tries convert `path` again with `work`.
void EncodeAhead(ConvertedFile& converted, const std::string& path, const ProcessState& state, const FileWork& work,
                 const WebpStop& stop);
