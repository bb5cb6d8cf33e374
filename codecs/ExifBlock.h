#pragma once
// The source's Exif block made right for the picture the program writes: the pixels are
// upright and of another size now.
#include <cstdint>
#include <vector>

// Whether the first IFD may state the picture's size (ImageWidth, ImageLength): Exif
// leaves them out of a JPEG file, whose frame holds the size.
enum class FirstIfdSizes { Set, TakenOut };

// Sets the orientation tag to 1, the sizes the block states (ImageWidth and ImageLength of
// the first IFD, unless `first` takes them out, PixelXDimension and PixelYDimension of the
// Exif IFD) to `width` and `height`, an entry of a form that cannot hold them taken out,
// and takes the thumbnail
// out (the second IFD and the image it points to): it would show the old size and turn.
// The block is cut where the thumbnail began when nothing else lies after it, otherwise
// its bytes are cleared. False when `tiff` is no TIFF structure that can be changed
// safely (its first IFD cut, offsets outside the block, an Exif IFD over the first): it
// is then to be left out.
bool ExifForWrittenPicture(std::vector<uint8_t>& tiff, uint32_t width, uint32_t height,
                           FirstIfdSizes first = FirstIfdSizes::Set);
