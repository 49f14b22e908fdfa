// The storage-management windows' window-free rules: the error each kind
// and code shows, the shown form of long volume paths, the volume line of a
// storage group read back into its class and volume, the object servers the
// choice offers, and the isolator connection under a fresh name.
#include "kqzsasms.h"

#include "kqzdbcs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kqz::sa {
namespace {

TEST(SmsError, EachKindShowsItsMessageInsertsAndReport)
{
    struct Case {
        ULONG kind, code, message;
        std::vector<std::string> inserts;
        bool report;
    };
    const Case cases[] = {
        {1000, 42, 8515, {"42"}, true},     // window system: the error id shown and reported
        {1001, 9978, 9978, {}, false},      // a code that is a message of its own
        {1001, 9998, 9998, {}, false},      // the last of the own codes
        {1001, 9985, 8516, {"9985"}, true}, // in the gap between own codes
        {1001, 9999, 8516, {"9999"}, true}, // one past the last
        {1001, 6288, 8516, {"6288"}, true}, {1003, 7, 8517, {"7"}, true},    {1005, 0, 8012, {}, true},
        {1007, 0, 8503, {}, true},          {9949, 12, 9949, {"12"}, false}, // the stager path's code carries its extended code
        {9947, 3, 9947, {"3"}, false},      {8545, 0, 8545, {}, false}, // any other kind is its own message
        {1002, 9035, 1002, {}, false},      {6062, 0, 6062, {}, false},
    };
    for (const Case &c : cases) {
        const SmsErrorBox box = SmsErrorFor(c.kind, c.code);
        EXPECT_EQ(box.message, c.message) << c.kind << "/" << c.code;
        EXPECT_EQ(box.inserts, c.inserts) << c.kind << "/" << c.code;
        EXPECT_EQ(box.report, c.report) << c.kind << "/" << c.code;
    }
}

TEST(SmsError, DeleteShowsOnlyItsOwnCodesDirectly)
{
    for (ULONG code : {9733u, 9954u, 9980u, 9998u})
        EXPECT_TRUE(SmsDeleteShowsCode(code)) << code;
    // Codes the general table knows but a delete shows through kind 1001.
    for (ULONG code : {9978u, 9949u, 9983u, 0u})
        EXPECT_FALSE(SmsDeleteShowsCode(code)) << code;
}

TEST(SmsPath, LongPathsAreShownByTheirLast79Characters)
{
    const std::string p80 = "/" + std::string(79, 'a');
    const std::string p81 = "/x" + std::string(79, 'b');
    EXPECT_EQ(SmsShownPath(""), "");
    EXPECT_EQ(SmsShownPath(p80), p80);
    EXPECT_EQ(SmsShownPath(p81), std::string(79, 'b'));
    EXPECT_EQ(SmsShownPath(std::string(1023, 'c') + "end").size(), 79u);
}

TEST(SmsGroupLine, ClassAndVolumeAreReadBack)
{
    struct Case {
        const char *line;
        bool ok;
        const char *cls, *volume;
    };
    const Case cases[] = {
        {"SC2 U VOL2", true, "SC2", "VOL2"},
        {"SC2      A /data/volumes/v1", true, "SC2", "/data/volumes/v1"},
        {"SC2 U Holdrim: TAPE7", true, "SC2", "Holdrim: TAPE7"}, // the outside manager's name keeps its word
        {"SC2 U Holdrim:", true, "SC2", "Holdrim:"},
        {"SC2 U", false, "", ""},
        {"", false, "", ""},
    };
    for (const Case &c : cases) {
        const SmsGroupItem item = SmsParseGroupVolumeItem(c.line);
        EXPECT_EQ(item.ok, c.ok) << c.line;
        if (item.ok && c.ok) {
            EXPECT_EQ(item.storageClass, c.cls) << c.line;
            EXPECT_EQ(item.volume, c.volume) << c.line;
        }
    }
}

TEST(SmsChoice, OffersTheDefinedServersTheIsolatorListsAsOftenAsItListsThem)
{
    const std::vector<std::string> defined = {"OBJSRV1", "PEWSRV1", "KALSRV1", "GONESRV1"};
    struct Case {
        const char *what;
        std::vector<SmsNetServer> listed;
        std::vector<SmsOffer> offered;
    };
    const Case cases[] = {
        {"nothing listed", {}, {}},
        {"a listed server, by its defined name, of either case", {{"objsrv1", ""}}, {{"OBJSRV1", 0}}},
        {"listed twice, offered twice",
         {{"OBJSRV1", "KQZOSZYR"}, {"OBJSRV1", "KQZOSZYR"}},
         {{"OBJSRV1", 0}, {"OBJSRV1", 0}}},
        {"each entry keeps the platform of its own type, from the last to the first",
         {{"PEWSRV1", "KQZOSPEW"}, {"OBJSRV1", "KQZOSZYR"}, {"PEWSRV1", "KQZOSZYR"}},
         {{"PEWSRV1", 0}, {"OBJSRV1", 0}, {"PEWSRV1", 2}}},
        {"the kind no window manages is never offered; a server of no type is of this system",
         {{"KALSRV1", "KQZOSKAL"}, {"OBJSRV1", "OTHER"}},
         {{"OBJSRV1", 0}}},
        {"a listed server the library does not define, and a defined one not listed, are left out",
         {{"ELSEWHERE", "KQZOSZYR"}},
         {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SmsOfferedServers(c.listed, defined, mc_stricmp), c.offered) << c.what;
}

TEST(IsolatorConnect, NameInUseIsTriedAgainUnderANewName)
{
    struct Case {
        std::vector<APIRET> answers;
        APIRET result;
    };
    const Case cases[] = {
        {{0}, 0},             // the first name is free
        {{9004, 9004, 0}, 0}, // taken twice, then free
        {{9004, 9035}, 9035}, // another refusal ends the tries
        {{8}, 8},
    };
    for (const Case &c : cases) {
        int drawn = 0;
        std::vector<std::string> tried;
        const APIRET rc = ConnectUnderFreshName([&] { return "NAME" + std::to_string(++drawn); },
                                                [&](const std::string &name) {
                                                    tried.push_back(name);
                                                    return c.answers[tried.size() - 1];
                                                });
        EXPECT_EQ(rc, c.result);
        ASSERT_EQ(tried.size(), c.answers.size()) << "one try per answer, none after the last";
        for (size_t i = 0; i < tried.size(); ++i)
            EXPECT_EQ(tried[i], "NAME" + std::to_string(i + 1)) << "every try under a name of its own";
    }
}

} // namespace
} // namespace kqz::sa
