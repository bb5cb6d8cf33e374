#pragma once
// The worker's per-file pipeline and its pure helpers.
#include <cstdint>
#include <string>

#include "convert/ConversionSize.h"
#include "convert/ProcessState.h"
#include "convert/ProgressView.h"
#include "convert/SourcePicture.h"

// The text from the last "." to the end, dot included; empty without a ".".
std::string FileExtension(const std::string& text);
// The text after the last path separator or colon; the whole text without one.
std::string FileNameOf(const std::string& path);
// The text up to and including the last path separator or colon; empty without one.
std::string FolderOf(const std::string& path);
std::string MakeOutputPath(const std::string& path, const ProcessState& state);
// The same with a folder of the file's own (when not empty) in place of DestFolder.
std::string MakeOutputPath(const std::string& path, const ProcessState& state, const std::string& folder);
// The name under which an output is written until it is complete: the output's own
// with its last character replaced by "~", so it is as long as the output's and found
// again after a run that was stopped.
std::string TemporaryPathFor(const std::string& outputPath);
// Where that name is taken by something that cannot be removed safely, the next ones:
// the output's name with its last two characters replaced by "~1" to "~9" (attempt 1 to
// 9), as long as the output's too.
std::string TemporaryPathFor(const std::string& outputPath, int attempt);
constexpr int TemporaryNames = 10;

// The final status text of a run that was not cancelled.
std::string FinishedText(int notConverted, int fileCount);

// Converts list entries 0 .. FileCount - 1; returns 0. The next files are decoded ahead
// on `readAheadThreads` helper threads (ReadAheadThreads() by default; 0 for none) within
// `readAheadBudget` bytes (ReadAheadBudgetBytes by default).
int ConvertFiles(ProgressView& view, FileSource& files, ProcessState& state);
int ConvertFiles(ProgressView& view, FileSource& files, ProcessState& state, int readAheadThreads);
int ConvertFiles(ProgressView& view, FileSource& files, ProcessState& state, int readAheadThreads,
                 uint64_t readAheadBudget);
