#pragma once
// Number conversions of the Start button's input and the elapsed-time text. They
// never fail: malformed text gives whatever number the scan makes of it.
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

// Elapsed time between two readings of the millisecond tick counter as HH:MM:SS;
// the hours are not wrapped and the counter may have wrapped between the readings.
std::string ElapsedText(uint32_t startTicks, uint32_t nowTicks);
