#pragma once
// Fixed settings of the program.

// Where the support link's mail goes.
constexpr const char* SupportAddress = "pictrim-support@example.org";
