#pragma once
// The worker's per-file pipeline and its pure helpers.
#include <cstdint>
#include <string>

#include "convert/ProcessState.h"
#include "convert/ProgressView.h"

// The text from the last "." to the end, dot included; empty without a ".".
std::string FileExtension(const std::string& text);
// The text after the last path separator or colon; the whole text without one.
std::string FileNameOf(const std::string& path);
std::string MakeOutputPath(const std::string& path, const ProcessState& state);
void ComputeTargetSize(int32_t sourceWidth, int32_t sourceHeight, const ProcessState& state,
                       int32_t& newWidth, int32_t& newHeight);
// True when the first four characters of the extension are ".png", any letter case.
bool UsesPngDecoder(const std::string& path);

// Converts list entries 0 .. FileCount - 1; returns 0.
int ConvertFiles(ProgressView& view, FileSource& files, ProcessState& state);
