#pragma once
// Which files the program offers as pictures: the names the open dialog's first filter
// shows (*.jpg;*.jpeg;*.bmp;*.gif;*.png), in any letter case. Folders given to the console
// runner and dropped on the main window add these.
#include <string>

bool IsPictureFileName(const std::string& name);
