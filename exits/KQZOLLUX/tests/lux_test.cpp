// The default access-control exits, loaded by name as the library server
// loads them: whatever they are told, they keep the server's decision.
#include "fixture.h"
#include "kqzllux.h"

#include "kqz/dos.h"

#include <cstring>

namespace {

// Both entries are looked up by name again for each test. The ASSERTs in SetUp end a test before
// its body can call through a null pointer.
class DefaultAccessExits : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        char fail[256] = {};
        ASSERT_EQ(DosLoadModule(fail, sizeof fail, LUX_MODULE, &mod_), NO_ERROR) << fail;
        PFN fn = nullptr;
        ASSERT_EQ(DosQueryProcAddr(mod_, 0, LUX_ENTRY_ONE, &fn), NO_ERROR);
        // The lookup yields an untyped function pointer, so nothing checks that this type matches
        // the exported signature; the two must be changed together.
        one = reinterpret_cast<LIBACUSEREXITONE *>(reinterpret_cast<void (*)()>(fn));
        ASSERT_EQ(DosQueryProcAddr(mod_, 0, LUX_ENTRY_TWO, &fn), NO_ERROR);
        two = reinterpret_cast<LIBACUSEREXITTWO *>(reinterpret_cast<void (*)()>(fn));
    }
    HMODULE mod_ = 0;
    LIBACUSEREXITONE *one = nullptr;
    LIBACUSEREXITTWO *two = nullptr;
};

TEST_F(DefaultAccessExits, KeepEveryDecision)
{
    // The rows vary only the input, since the expected answer is the same for each. Some pair a
    // grant with a nonzero code, as 1954 does with 7098.
    const struct {
        uint16_t order;
        char action;
        int32_t granted, code;
        int16_t kind;
    } cases[] = {
        {1045, '1', 0, 7069, 10}, {1045, '0', 1, 0, 10}, {1954, '0', 0, 7083, 11}, {1954, '0', 1, 7098, 12},
        {2012, 0, 0, 7069, 10},   {257, 0, 1, 0, 11},    {2221, 'P', 1, 7098, 10}, {65535, '\xFF', 1, -1, 0},
    };
    uint8_t set[50], item[50], cls[50];
    std::memset(set, 0xFF, sizeof set);
    std::memset(item, 0x0F, sizeof item);
    std::memset(cls, 0xF0, sizeof cls);
    for (const auto &c : cases) {
        // The answer lies between guards: an exit writes its one character only.
        char answer[3] = {'#', 'X', '#'};
        EXPECT_EQ(one("CLERK", set, 3, c.order, c.action, c.granted, c.code, "W1", &answer[1]), NO_ERROR);
        EXPECT_EQ(std::string(answer, 3), "#0#") << c.order;
        // Without this reset, the '0' left by the first exit would pass for an answer from the
        // second.
        answer[1] = '2';
        EXPECT_EQ(two("CLERK", set, 3, c.order, c.action, c.granted, c.code, c.kind, "DOC1            ", 9, "OWNER",
                      "OWNER", 1, 2, 0x12, 3, 0x12, item, cls, "W1", &answer[1]),
                  NO_ERROR);
        EXPECT_EQ(std::string(answer, 3), "#0#") << c.order;
    }
    // Nothing else is touched either.
    uint8_t expect[50];
    // All sixteen calls share one privilege set, so a single comparison after the loop covers
    // them.
    std::memset(expect, 0xFF, sizeof expect);
    EXPECT_EQ(std::memcmp(set, expect, 50), 0);
}

} // namespace
