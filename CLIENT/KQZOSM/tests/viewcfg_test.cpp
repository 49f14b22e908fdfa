// The display layouts kept in the user's settings, over a store and a display
// of the test's own: a block of any length reaches the display as it was
// stored, a long one in a second read of exactly its length; a user without
// one gets 5421 and no log entry; failures are logged with their code. And
// the scan settings record and the save-thread setting.
#include "smsettings.h"
#include "viewcfg.h"

#include "kqz/bytes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace kqz::sm;

struct Fake {
    std::map<ULONG, std::vector<uint8_t>> stored; // item -> block
    std::vector<uint8_t> shown;                   // what the display was given
    std::vector<uint8_t> current;                 // the display's own block
    std::vector<LONG> reads;                      // the length of every store read
    std::vector<std::string> logs;
    ULONG getFailure = 0, setFailure = 0, queryFailure = 0, putFailure = 0;
    int allocs = 0, frees = 0;
    bool noMemory = false;

    ViewCfgPorts Ports()
    {
        ViewCfgPorts p;
        p.get = [this](SIMSESSION *, ULONG item, void *buffer, LONG length, RCSTRUCT *) -> ULONG {
            reads.push_back(length);
            if (getFailure)
                return getFailure;
            auto it = stored.find(item);
            if (it == stored.end())
                return kRcNotStored;
            if (it->second.size() > static_cast<size_t>(length)) {
                kqz::bytes::Put16(buffer, static_cast<uint16_t>(it->second.size()));
                return kRcBufferSmall;
            }
            std::memcpy(buffer, it->second.data(), it->second.size());
            return 0;
        };
        p.put = [this](SIMSESSION *, ULONG item, void *buffer, LONG length, RCSTRUCT *) -> ULONG {
            if (putFailure)
                return putFailure;
            const auto *b = static_cast<const uint8_t *>(buffer);
            stored[item].assign(b, b + length);
            return 0;
        };
        p.query = [this](ULONG, ULONG attr, void *value) -> ULONG {
            if (queryFailure)
                return queryFailure;
            if (attr == kDspLayoutLength)
                *static_cast<ULONG *>(value) = static_cast<ULONG>(current.size());
            else
                std::memcpy(value, current.data(), current.size());
            return 0;
        };
        p.set = [this](ULONG, ULONG, const void *value) -> ULONG {
            if (setFailure)
                return setFailure;
            // The display reads as much as the block it was given: the test
            // keeps what the last read held.
            const auto *b = static_cast<const uint8_t *>(value);
            shown.assign(b, b + lastRead());
            return 0;
        };
        p.alloc = [this](size_t n) -> void * {
            if (noMemory)
                return nullptr;
            ++allocs;
            lastSize = n;
            return std::calloc(1, n);
        };
        p.free = [this](void *b) {
            if (b)
                ++frees;
            std::free(b);
        };
        p.log = [this](int, ULONG msg, ULONG rc, const char *call) {
            logs.push_back(std::to_string(msg) + " " + std::to_string(rc) + " " + (call ? call : ""));
        };
        return p;
    }
    size_t lastRead() const { return lastSize; }
    size_t lastSize = 0;
};

std::vector<uint8_t> Block(size_t n)
{
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(i * 7 + 1);
    return b;
}

TEST(ViewLayout, AStoredBlockReachesTheDisplayWholeWhateverItsLength)
{
    struct Case {
        size_t length;
        std::vector<LONG> reads;
    } cases[] = {
        {32, {1000}},          // the display's own layout block
        {1000, {1000}},        // exactly the first read
        {1500, {1000, 1500}},  // a second read of exactly its length
        {65535, {1000, 65535}} // the longest the store's length word holds
    };
    for (const Case &c : cases) {
        Fake f;
        f.stored[kScanWinItem] = Block(c.length);
        RCSTRUCT rc{};
        EXPECT_EQ(GetViewCfg(f.Ports(), nullptr, 1, kScanWinItem, &rc), 0u) << c.length;
        EXPECT_EQ(rc.ulRC, 0u);
        EXPECT_EQ(rc.ulStruct, RCSTRUCT_STRUCT);
        EXPECT_EQ(f.reads, c.reads) << c.length;
        ASSERT_GE(f.shown.size(), c.length);
        f.shown.resize(c.length);
        EXPECT_EQ(f.shown, f.stored[kScanWinItem]) << c.length;
        EXPECT_EQ(f.allocs, f.frees) << c.length;
        EXPECT_TRUE(f.logs.empty()) << c.length;
    }
}

TEST(ViewLayout, StoringAndReadingBackGivesTheDisplayTheSameBlock)
{
    for (ULONG item : {kViewWinItem, kScanWinItem}) {
        Fake f;
        f.current = Block(32);
        RCSTRUCT rc{};
        ASSERT_EQ(PutViewCfg(f.Ports(), nullptr, 1, item, &rc), 0u);
        EXPECT_EQ(f.stored[item], f.current);
        f.current.assign(32, 0); // the next display starts from its defaults
        ASSERT_EQ(GetViewCfg(f.Ports(), nullptr, 2, item, &rc), 0u);
        f.shown.resize(32);
        EXPECT_EQ(f.shown, f.stored[item]);
        EXPECT_EQ(f.stored.size(), 1u) << "one item only";
    }
}

