#pragma once
// Which files the program offers as pictures, and in which order a folder gives them:
// the names the open dialog's first filter shows (*.jpg;*.jpeg;*.bmp;*.gif;*.png;*.heic;
// *.heif;*.hif;*.avif;*.webp;*.tif;*.tiff), in any letter case. Folders given to the console
// runner and dropped on the main window add these.
#include <string>
#include <vector>

#include "platform/Files.h"

bool IsPictureFileName(const std::string& name);

// Names in the order a user expects: by letters regardless of case, then by bytes.
bool NameBefore(const std::string& a, const std::string& b);

// The folder's entries (files and subfolders) sorted by NameBefore; false when the
// folder cannot be read.
bool SortedFolderEntries(const std::string& folder, std::vector<platform::FolderEntry>& entries);

// `name` inside `folder`, with one separator between them.
std::string JoinedPath(const std::string& folder, const std::string& name);
