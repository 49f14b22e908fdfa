// The field rules of the storage-management settings dialogs for remote
// storage classes, object-server entries, the staging area, collections,
// device managers and file-system volumes.
#include "kqzsasmsdlg1.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kqz::sa {
namespace {

TEST(SmsDlgNames, EntryNamesAreStrippedAndUpperCased)
{
    struct Case {
        const char *typed, *sent;
    };
    const Case cases[] = {
        {"objsrv2", "OBJSRV2"}, {"  ObjSrv2  ", "OBJSRV2"}, {"\tobj srv\n", "OBJ SRV"}, {"", ""}, {"   ", ""},
        {"x\xe4y", "X\xe4Y"}, // bytes above the single-byte letters are kept as they are
    };
    for (const Case &c : cases)
        EXPECT_EQ(SmsEntryName(c.typed), c.sent) << c.typed;
}

TEST(SmsDlgNames, TheManagedServerIsNeverOffered)
{
    struct Case {
        std::vector<std::string> defined;
        const char *managed;
        std::vector<std::string> offered;
    };
    const Case cases[] = {
        {{"OBJSRV1 ", "OBJSRV2", " OBJSRV3"}, "OBJSRV1", {"OBJSRV2", "OBJSRV3"}},
        {{"OBJSRV1"}, "OBJSRV1", {}}, // only the managed one: an empty list
        // The managed name is kept by its first 8 characters.
        {{"LONGNAME", "LONGNAME9"}, "LONGNAME9", {"LONGNAME9"}},
        {{"B", "A", "B"}, "C", {"B", "A", "B"}}, // list order, twice listed twice offered
        {{"   ", "X"}, "Y", {"X"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SmsOfferedObjServers(c.defined, c.managed), c.offered) << c.managed;
    // The library may name the managed server by its network: left out by that name too.
    EXPECT_EQ(SmsOfferedObjServers({"NET.OBJSRV1", "NET.OBJSRV2"}, "OBJSRV1", "NET.OBJSRV1"),
              std::vector<std::string>{"NET.OBJSRV2"});
}

TEST(SmsDlgNumbers, SignedShortFieldsOfFiveCharacters)
{
    struct Case {
        const char *text;
        bool ok;
        int16_t value;
    };
    const Case cases[] = {
        {"", true, 0},          {"  12 ", true, 12},  {"-5", true, -5}, {"32767", true, 32767}, {"32768", false, 0},
        {"-3276", true, -3276}, {"123456", false, 0}, {"1a", false, 0}, {"+1", false, 0},
    };
    for (const Case &c : cases) {
        const auto v = SmsReadSignedShort(c.text);
        EXPECT_EQ(v.has_value(), c.ok) << c.text;
        if (v && c.ok) {
            EXPECT_EQ(*v, c.value) << c.text;
        }
    }
}

TEST(SmsDlgStager, PathsEndWithThePlatformsSeparator)
{
    struct Case {
        const char *path;
        int16_t platform;
        bool ok;
    };
    const Case cases[] = {
        {"C:\\STAGE\\", 0, true}, {"C:\\STAGE", 0, false},   {"/stage/", 0, false}, {"/stage/", 2, true},
        {"/stage", 2, false},     {"C:\\STAGE\\", 2, false}, {"", 0, false},        {"", 2, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SmsStagerPathOk(c.path, c.platform), c.ok) << c.path << " on " << c.platform;
}

TEST(SmsDlgStager, SizeIsOneTo32767)
{
    for (const char *ok : {"1", "32767", " 500 "})
        EXPECT_TRUE(SmsStagerSizeOk(ok)) << ok;
    for (const char *bad : {"0", "", "32768", "65535", "70000", "-1", "5x"})
        EXPECT_FALSE(SmsStagerSizeOk(bad)) << bad;
}

TEST(SmsDlgStager, UseIsShownInWholeMegabytesAndPercent)
{
    struct Case {
        double bytes, size;
        uint32_t megabytes;
        bool percentShown;
        uint32_t percent;
    };
    const Case cases[] = {
        {1572864, 10, 1, true, 10},      // 1.5 MB used shows 1 MB, truncated
        {1572864, 0, 1, false, 0},       // a size of 0 leaves the percentage unset
        {0, 100, 0, true, 0},            //
        {3 * 1048576.0, 9, 3, true, 33}, // a third, truncated
        {1048575, 1, 0, true, 0},        // just under a megabyte is none
        {200 * 1048576.0, 100, 200, true, 200},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SmsMegabytesUsed(c.bytes), c.megabytes) << c.bytes;
        const auto p = SmsPercentUsed(c.bytes, c.size);
        EXPECT_EQ(p.has_value(), c.percentShown) << c.bytes << "/" << c.size;
        if (p && c.percentShown) {
            EXPECT_EQ(*p, c.percent) << c.bytes << "/" << c.size;
        }
    }
}

TEST(SmsDlgStager, StopStaysBelowStart)
{
    EXPECT_EQ(SmsStopRangeFor(40).high, 39);
    EXPECT_EQ(SmsStopRangeFor(40).low, 0);
    EXPECT_EQ(SmsStartRangeFor(39).low, 40);
    EXPECT_EQ(SmsStartRangeFor(39).high, 100);
    // At the ends the ranges never turn over.
    EXPECT_EQ(SmsStopRangeFor(1).high, 0);
    EXPECT_EQ(SmsStartRangeFor(99).low, 100);
}

TEST(SmsDlgCollection, OkWantsNameClassAndGroup)
{
    uint32_t bits = 0;
    bits = SmsFieldBit(bits, kCollNameOk, "COL2");
    bits = SmsFieldBit(bits, kCollClassOk, "MC2");
    EXPECT_NE(bits, kCollComplete);
    bits = SmsFieldBit(bits, kCollGroupOk, "SG2");
    EXPECT_EQ(bits, kCollComplete);
    bits = SmsFieldBit(bits, kCollClassOk, "");
    EXPECT_EQ(bits, kCollNameOk | kCollGroupOk);
}

TEST(SmsDlgCollection, AnotherClassKeepsOnlyAGroupValidForIt)
{
    struct Case {
        const char *shown;
        std::vector<std::string> valid;
        const char *after;
    };
    const Case cases[] = {
        {"SG2", {"SG1", "SG2"}, "SG2"},
        {"SG2", {"SG1"}, ""},
        {"SG2", {}, ""},      // no valid group: nothing offered
        {"sg2", {"SG2"}, ""}, // the search is exact
        {"", {"SG1"}, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SmsGroupAfterClassChange(c.shown, c.valid), c.after) << c.shown;
}

TEST(SmsDlgDevMgr, DrivesBitByPlatformFlagAndSelection)
{
    struct Case {
        int16_t platform;
        bool flag, selected, ok;
    };
    const Case cases[] = {
        {0, true, false, false}, // the drive flag without a drive keeps OK disabled
        {0, true, true, true},   {0, false, false, true},
        {0, false, true, true},  {2, true, false, true}, // drives play no part on platform 2
    };
    for (const Case &c : cases)
        EXPECT_EQ(SmsDevMgrDrivesOk(c.platform, c.flag, c.selected), c.ok) << c.platform << c.flag << c.selected;
}

TEST(SmsDlgDevMgr, DriveListShowsTheMachinesDrivesThenTheMissingOnes)
{
    const uint32_t c = 1u << 2, d = 1u << 3, q = 1u << 16, z = 1u << 25;
    const std::vector<DriveItem> items = SmsDriveItems(c | d | z, d | q, " (not present)");
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].text, "C");
    EXPECT_FALSE(items[0].selected);
    EXPECT_EQ(items[1].text, "D");
    EXPECT_TRUE(items[1].selected);
    EXPECT_EQ(items[1].bit, d);
    EXPECT_EQ(items[2].text, "Z");
    // The drive the machine no longer reports: after the others, selected.
    EXPECT_EQ(items[3].text, "Q (not present)");
    EXPECT_EQ(items[3].bit, q);
    EXPECT_TRUE(items[3].selected);
    // Bits above Z are no drives.
    EXPECT_TRUE(SmsDriveItems(0xFC000000u, 0xFC000000u, "x").empty());
}

TEST(SmsDlgDevMgr, MaskSentIsTheSelectionOnPlatformZeroOnly)
{
    EXPECT_EQ(SmsDriveMaskToSend(0, {1u << 2, 1u << 3}), (1u << 2) | (1u << 3));
    EXPECT_EQ(SmsDriveMaskToSend(0, {}), 0u);
    EXPECT_EQ(SmsDriveMaskToSend(2, {1u << 2}), 0u);
}

TEST(SmsDlgFileSystem, CapacityIsShownInRoundedKilobytes)
{
    struct Case {
        double bytes;
        const char *shown;
    };
    const Case cases[] = {
        {1048576, "1024"}, {1600, "2"}, {0, "0"}, {512, "0"}, // half way rounds to even
        {1536, "2"},       {1023, "1"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SmsCapacityText(c.bytes), c.shown) << c.bytes;
}

TEST(SmsDlgFileSystem, TapeDeviceManagersAreNotOffered)
{
    EXPECT_EQ(SmsOfferedDevMgrs({"KQZOHDDM", "TAPE1", "ADM"}, {"TAPE1"}),
              (std::vector<std::string>{"ADM", "KQZOHDDM"}));
    // A class whose only device managers are excluded offers none.
    EXPECT_TRUE(SmsOfferedDevMgrs({"TAPE1", "TAPE2"}, {"TAPE2", "TAPE1"}).empty());
    EXPECT_TRUE(SmsOfferedDevMgrs({""}, {}).empty());
}

} // namespace
} // namespace kqz::sa
