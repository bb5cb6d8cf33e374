#pragma once
// Settings of one conversion run, filled by Start and read by the worker.
#include <atomic>
#include <cstdint>
#include <string>

struct ProcessState {
  double Zoom = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t FileCount = 0;
  std::string DestFolder;  // always ends with the path separator
  bool ZoomMode = false;
  bool SameAsOriginal = false;
  bool SilenceMode = false;
  bool SaveRatio = false;
  // Set by Cancel while the worker runs; relaxed ordering is enough.
  std::atomic<bool> Terminated{false};
  // Pictures are turned as their Exif orientation says before anything else; the
  // console runner can keep the stored order (--no-orient).
  bool ApplyOrientation = true;
};
