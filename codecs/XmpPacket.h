#pragma once
// The source's XMP packet made right for the picture the program writes: the pixels are
// upright and of another size now.
#include <cstddef>
#include <cstdint>
#include <vector>

// Sets what the packet states of the picture to the written one's: exif:PixelXDimension,
// exif:PixelYDimension, tiff:ImageWidth and tiff:ImageLength to `width` and `height`,
// tiff:Orientation to 1, each in attribute or element form; a property element that holds
// more than text is taken out. Only the properties of the descriptions right under
// rdf:RDF are the picture's (deeper ones describe other things, such as the document it
// was made from). Every other byte stays; a change of length is taken from, or given to,
// the padding before the packet's end marker where there is one. A packet that would
// change its length and be longer than `limit` has those properties taken out instead.
// False when the packet is no well-formed XML that this reader can follow (markup left
// open, tags that do not pair, a document type, a NUL byte) or still longer than `limit`
// with a length of its own: it is then to be left out.
bool XmpForWrittenPicture(std::vector<uint8_t>& packet, uint32_t width, uint32_t height, size_t limit);
