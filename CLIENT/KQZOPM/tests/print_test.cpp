#include <gtest/gtest.h>
TEST(P, A) {}
