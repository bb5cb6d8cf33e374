#pragma once
// What a JPEG, PNG or WebP file says about its picture beside the pixels, carried over to
// the JPEG and PNG files the program writes: the Exif block, the colour profile, and for JPEG
// the XMP packet and comments. Every block comes from a file and is checked before use.
#include <cstddef>
#include <cstdint>
#include <vector>

struct PictureMetadata {
  std::vector<uint8_t> Exif;        // the TIFF block, without JPEG's "Exif\0\0"
  std::vector<uint8_t> IccProfile;  // the whole profile
  std::vector<uint8_t> Xmp;         // the packet of a JPEG's XMP segment, a WebP's chunk, a TIFF's tag
  std::vector<std::vector<uint8_t>> Comments;  // a JPEG's comment segments, in order
  // The file holds a profile that cannot be had whole: chunks missing, doubled or out of
  // range, a damaged chunk, more than MaxIccProfileBytes.
  bool IccProfileBroken = false;

  bool Empty() const { return Exif.empty() && IccProfile.empty() && Xmp.empty() && Comments.empty(); }
};

// Profiles beyond this size are left out: no display or camera profile comes near it.
constexpr size_t MaxIccProfileBytes = size_t(4) << 20;

// One chunk of a profile stored in a JPEG's APP2 segments: its sequence number (from 1),
// the number of chunks, and its bytes.
struct IccChunk {
  int Sequence = 0;
  int Count = 0;
  std::vector<uint8_t> Bytes;
};

// The profile the chunks make, in their sequence numbers; empty when a number is missing,
// doubled or out of range, the counts disagree, or the whole is too large.
std::vector<uint8_t> AssembleIccProfile(const std::vector<IccChunk>& chunks);

// The profile of a PNG iCCP chunk's data (name, method 0, zlib stream); empty when the
// chunk is broken or the profile too large.
std::vector<uint8_t> IccProfileOfPngChunk(const uint8_t* data, size_t size);
