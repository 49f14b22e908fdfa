// The export's rules without windows: the message that asks about each
// item code, the item code of each failed copy, and the language taken from
// the setting.
#include "exportrules.h"

#include "kqz/dos_file.h"

#include <gtest/gtest.h>

namespace {

using namespace kqz::em;

TEST(ExportRules, EachItemCodeAsksWithItsMessage)
{
    constexpr ULONG kNoPrivilegeString = 4478, kLibraryCode = 6206;
    const struct {
        ULONG rc, message;
    } rows[] = {
        {kRcTargetInvalid, kMsgPathGone},     {kRcNoBaseParts, kMsgNoBaseParts},
        {kRcNoFileName, kMsgNoName},          {kRcDiskFull, kMsgNoName},
        {kRcCifNotWritten, kMsgNoName},       {kRcNoPrivilege, kMsgItemFailed},
        {kNoPrivilegeString, kMsgItemFailed}, {kLibraryCode, kMsgItemFailed},
    };
    for (const auto &row : rows)
        EXPECT_EQ(ItemMessage(row.rc), row.message) << row.rc;
}

TEST(ExportRules, AFailedCopyBecomesTheItemsCode)
{
    const struct {
        ULONG kernel, item;
    } rows[] = {
        {NO_ERROR, 0},
        {ERROR_INVALID_DRIVE, kRcTargetInvalid},
        {ERROR_PATH_NOT_FOUND, kRcTargetInvalid},
        {ERROR_DISK_FULL, kRcDiskFull},
        {ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED}, // kept as it is
        {ERROR_NOT_READY, ERROR_NOT_READY},
    };
    for (const auto &row : rows)
        EXPECT_EQ(CopyCode(row.kernel), row.item) << row.kernel;
}

TEST(ExportRules, TheLanguageIsTheSettingsFirstThreeLetters)
{
    const struct {
        const char *value, *language;
    } rows[] = {{nullptr, ""}, {"", ""}, {"DE", "DE"}, {"ENU", "ENU"}, {"DEUTS", "DEU"}};
    for (const auto &row : rows)
        EXPECT_EQ(Language(row.value), row.language) << (row.value ? row.value : "(unset)");
}

} // namespace
