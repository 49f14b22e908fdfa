// The eight sample index classes whose attribute-table modules the system
// delivers (KQZA0010 to KQZA0080): one table, read by the tool that writes the
// delivered sources, by the test that compares them with the generator's
// output, and by whoever defines the classes in a new library.
#ifndef KQZ_AVTSAMPLES_H
#define KQZ_AVTSAMPLES_H

#include <cstdint>

namespace kqz::avtsamples {

// One attribute: its number, SQL type (odd: the class does not require it),
// maximum and minimum length (for numbers their size and 0).
struct Attr {
    int16_t id;
    int16_t type;
    int16_t maxLen;
    int16_t minLen;
};

struct SampleClass {
    int16_t classId;
    const char *module;
    int count;
    Attr attrs[21];
};

inline constexpr int16_t kSmall = 500, kSmallNull = 501, kInt = 496, kIntNull = 497, kChar = 452, kVar = 448,
                         kVarNull = 449, kStampNull = 393;

inline constexpr SampleClass kClasses[] = {
    {1, "KQZA0010", 3, {{1, kSmall, 2, 0}, {2, kChar, 8, 1}, {3, kVarNull, 40, 1}}},
    {2,
     "KQZA0020",
     6,
     {{4, kVar, 80, 1},
      {5, kIntNull, 4, 0},
      {6, kIntNull, 4, 0},
      {7, kIntNull, 4, 0},
      {8, kVarNull, 32, 1},
      {9, kVarNull, 8, 1}}},
    {3, "KQZA0030", 2, {{10, kVar, 80, 1}, {11, kSmallNull, 2, 0}}},
    {4,
     "KQZA0040",
     21,
     {{12, kSmall, 2, 0},      {13, kSmallNull, 2, 0}, {14, kSmallNull, 2, 0}, {15, kSmallNull, 2, 0},
      {16, kSmallNull, 2, 0},  {17, kSmallNull, 2, 0}, {18, kSmallNull, 2, 0}, {19, kIntNull, 4, 0},
      {20, kIntNull, 4, 0},    {21, kVarNull, 80, 1},  {22, kIntNull, 4, 0},   {23, kSmallNull, 2, 0},
      {24, kSmallNull, 2, 0},  {25, kVarNull, 32, 1},  {26, kVarNull, 8, 1},   {27, kVarNull, 32, 1},
      {28, kVarNull, 8, 1},    {29, kVarNull, 32, 1},  {30, kVarNull, 8, 1},   {31, kVarNull, 32, 1},
      {32, kVarNull, 8, 1}}},
    {5,
     "KQZA0050",
     7,
     {{33, kSmall, 2, 0},
      {34, kSmallNull, 2, 0},
      {35, kVarNull, 8, 1},
      {36, kVarNull, 32, 1},
      {37, kVarNull, 8, 1},
      {38, kVarNull, 32, 1},
      {39, kVarNull, 8, 1}}},
    {6, "KQZA0060", 3, {{40, kVarNull, 8, 1}, {41, kVarNull, 26, 1}, {42, kStampNull, 26, 26}}},
    {7, "KQZA0070", 1, {{43, kVarNull, 80, 1}}},
    {8, "KQZA0080", 3, {{44, kVarNull, 40, 1}, {45, kVarNull, 40, 1}, {46, kVarNull, 11, 11}}},
};

} // namespace kqz::avtsamples

#endif
