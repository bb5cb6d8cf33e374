#pragma once
// Numbers read strictly, as the console runner reads its options and the main window its
// newer fields: a text that is not exactly one of the accepted forms is no number.
#include <cstdint>
#include <string>

// A zoom factor: a decimal number with a point (0.5, 1.25, 2e-1, 3) or a percentage (50%,
// 12.5%), greater than 0 and finite. The decimal form gives the value the main window's
// zoom field gives for the same text.
bool ParseZoom(const std::string& text, double& zoom);
// A whole number greater than 0 that fits 32 bits.
bool ParseCount(const std::string& text, int32_t& value);
// WIDTHxHEIGHT, both ParseCount numbers (x or X between them).
bool ParseSize(const std::string& text, int32_t& width, int32_t& height);
// The shortest decimal text that ParseZoom reads as `zoom` (greater than 0 and finite).
std::string ZoomText(double zoom);

// A file size in bytes: a whole or decimal number (digits and at most one point, with a
// digit somewhere) and an optional unit in any case: none for bytes, K or KB for 1000
// bytes, M or MB for 1000000 ("500K", "0.5M", "2MB", "300000"); a fraction of a byte is
// dropped. False for any other text (blanks, signs, exponents, other units) and for a
// size beyond 64 bits.
bool ParseByteSize(const std::string& text, uint64_t& bytes);
// The main window's "At most [N] KB": a whole or decimal number of KB (1000 bytes), with a
// point or a comma before the fraction, blanks around it taken; in bytes, a fraction of a
// byte dropped. False for any other text.
bool ParseKilobytes(const std::string& text, uint64_t& bytes);
