// A stand-in attribute-table module for the tests of the set-attribute-values
// order: it writes no table, keeps what its entry was given, and answers
// what the test told it to. The test holds the module loaded itself, so the
// recorded call outlives the order's own load and free.
#ifndef KQZ_FAKEAVT_H
#define KQZ_FAKEAVT_H

#include <cstdint>
#include <string>
#include <vector>

struct FakeAvtValue {
    int16_t attr;
    int32_t type;
    int16_t length;
    std::string text; // the characters of a character type
    int64_t number;   // INTEGER, SMALLINT
    double real;      // FLOAT, DECIMAL
};

struct FakeAvtCall {
    int calls = 0;
    uint16_t action = 0;
    std::string item;
    std::vector<FakeAvtValue> values;
};

using FakeAvtLastCallFn = const FakeAvtCall *(*)();
using FakeAvtAnswerFn = void (*)(int16_t result, int32_t out);

#endif
