#pragma once
// A sink for the row decoders' memory tests: takes rows and holds none of them, its one
// row's buffers made before the heap is counted.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/RowSink.h"

class RowCounter final : public RowSink {
 public:
  explicit RowCounter(size_t width) : Colours(width * 3), Opacities(width) {}
  int Rows = 0;
  bool Begin(const RowForm& form) override { return size_t(form.Width) <= Opacities.size(); }
  uint8_t* ColourRow() override { return Colours.data(); }
  uint8_t* OpacityRow() override { return Opacities.data(); }
  bool Commit() override { return ++Rows > 0; }
  bool KeepGoing() override { return true; }

 private:
  std::vector<uint8_t> Colours, Opacities;
};
