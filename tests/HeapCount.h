#pragma once
// Counts every heap block of a test program, those of the libraries too: a program that
// links tests/HeapCount.cpp has malloc and its kin replaced, so it is a program of its
// own, for the host without sanitizers (which replace them themselves).

// The most bytes held at once from its making on, beyond what was held then.
class HeapPeak {
 public:
  HeapPeak();
  long long Bytes() const;

 private:
  long long Before;
};
