#pragma once
// Number conversions of the Start button's input and the elapsed-time text. Those of
// the design never fail: malformed text gives whatever number the scan makes of it. A file
// size limit is read strictly instead, since a text read loosely ("2MB" as 2) would make
// files far smaller than meant.
#include <cstdint>
#include <string>

// Decimal text to double: a leading "-" negates; digits, one "." and an exponent
// after "E"/"e" (read with TextToInt) count; any other character is skipped; a
// second "." ends the scan.
double TextToFloat(const std::string& text);

// The main window's zoom text: as TextToFloat, with a comma read as the decimal point,
// as most of Europe writes it ("0,5" is 0.5).
double ZoomTextToFloat(const std::string& text);

// Optional sign, then decimal digits up to the first other character, in 32-bit
// arithmetic that wraps around.
int32_t TextToInt(const std::string& text);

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

// Elapsed time between two readings of the millisecond tick counter as HH:MM:SS;
// the hours are not wrapped and the counter may have wrapped between the readings.
std::string ElapsedText(uint32_t startTicks, uint32_t nowTicks);
