#include <gtest/gtest.h>
#include "PngTestSupport.h"
TEST(PngDecoderTest, Placeholder) {}
