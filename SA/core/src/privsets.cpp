#include "kqzsacore.h"

#include <cstring>

namespace kqz::sa {
namespace {

// Ascending runs of positions, in list order; position 127 comes last.
struct PositionRun {
    USHORT first, last;
};
constexpr PositionRun kBitRuns[] = {{8, 8},   {15, 16}, {23, 24},  {30, 35},   {37, 41},   {44, 44},  {49, 58},
                                    {63, 78}, {85, 85}, {87, 113}, {124, 126}, {128, 155}, {127, 127}};

constexpr std::array<USHORT, kPrivBitCount> BitPositions()
{
    std::array<USHORT, kPrivBitCount> a{};
    size_t i = 0;
    for (const PositionRun &r : kBitRuns)
        for (USHORT p = r.first; p <= r.last && i < a.size(); ++p)
            a[i++] = p;
    return a;
}
constexpr auto kBitPositions = BitPositions();
static_assert(kBitPositions[0] == 8 && kBitPositions[17] == 49 && kBitPositions[27] == 63 && kBitPositions[43] == 85 &&
              kBitPositions[44] == 87 && kBitPositions[71] == 124 && kBitPositions[74] == 128 &&
              kBitPositions[101] == 155 && kBitPositions[102] == 127);

// The number of bits each group covers, in group order.
constexpr uint8_t kGroupSizes[kPrivGroupCount] = {1, 1, 1, 1, 1, 2, 2, 2, 3, 2, 1, 1, 2, 2, 1, 1, 3, 3, 1,  3,
                                                  2, 2, 2, 1, 1, 1, 1, 4, 8, 5, 6, 4, 1, 2, 1, 4, 2, 2, 19, 1};

constexpr std::array<PrivBitRun, kPrivGroupCount> GroupRuns()
{
    std::array<PrivBitRun, kPrivGroupCount> a{};
    size_t next = 0;
    for (size_t g = 0; g < kPrivGroupCount; ++g) {
        a[g] = {next, kGroupSizes[g]};
        next += kGroupSizes[g];
    }
    return a;
}
constexpr auto kGroupRuns = GroupRuns();
static_assert(kGroupRuns[kPrivGroupCount - 1].first + kGroupRuns[kPrivGroupCount - 1].count == kPrivBitCount);

// Numbers of the notebook's controls.
constexpr PrivSetControl kControls[] = {
    {1, 6228, 0, 1, 1, {100}},
    {1, 6229, 0, 1, 1, {150}},
    {1, 6230, 0, 1, 1, {151}},
    {1, 6231, 0, 1, 1, {152}},
    {1, 6232, 0, 1, 1, {153}},
    {1, 6233, 3, 3, 0, {154, 155, 156}},
    {1, 6234, 3, 3, 0, {157, 158, 159}},
    {1, 6235, 1, 1, 0, {160}},
    {2, 6251, 0, 1, 1, {161}},
    {2, 6252, 0, 1, 1, {162}},
    {2, 6253, 0, 1, 1, {163}},
    {2, 6254, 4, 4, 0, {164, 165, 166, 167}},
    {2, 6255, 0, 1, 1, {168}},
    {2, 6256, 0, 1, 1, {169}},
    {2, 6257, 0, 1, 1, {170}},
    {2, 6258, 0, 1, 1, {171}},
    {3, 6276, 0, 1, 1, {172}},
    {3, 6277, 0, 1, 1, {173}},
    {3, 6278, 0, 1, 1, {174}},
    {4, 6301, 0, 1, 1, {1}},
    {4, 6302, 0, 1, 1, {2}},
    {4, 6303, 0, 1, 1, {3}},
    {4, 6304, 0, 1, 1, {4}},
    {4, 6305, 0, 1, 1, {5}},
    {4, 6306, 0, 1, 1, {6}},
    {4, 6307, 0, 1, 1, {7}},
    {5, 6326, 0, 2, 2, {101, 102}},
    {5, 6328, 0, 1, 1, {103}},
    {5, 6329, 0, 1, 1, {104}},
    {5, 6330, 0, 1, 1, {107}},
    {5, 6331, 0, 2, 1, {108, 109}},
    {5, 6333, 0, 1, 1, {111}},
    {5, 6334, 0, 1, 1, {105}},
    {5, 6335, 0, 1, 1, {106}},
    {5, 6336, 0, 1, 1, {110}},
    {5, 6337, 0, 4, 4, {112, 176, 177, 178}},
    {5, 6338, 0, 1, 1, {175}},
};

LONG Holds(const char *s, USHORT number, bool *held)
{
    RCSTRUCT rc{};
    const LONG code = Qx3QueryPrivBuffer(s, number, &rc);
    *held = code == 0 && rc.usParam == 1;
    return code;
}

} // namespace

USHORT PrivBitPosition(size_t bit)
{
    return bit < kPrivBitCount ? kBitPositions[bit] : 0;
}

PrivBitRun PrivGroupBits(size_t group)
{
    return group < kPrivGroupCount ? kGroupRuns[group] : PrivBitRun{};
}

PrivGroupSelection GroupsOfBits(const PrivBitSelection &bits)
{
    PrivGroupSelection groups;
    for (size_t g = 0; g < kPrivGroupCount; ++g) {
        bool all = true;
        for (size_t i = 0; i < kGroupRuns[g].count; ++i)
            all = all && bits[kGroupRuns[g].first + i];
        groups[g] = all;
    }
    return groups;
}

PrivBitSelection BitsOfString(const char *privString)
{
    PrivBitSelection bits;
    if (!privString)
        return bits;
    const size_t len = strnlen(privString, FM_PRIVSTRING_CHARS);
    for (size_t i = 0; i < kPrivBitCount; ++i)
        bits[i] = kBitPositions[i] < len && privString[kBitPositions[i]] == '1';
    return bits;
}

void StringOfBits(const PrivBitSelection &bits, const char *source, char out[FM_PRIVSTRING_BYTES])
{
    std::memset(out, '0', FM_PRIVSTRING_CHARS);
    out[FM_PRIVSTRING_CHARS] = 0;
    if (source) {
        const size_t len = strnlen(source, FM_PRIVSTRING_CHARS);
        for (size_t p = kPrivBitsOwned; p < len; ++p)
            out[p] = source[p] == '1' ? '1' : '0';
    }
    for (size_t i = 0; i < kPrivBitCount; ++i)
        if (bits[i])
            out[kBitPositions[i]] = '1';
}

std::span<const PrivSetControl> PrivSetControls()
{
    return kControls;
}

LONG ShowPrivControl(const PrivSetControl &c, const char *privString, int *value)
{
    *value = 0;
    const size_t decisive = c.levels ? c.count : c.shownBy;
    int inARow = 0;
    for (size_t i = 0; i < decisive; ++i) {
        bool held = false;
        if (const LONG code = Holds(privString, c.numbers[i], &held))
            return code;
        if (!held)
            break;
        ++inARow;
    }
    *value = c.levels ? inARow : inARow == static_cast<int>(decisive) ? 1 : 0;
    return 0;
}

LONG StorePrivControl(const PrivSetControl &c, int value, char *privString)
{
    const int stored = c.levels ? std::min<int>(value, c.count) : value ? c.count : 0;
    for (int i = 0; i < stored; ++i)
        if (const LONG code = Qx3SetPrivBuffer(privString, c.numbers[i]))
            return code;
    return 0;
}

LONG StartPrivString(bool fromCopy, const char *source, char out[FM_PRIVSTRING_BYTES])
{
    if (const LONG code = Qx3SetPrivBuffer(out, 0))
        return code;
    if (fromCopy && !source)
        return 0;
    if (const LONG code = Qx3SetPrivBuffer(out, kPrivNumberEveryone))
        return code;
    if (!fromCopy)
        return 0;
    bool all = false;
    if (const LONG code = Holds(source, kPrivNumberEveryone, &all))
        return code;
    if (!all) {
        const size_t len = strnlen(source, FM_PRIVSTRING_CHARS);
        for (size_t p = 0; p < FM_PRIVSTRING_CHARS; ++p)
            if (p >= len || source[p] != '1')
                out[p] = '0';
    }
    return 0;
}

bool IsFixedPrivSet(USHORT id, std::string_view name)
{
    return id <= 1 && (name == "KQZRESERVED" || name == "MAXPRIVS");
}

} // namespace kqz::sa