// What each failure answers, whether it is logged, and that the display is
// left alone when the read fails.
TEST(ViewLayout, FailuresAnswerTheirCodeAndAreLoggedButNothingStored)
{
    struct Case {
        const char *name;
        ULONG Fake::*failure;
        ULONG code;
        bool read; // GetViewCfg, else PutViewCfg
        size_t logs;
    } cases[] = {
        {"nothing stored", nullptr, kRcNotStored, true, 0},    {"store fails", &Fake::getFailure, 5420, true, 1},
        {"display refuses", &Fake::setFailure, 7202, true, 1}, {"display unknown", &Fake::queryFailure, 7201, false, 1},
        {"store refuses", &Fake::putFailure, 5417, false, 1},
    };
    for (const Case &c : cases) {
        Fake f;
        f.current = Block(32);
        if (c.failure)
            f.*c.failure = c.code;
        if (c.failure == &Fake::setFailure)
            f.stored[kViewWinItem] = Block(40);
        RCSTRUCT rc{};
        const ULONG r = c.read ? GetViewCfg(f.Ports(), nullptr, 1, kViewWinItem, &rc)
                               : PutViewCfg(f.Ports(), nullptr, 1, kViewWinItem, &rc);
        EXPECT_EQ(r, c.code) << c.name;
        EXPECT_EQ(rc.ulRC, c.code) << c.name;
        EXPECT_EQ(f.logs.size(), c.logs) << c.name;
        if (c.failure != &Fake::setFailure) {
            EXPECT_TRUE(f.shown.empty()) << c.name;
        }
        EXPECT_EQ(f.allocs, f.frees) << c.name;
    }
}

TEST(ViewLayout, ADisplayWithoutABlockStoresNothing)
{
    Fake f;
    f.stored[kViewWinItem] = Block(32);
    RCSTRUCT rc{};
    EXPECT_EQ(PutViewCfg(f.Ports(), nullptr, 1, kViewWinItem, &rc), 0u);
    EXPECT_EQ(f.stored[kViewWinItem], Block(32)) << "the block stored before stays";
    EXPECT_EQ(f.allocs, 0);
    EXPECT_TRUE(f.logs.empty());
}

TEST(ViewLayout, WithoutMemoryNothingIsReadOrStored)
{
    Fake f;
    f.noMemory = true;
    f.current = Block(32);
    f.stored[kViewWinItem] = Block(32);
    RCSTRUCT rc{};
    EXPECT_EQ(GetViewCfg(f.Ports(), nullptr, 1, kViewWinItem, &rc), kRcNoMemory);
    EXPECT_TRUE(f.reads.empty());
    EXPECT_EQ(PutViewCfg(f.Ports(), nullptr, 1, kScanWinItem, &rc), kRcNoMemory);
    EXPECT_EQ(f.stored.count(kScanWinItem), 0u);
    EXPECT_EQ(f.logs.size(), 2u);
}

TEST(ScanSettingsRecord, RoundTripsAndRefusesOtherSizes)
{
    ScanSettings s;
    s.contentClass = 14;
    s.bypass = 1;
    s.libraryOnly = 0;
    s.basket = "Intake";
    s.profile = "Gray 200";
    const auto bytes = EncodeSettings(s);
    EXPECT_EQ(kqz::bytes::Get32(bytes.data() + kSetContentClassAt), 14u);
    EXPECT_STREQ(reinterpret_cast<const char *>(bytes.data() + kSetBasketAt), "Intake");
    EXPECT_STREQ(reinterpret_cast<const char *>(bytes.data() + kSetProfileAt), "Gray 200");
    EXPECT_EQ(DecodeSettings(bytes), s);
    EXPECT_FALSE(DecodeSettings(std::span<const uint8_t>(bytes.data(), kSettingsSize - 1)));

    // Names too long for their fields keep their ends: the record stays one record.
    ScanSettings longNames;
    longNames.basket.assign(200, 'B');
    longNames.profile.assign(400, 'P');
    const auto d = DecodeSettings(EncodeSettings(longNames));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->basket.size(), kSetBasketLen - 1);
    EXPECT_EQ(d->profile.size(), kSetProfileLen - 1);
}

TEST(SaveThreads, TheSettingGivesTheLimitAndABadOneTheDefault)
{
    struct Case {
        const char *text;
        uint32_t limit;
        bool bad;
    } cases[] = {
        {nullptr, 2, false}, {"4", 4, false}, {"1", 1, false}, {"0", 2, true},     {"-3", 2, true},
        {"two", 2, true},    {"", 2, true},   {"3x", 2, true}, {"99999", 2, true},
    };
    for (const Case &c : cases) {
        bool bad = false;
        EXPECT_EQ(SaveThreadLimit(c.text, &bad), c.limit) << (c.text ? c.text : "(unset)");
        EXPECT_EQ(bad, c.bad) << (c.text ? c.text : "(unset)");
    }
}

} // namespace
