// Tests of the shipped message files KQZOUTMS.MSG and KQZOUTF.MSG as the
// programs read them: through the message service, from a fresh root that
// has no message files of its own, so the build's copies are the ones found.

#include "kqz/dos.h"

#include "fixture.h"

#include <string>
#include <vector>

namespace {

constexpr const char *kPrograms = "KQZOUTMS.MSG";
constexpr const char *kProblems = "KQZOUTF.MSG";

struct Got {
    APIRET rc;
    std::string text;
};

Got Format(const char *file, ULONG number, const std::vector<const char *> &inserts = {})
{
    char buf[1024];
    ULONG cb = 0;
    APIRET rc = DosGetMessage(inserts.data(), static_cast<ULONG>(inserts.size()), buf, sizeof buf, number, file, &cb);
    return {rc, std::string(buf, cb)};
}

class MessageFiles : public FreshRoot {};

TEST_F(MessageFiles, NineInsertsAllFilled)
{
    Got g = Format(kPrograms, 2999, {"a1", "b2", "c3", "d4", "e5", "f6", "g7", "h8", "i9"});
    ASSERT_EQ(g.rc, 0u);
    EXPECT_EQ(g.text, "Values: a1 b2 c3 d4 e5 f6 g7 h8 i9\r\n");
}

TEST_F(MessageFiles, MissingNumberGivesNoFormat)
{
    for (const char *file : {kPrograms, kProblems}) {
        Got g = Format(file, 2998, {"x"});
        EXPECT_EQ(g.rc, static_cast<APIRET>(ERROR_MR_MID_NOT_FOUND)) << file;
        EXPECT_EQ(g.text, "**NOFORMAT**") << file;
    }
}

// Texts whose wording the programs' descriptions give, word for word.
TEST_F(MessageFiles, StatedTextsComeOutAsStated)
{
    struct Case {
        const char *file;
        ULONG number;
        std::vector<const char *> inserts;
        const char *expected;
    };
    const Case cases[] = {
        {kPrograms, 317, {}, "Are you sure that you want to shut down the object server?\r\n"},
        {kPrograms, 358, {}, "Waiting for processes to end. Do you want to force a shutdown?\r\n"},
        {kProblems, 4003, {"VOL001"}, "KQZ4003W: Volume VOL001 serial number does not match database\r\n"},
    };
    for (const Case &c : cases) {
        Got g = Format(c.file, c.number, c.inserts);
        EXPECT_EQ(g.rc, 0u) << c.number;
        EXPECT_EQ(g.text, c.expected) << c.number;
    }
}

// Message 2225 is read as the set of characters allowed in names: a prefix or
// a line end would let those characters into user and group names.
TEST_F(MessageFiles, ValidNameCharactersAreThePlainSet)
{
    Got g = Format(kPrograms, 2225);
    ASSERT_EQ(g.rc, 0u);
    ASSERT_FALSE(g.text.empty());
    EXPECT_EQ(g.text.find_first_of("\r\n :"), std::string::npos) << g.text;
    for (char c : std::string("AZaz09"))
        EXPECT_NE(g.text.find(c), std::string::npos) << c;
}

// The history list shows an event with its date and time only when the event
// text begins with the event's time stamp, which is always insert 1.
TEST_F(MessageFiles, HistoryEventTextsBeginWithTheTimeStamp)
{
    const char *stamp = "2024-05-06-07.08.09.123456";
    const std::vector<const char *> inserts = {stamp, "USER1", "F3", "F4", " F5", "F6"};
    std::vector<ULONG> numbers;
    for (ULONG n = 2251; n <= 2268; ++n)
        numbers.push_back(n);
    numbers.insert(numbers.end(), {2270, 2272});
    for (ULONG n : numbers) {
        Got g = Format(kPrograms, n, inserts);
        ASSERT_EQ(g.rc, 0u) << n;
        EXPECT_EQ(g.text.rfind(stamp, 0), 0u) << n << ": " << g.text;
        EXPECT_EQ(g.text.find('%'), std::string::npos) << n << ": " << g.text;
    }
}

// Every code that the mount manager, the device managers and the record lists
// report has a text of its own that shows the routine and the failing call: a
// missing text leaves the operator with "**NOFORMAT**" and no hint of the cause.
TEST_F(MessageFiles, MountAndDeviceManagerReportsHaveTexts)
{
    const ULONG codes[] = {4000, 4001, 4002, 4003, 4005, 4006, 9750, 9751, 9753, 9754, 9755, 9756, 9757, 9758, 9759,
                           9760, 9761, 9762, 9763, 9764, 9765, 9766, 9767, 9768, 9769, 9770, 9771, 9772, 9773, 9774,
                           9775, 9776, 9777, 9778, 9779, 9780, 9781, 9782, 9783, 9784, 9785, 9787, 9821, 9824};
    for (ULONG n : codes) {
        Got g = Format(kProblems, n, {"ROUTINE", "CALL", "17", "VOL9"});
        ASSERT_EQ(g.rc, 0u) << n;
        const std::string number = "KQZ" + std::to_string(n);
        EXPECT_EQ(g.text.rfind(number, 0), 0u) << n << ": " << g.text;
        EXPECT_EQ(g.text.find('%'), std::string::npos) << n << ": " << g.text;
        if (n != 4003) { // the stated text takes the label only
            EXPECT_NE(g.text.find("ROUTINE, CALL"), std::string::npos) << n << ": " << g.text;
        }
    }
}

// The codes of configuration tickets and of who may read and write
// configuration records have texts in both files: the client and
// administration programs show them, the library server reports them.
TEST_F(MessageFiles, ConfigurationTicketCodesHaveTexts)
{
    for (const char *file : {kProblems, kPrograms}) {
        for (ULONG n : {7790u, 7791u, 9140u, 9141u, 9142u}) {
            Got g = Format(file, n, {"CnfReadData", "KQZNET.A"});
            ASSERT_EQ(g.rc, 0u) << file << " " << n;
            EXPECT_EQ(g.text.rfind("KQZ" + std::to_string(n), 0), 0u) << n << ": " << g.text;
            EXPECT_EQ(g.text.find('%'), std::string::npos) << n << ": " << g.text;
        }
    }
    EXPECT_EQ(Format(kPrograms, 8367, {}).rc, 0u);
}

// The library server reports 7055 at every logon whose attach or log off
// finds no logon to match, and 7688 when an object server cannot be
// connected: both have texts that show every insert they are given.
TEST_F(MessageFiles, LogonAndObjectServerConnectReportsHaveTexts)
{
    struct Case {
        ULONG number;
        std::vector<const char *> inserts;
    };
    const Case cases[] = {
        {7055, {"KQZADMIN"}},
        {7055, {"KQZADMIN", "WS1"}},
        {7055, {"CLERK1", "KQZADMIN", "WS1"}},
        {7688, {"OBJSRV1", "COLL1", "LLsChkObjSMS"}},
        {7688, {"OBJSRV1", "UNKNOWN", "LLsChkObjSMSByCode"}},
    };
    for (const Case &c : cases) {
        // The wrappers hand the message service four inserts, empty ones for those not given.
        std::vector<const char *> four = c.inserts;
        four.resize(4, "");
        Got g = Format(kProblems, c.number, four);
        ASSERT_EQ(g.rc, 0u) << c.number;
        EXPECT_EQ(g.text.rfind("KQZ" + std::to_string(c.number) + "E: ", 0), 0u) << g.text;
        EXPECT_EQ(g.text.find('%'), std::string::npos) << g.text;
        for (const char *insert : c.inserts)
            EXPECT_NE(g.text.find(insert), std::string::npos) << insert << " in " << g.text;
    }
}

// Every box the export and mail requests show has a text of its own that takes the inserts
// the request passes (an item's name; a message's sender and attachment): a missing one
// showed "**NOFORMAT**" in each of the mail dialogs' boxes.
TEST_F(MessageFiles, ExportAndMailBoxesHaveTexts)
{
    struct Case {
        ULONG number;
        std::vector<const char *> inserts;
    };
    const Case cases[] = {
        {2937, {}},
        {2940, {}},
        {2941, {}},
        {2942, {}},
        {2943, {"512"}},
        {4490, {}},
        {4491, {"Invoice 17"}},
        {4492, {"CLERK1", "NOTE.TXT"}},
        {4493, {"Invoice 17"}},
        {6936, {}},
        {6937, {}},
        {6970, {}},
        {6975, {}},
        {6976, {}},
        {6977, {}},
        {6978, {}},
        {6979, {}},
        {6980, {}},
        {6981, {}},
        {6982, {}},
        {6983, {}},
        {6984, {"CLERK1", "NOTE.TXT"}},
        {6985, {}},
        {6986, {}},
        {6987, {"CLERK1", "BROKEN.CIF"}},
        {6988, {"CLERK1", "BROKEN.CIF"}},
        {6989, {"CLERK1", "BROKEN.CIF"}},
        {6990, {}},
        {6991, {}},
        {6992, {"Invoice 17"}},
        {6993, {}},
        {6994, {}},
    };
    for (const Case &c : cases) {
        Got g = Format(kPrograms, c.number, c.inserts);
        ASSERT_EQ(g.rc, 0u) << c.number;
        // An information text comes without its number, as the message service gives it.
        EXPECT_GT(g.text.size(), 2u) << c.number;
        EXPECT_EQ(g.text.find("NOFORMAT"), std::string::npos) << c.number;
        EXPECT_EQ(g.text.find('%'), std::string::npos) << g.text;
        for (const char *insert : c.inserts)
            EXPECT_NE(g.text.find(insert), std::string::npos) << insert << " in " << g.text;
    }
}

} // namespace
