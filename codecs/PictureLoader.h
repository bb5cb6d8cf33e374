#pragma once
// Loads JPEG, GIF and BMP files: the system's picture service on Windows, library
// readers on the host.
#include <string>

#include "image/Bitmap.h"

// A new Bitmap of the file's picture, or nullptr when it cannot be read. Shows nothing.
BitmapPtr LoadPicture(const std::string& fileName);
