// Item requests against the kit's library: folders give their documents and
// no record of their own, each document one record in list order with the
// session's user and library and no password, and a selection without a
// document to fax (an empty folder, or documents of a class whose privileges
// do not let the user fax) ends with its box and no dialog.
#include "sendkit.h"

#include "kqzaucf.h"
#include "lowusers.h"
#include "syslogon.h"

#include "kqz/dos_proc.h"
#include "kqz/faxrec.h"
#include "kqz/win_driver.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace kqz::syskit {
namespace {

using namespace kqz::fa;
namespace fx = kqz::fax;

// Drives Qx3FaxItems with the real ports against a library the fixture logs on to, while a send
// module of the tests stands where the spool's would be and keeps the records it is given. A test
// creates items, passes their ids to Fax, which returns once the request's thread has ended, and
// then compares the records from Seen with the box numbers from Boxes. Both are read after that
// end, because the request runs on its own thread. The session h is shared state: Fax uses
// whichever session it holds at the time.
constexpr USHORT kLogonNumber = 25081;

class FaxLibrary : public LoggedOnSystemTest {
protected:
    FaxLibrary() : LoggedOnSystemTest("KQZOFACL") { options_.objectServer = false; }
    void SetUp() override
    {
        LoggedOnSystemTest::SetUp();
        // A skipped or failed base SetUp returns only from itself, so it is asked for here, before
        // h is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        const USHORT init = Qx3InitAuCnf(h, kAdmin, 0, 0, kLogonNumber, kLibrary);
        ASSERT_TRUE(init == 0 || init == AUCF_RC_INITIALISED) << init << system_.Logs();
        // Set once the configuration is accepted. TearDown also runs after a failed SetUp, and
        // this flag keeps it from ending a configuration that was not begun.
        cnf_ = true;
        setenv("KQZBOXANSWERS", "", 1);
        P() = RealPorts();
        ASSERT_TRUE(send_.Install(system_.root()));
        Boxes();
    }
    void TearDown() override
    {
        if (cnf_)
            Qx3TermAuCnf(kAdmin);
        LoggedOnSystemTest::TearDown();
    }
    std::string Item(USHORT type, const char *title)
    {
        const Created c = CreateItem(type, Class(), {Value(Attr(kTitle), title)});
        EXPECT_EQ(c.r, 0) << system_.Logs();
        return c.id;
    }
    bool AddTo(const std::string &folder, const std::string &item)
    {
        RCSTRUCT rc{};
        return ZarUdiAddFolderItem(h, const_cast<char *>(folder.c_str()), const_cast<char *>(item.c_str()), nullptr,
                                   &rc) == 0;
    }
    // Faxes the ids and waits for the request's end.
    void Fax(const std::vector<std::string> &ids)
    {
        std::string list;
        for (const std::string &id : ids) {
            std::string field(PMTEXT_ITEMID_SIZE, '\0');
            // Copies at most 16 bytes into a zero-filled field of 17, so the last byte stays zero.
            // An id of 10 characters is followed by 7 zeros, which keeps the next id on its
            // 17-byte step.
            std::memcpy(field.data(), id.data(), std::min<size_t>(id.size(), PMTEXT_ITEMID_SIZE - 1));
            list += field;
        }
        // Read before the request starts; a request that ended before a later reading would
        // already be counted, and the loop below would wait in vain.
        const size_t before = EndedRequests();
        RCSTRUCT rc{};
        rc.ulStruct = RCSTRUCT_STRUCT;
        ASSERT_EQ(Qx3FaxItems(h, static_cast<ULONG>(ids.size()), list.data(), &rc), 0u);
        bool ended = false;
        // Looks up to 6000 times, 10 ms apart, so a request has about a minute to end.
        for (int i = 0; i < 6000 && !ended; ++i) {
            ended = EndedRequests() == before + 1;
            if (!ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(ended) << system_.Logs();
    }
    std::vector<SendSeen> Seen() const { return send_.Seen(); }
    static std::vector<ULONG> Boxes()
    {
        WDRVBOX boxes[16];
        ULONG n = 0;
        WinDrvQueryBoxes(boxes, 16, &n);
        std::vector<ULONG> numbers;
        // Dialogs are left out, so an empty result means that no message box was shown, not that
        // no window was.
        for (ULONG i = 0; i < n; ++i)
            if (!boxes[i].fDialog)
                numbers.push_back(boxes[i].ulMessage);
        return numbers;
    }
    bool cnf_ = false;
    TestSendModule send_;
};

TEST_P(FaxLibrary, AFolderGivesItsDocumentsAndEachDocumentOneRecord)
{
    const std::string d1 = Item(PMTEXT_TYPE_DOCUMENT, "D1"), d2 = Item(PMTEXT_TYPE_DOCUMENT, "D2"),
                      d3 = Item(PMTEXT_TYPE_DOCUMENT, "D3"), folder = Item(PMTEXT_TYPE_FOLDER, "F1");
    ASSERT_TRUE(AddTo(folder, d2));
    ASSERT_TRUE(AddTo(folder, d3));
    TOCENTRYSTRUCT *entries = nullptr;
    USHORT n = 0;
    ASSERT_EQ(GetItemsInFolder2(h, folder.c_str(), &entries, &n), 0);
    ASSERT_EQ(n, 2);
    // The folder's documents are expected in the order the library lists them, not in the order
    // they were added. The strings copy the ids, so the list can be freed before the request runs.
    std::vector<std::string> want{entries[0].szItemID, entries[1].szItemID, d1};
    FreeFolderList2(entries);

    // The folder, a document, and the document once more: three records, no folder's.
    ASSERT_NO_FATAL_FAILURE(Fax({folder, d1, d2}));
    const std::vector<SendSeen> seen = Seen();
    ASSERT_EQ(seen.size(), 1u) << system_.Logs();
    // Four documents would be counted if d2, selected both through its folder and by itself, were
    // not merged; the folder's own id would make one more.
    ASSERT_EQ(seen[0].count, 3);
    EXPECT_EQ(seen[0].block.size(), 3 * fx::kItemRecordSize);
    ASSERT_EQ(fx::CheckRequest(seen[0].block, 3), fx::RecordFault::None);
    const auto records = fx::DecodeRequest(seen[0].block, 3);
    ASSERT_TRUE(records);
    std::string admin = kAdmin;
    // The record carries the user id in capitals, so the expected value is raised the same way.
    for (char &ch : admin)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    for (size_t i = 0; i < 3; ++i) {
        const fx::SendRecord &r = (*records)[i];
        EXPECT_EQ(r.user.itemId, want[i]) << i;
        EXPECT_EQ(r.user.userId, admin);
        EXPECT_EQ(r.user.library, kLibrary);
        EXPECT_EQ(r.name, "(no name)") << "the snapshot's name: the kit's view names nothing";
        // Record i starts at i times the record size, and the password lies at its offset within
        // that record's user block. Raw bytes are compared, so anything left after a first zero
        // would show too.
        const uint8_t *password =
            seen[0].block.data() + i * fx::kItemRecordSize + fx::kOffUserInfo + fx::kUiOffPassword;
        EXPECT_EQ(std::vector<uint8_t>(password, password + fx::kUiPasswordLen),
                  std::vector<uint8_t>(fx::kUiPasswordLen, 0));
    }
    EXPECT_TRUE(Boxes().empty());
}

TEST_P(FaxLibrary, NothingToFaxShowsItsBoxAndNoDialog)
{
    const std::string empty = Item(PMTEXT_TYPE_FOLDER, "Empty");
    ASSERT_NO_FATAL_FAILURE(Fax({empty}));
    EXPECT_TRUE(Seen().empty());
    EXPECT_EQ(Boxes(), std::vector<ULONG>{kMsgNothingToFax});
}

// A user whose privilege set lacks one of the two the fax side asks for (the
// flag of code 4, or the one of code 164 that no other code reads) gets no
// record of the document the administrator may fax.
TEST_P(FaxLibrary, ADocumentThePrivilegeTestRefusesGetsNoRecord)
{
    const std::string doc = Item(PMTEXT_TYPE_DOCUMENT, "D1");
    USERINFOSTRUCT admin{};
    ASSERT_TRUE(AdminRecord(h, &admin));
    RCSTRUCT rc{};
    ASSERT_EQ(Qx3ListPrivSet(h, admin.szPrivSetName, nullptr, &rc), 0);
    ASSERT_EQ(rc.ulParam2, 1u);
    // The set is copied by value because the list it lies in is freed on the next line.
    const PRIVILEGESTRUCT adminSet = *reinterpret_cast<const PRIVILEGESTRUCT *>(rc.ulParam1);
    Free(rc.ulParam1);
    struct Row {
        const char *user, *set;
        size_t flag;
    };
    const Row rows[] = {{"NOFAXA", "NOFAXSETA", 188}, {"NOFAXB", "NOFAXSETB", 264}};
    SIMSESSION *const self = h;
    // The control for the rows below: with the full set the answer is 1 for this same document, so
    // a 0 there comes from the flag taken away.
    EXPECT_EQ(HavePrivelege(self, doc.c_str()), 1u) << "the administrator may fax it";
    for (const Row &row : rows) {
        // Each row starts again from the administrator's set, so exactly one flag differs and the
        // first row's change does not reach the second.
        PRIVILEGESTRUCT set = adminSet;
        set.ulStruct = PRIVILEGESTRUCT_STRUCT;
        std::snprintf(set.szPrivName, sizeof set.szPrivName, "%s", row.set);
        std::snprintf(set.szPrivDesc, sizeof set.szPrivDesc, "%s", "No fax");
        set.szPrivilege[row.flag] = '0';
        rc = RCSTRUCT{};
        ASSERT_EQ(Qx3CreatePrivSet(h, &set, nullptr, &rc), 0) << row.user << system_.Logs();
        SIMSESSION *clerk = AddUserLikeAdmin(h, admin, row.user, "FAXPW1", row.set);
        ASSERT_NE(clerk, nullptr) << row.user << system_.Logs();
        EXPECT_EQ(HavePrivelege(clerk, doc.c_str()), 0u) << row.user;
        h = clerk;
        // Fax takes its session from h, hence the exchange around it. A fatal failure in Fax
        // returns only from Fax, so h is put back in that case too and TearDown finds the
        // administrator's session.
        Fax({doc});
        h = self;
        EXPECT_TRUE(Seen().empty()) << row.user;
        EXPECT_EQ(Boxes(), std::vector<ULONG>{kMsgNothingToFax}) << row.user;
        RCSTRUCT off{};
        ZarUdiLogoff(clerk, nullptr, &off);
    }
}

// The cases above are run for the backends named here, which is SQLite alone.
INSTANTIATE_TEST_SUITE_P(Kit, FaxLibrary, ::testing::Values(kqz::sql::Backend::kSQLite), BackendCaseName);

} // namespace
} // namespace kqz::syskit
