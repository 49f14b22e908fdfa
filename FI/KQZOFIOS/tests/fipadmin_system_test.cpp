// Content classes, object servers, their collections and national languages
// through the public entries against the real servers of the test kit, on
// SQLite and PostgreSQL: each is defined, listed back field by field, changed
// and deleted; the library's reserved object server is never listed, and two
// administrators adding content classes at once get different numbers.
#include "syslogon.h"

#include "kqzapi.h"
#include "kqzfmadmin.h"

#include <cstring>
#include <thread>
#include <string>
#include <vector>

namespace kqz::syskit {
namespace {

// Helpers that turn each list call's result block into a vector. A block comes back as an address
// in ulParam1 and a count in ulParam2 and belongs to the caller, so each helper copies the records
// and frees the block at once; the tests then hold plain values.
class AdminSystem : public LogonSystemTest {
protected:
    void SetUp() override
    {
        // The options are set before SystemTest::SetUp runs with them. A skip inside that call
        // returns only from that call, so the logon needs its own check.
        options_.objectServer = false;
        options_.indexClass = false;
        SystemTest::SetUp();
        if (!IsSkipped())
            Logon("FIPADMIN");
    }
    std::vector<OBJSERVINFOSTRUCT> Servers()
    {
        RCSTRUCT rc{};
        EXPECT_EQ(Qx3ListObjServ(h, nullptr, &rc), 0) << system_.Logs();
        // The server list reports 1 here even when it has no block to hand back, which is why the
        // address is tested separately below.
        EXPECT_EQ(rc.usParam, 1);
        const auto *p = reinterpret_cast<const OBJSERVINFOSTRUCT *>(rc.ulParam1);
        // With a null address the range is null to null plus 0, an empty vector.
        std::vector<OBJSERVINFOSTRUCT> out(p, p + (p ? rc.ulParam2 : 0));
        if (p)
            Free(rc.ulParam1);
        return out;
    }
    // A null pszServer asks for the collections of the servers together, not of one.
    std::vector<COLLINFOSTRUCT> Collections(char *pszServer)
    {
        RCSTRUCT rc{};
        EXPECT_EQ(Qx3ListObjServColl(h, pszServer, nullptr, &rc), 0) << system_.Logs();
        const auto *p = reinterpret_cast<const COLLINFOSTRUCT *>(rc.ulParam1);
        std::vector<COLLINFOSTRUCT> out(p, p + (p ? rc.ulParam2 : 0));
        if (p)
            Free(rc.ulParam1);
        return out;
    }
    // No check of usParam, unlike in Servers: an empty language list reports 0 there.
    std::vector<NATLANGSINFOSTRUCT> Languages()
    {
        RCSTRUCT rc{};
        EXPECT_EQ(Qx3ListNatLang(h, nullptr, &rc), 0) << system_.Logs();
        const auto *p = reinterpret_cast<const NATLANGSINFOSTRUCT *>(rc.ulParam1);
        std::vector<NATLANGSINFOSTRUCT> out(p, p + (p ? rc.ulParam2 : 0));
        if (p)
            Free(rc.ulParam1);
        return out;
    }
    // A complete record for an add. Fields not set here stay zero, the server's code among them;
    // the tests read that code from the list afterwards.
    static OBJSERVINFOSTRUCT Server(const char *pszName)
    {
        OBJSERVINFOSTRUCT o{};
        o.ulStruct = OBJSERVINFOSTRUCT_STRUCT;
        std::strcpy(o.szObjServName, pszName);
        std::strcpy(o.szSysID, "SYS1");
        std::strcpy(o.szTxnName, "TXN1");
        std::strcpy(o.szHlqName, "HLQ1");
        std::strcpy(o.szInetAddr, "127.0.0.1");
        o.chConnType = 'T';
        o.ulPort = 7001;
        return o;
    }
};

TEST_P(AdminSystem, AnObjectServerWithACollectionIsDefinedListedChangedAndDeleted)
{
    for (const OBJSERVINFOSTRUCT &o : Servers())
        EXPECT_NE(o.sObjServCode, 0) << "the reserved server is never listed";
    // The test compares with this count instead of a fixed number, so servers already defined do
    // not disturb it.
    const size_t before = Servers().size();

    // The name goes in lower case and is looked for in upper case below: the call folds it for the
    // library but not in the caller's record.
    OBJSERVINFOSTRUCT os = Server("objserv9");
    RCSTRUCT rc{};
    ASSERT_EQ(Qx3DefineObjServ(h, &os, nullptr, FM_DEFINE_ADD, nullptr, &rc), 0) << system_.Logs();
    EXPECT_STREQ(os.szObjServName, "objserv9") << "the caller's record keeps its name";
    std::vector<OBJSERVINFOSTRUCT> servers = Servers();
    ASSERT_EQ(servers.size(), before + 1);
    const OBJSERVINFOSTRUCT *got = nullptr;
    // got points into servers and is valid only until that vector is assigned again; what is
    // needed later is copied out before then.
    for (const OBJSERVINFOSTRUCT &o : servers)
        if (std::strcmp(o.szObjServName, "OBJSERV9") == 0)
            got = &o;
    ASSERT_NE(got, nullptr);
    EXPECT_NE(got->sObjServCode, 0);
    EXPECT_STREQ(got->szSysID, "SYS1");
    EXPECT_STREQ(got->szTxnName, "TXN1");
    EXPECT_STREQ(got->szHlqName, "HLQ1");
    EXPECT_EQ(got->chConnType, 'T');
    EXPECT_EQ(got->ulPort, 7001u);
    EXPECT_STREQ(got->szInetAddr, "127.0.0.1");
    const SHORT code = got->sObjServCode;

    // Writable arrays, because the collection call folds the names in place: after the add, coll
    // itself reads "CBR.CLLCT001", and the later calls pass it in that form.
    char server[] = "objserv9", coll[] = "cbr.cllct001", renamed[] = "cbr.cllct002";
    ASSERT_EQ(Qx3DefineObjServColl(h, FM_DEFINE_ADD, server, coll, nullptr, nullptr, &rc), 0) << system_.Logs();
    EXPECT_STREQ(coll, "CBR.CLLCT001");
    std::vector<COLLINFOSTRUCT> colls = Collections(server);
    ASSERT_EQ(colls.size(), 1u);
    EXPECT_EQ(colls[0].sCollObjServCode, code);
    EXPECT_STREQ(colls[0].szSMSCollName, "CBR.CLLCT001");
    for (const COLLINFOSTRUCT &c : Collections(nullptr))
        EXPECT_NE(c.sCollObjServCode, 0) << "the reserved server's collections are never listed";

    // The library keeps a collection's name: a rename is refused and the
    // collection stays as it was.
    EXPECT_EQ(Qx3DefineObjServColl(h, FM_DEFINE_CHANGE, server, coll, renamed, nullptr, &rc), FM_RC_LIB_REQUEST_FAILED);
    colls = Collections(server);
    ASSERT_EQ(colls.size(), 1u);
    EXPECT_STREQ(colls[0].szSMSCollName, "CBR.CLLCT001");

    // A change of the system identifier alone.
    OBJSERVINFOSTRUCT change = *got;
    // The record is a copy of the listed one, so the system identifier is the one field that
    // differs; the port 7001 must come through the change unaltered.
    std::strcpy(change.szSysID, "SYS2");
    ASSERT_EQ(Qx3DefineObjServ(h, &change, nullptr, FM_DEFINE_CHANGE, nullptr, &rc), 0) << system_.Logs();
    servers = Servers();
    for (const OBJSERVINFOSTRUCT &o : servers)
        if (o.sObjServCode == code) {
            EXPECT_STREQ(o.szSysID, "SYS2");
            EXPECT_EQ(o.ulPort, 7001u);
        }

    // The collection goes before the server that holds it, and the server count then returns to
    // its starting value.
    ASSERT_EQ(Qx3DefineObjServColl(h, FM_DEFINE_DELETE, server, coll, nullptr, nullptr, &rc), 0) << system_.Logs();
    EXPECT_TRUE(Collections(server).empty());
    ASSERT_EQ(Qx3DefineObjServ(h, &os, nullptr, FM_DEFINE_DELETE, nullptr, &rc), 0) << system_.Logs();
    EXPECT_EQ(Servers().size(), before);
}

TEST_P(AdminSystem, ANationalLanguageIsDefinedListedAndDeleted)
{
    char code[] = "FRA", name[] = "Francais", renamed[] = "French";
    // Gives the name listed for a code, or "-" when the code is not listed. The name is returned
    // as a string of its own because the list it is read from ends with the call.
    auto find = [this](const char *pszCode) -> std::string {
        for (const NATLANGSINFOSTRUCT &l : Languages())
            if (std::strcmp(l.szLanguageCode, pszCode) == 0)
                return l.szLanguageName;
        return "-";
    };
    const std::string before = find(code);
    // A library that already has this code gets it deleted first, so that the add below starts
    // from its absence.
    if (before != "-") {
        RCSTRUCT rc{};
        ASSERT_EQ(Qx3DefineNatLang(h, FM_DEFINE_DELETE, code, name, nullptr, &rc), 0) << system_.Logs();
    }
    RCSTRUCT rc{};
    ASSERT_EQ(Qx3DefineNatLang(h, FM_DEFINE_ADD, code, name, nullptr, &rc), 0) << system_.Logs();
    EXPECT_EQ(find(code), "Francais");
    ASSERT_EQ(Qx3DefineNatLang(h, FM_DEFINE_CHANGE, code, renamed, nullptr, &rc), 0) << system_.Logs();
    EXPECT_EQ(find(code), "French");
    // A delete takes a name too; an empty one would be refused.
    ASSERT_EQ(Qx3DefineNatLang(h, FM_DEFINE_DELETE, code, renamed, nullptr, &rc), 0) << system_.Logs();
    EXPECT_EQ(find(code), "-");
}

// Content classes in the kit's library, which holds the content-class index
// class as every library installed with its system classes does.
class ContentClassSystem : public LogonSystemTest {
protected:
    void SetUp() override
    {
        options_.objectServer = false;
        options_.indexClass = false;
        // Two administrators add at once.
        options_.processors = 2;
        SystemTest::SetUp();
        // After a skip there is no library to log on to.
        if (IsSkipped())
            return;
        Logon("FIPCCLS");
    }
    // Takes the session as an argument. An empty range is an error code for this call, not a
    // success with no rows, so both results are accepted and the empty case yields an empty
    // vector.
    std::vector<CONTENTCLASSINFO> List(SIMSESSION *on, USHORT usType)
    {
        RCSTRUCT rc{};
        const LONG result = Qx3ListContentClasses(on, usType, nullptr, &rc);
        EXPECT_TRUE(result == 0 || result == FM_RC_NO_CONTENT_CLASSES) << result << "\n" << system_.Logs();
        const auto *p = reinterpret_cast<const CONTENTCLASSINFO *>(rc.ulParam1);
        std::vector<CONTENTCLASSINFO> out(p, p + (p ? rc.ulParam2 : 0));
        if (p)
            Free(rc.ulParam1);
        return out;
    }
    // The number stays 0 for an add, which fills it in; a change has to set it, since the class is
    // found by it.
    static CONTENTCLASSINFO Class(const char *pszName, const char *pszDesc)
    {
        CONTENTCLASSINFO c{};
        c.cbStruct = CONTENTCLASSINFO_STRUCT;
        std::strcpy(c.szCCName, pszName);
        std::strcpy(c.szCCDesc, pszDesc);
        return c;
    }
};

TEST_P(ContentClassSystem, AContentClassIsAddedChangedListedAndDeleted)
{
    // User classes are numbered from 4097, each add taking the highest number plus one: INVOICE
    // gets 4097, LETTER 4098. The second INVOICE is refused for its name and must leave no row,
    // hence the two entries listed below.
    CONTENTCLASSINFO first = Class("INVOICE", "Supplier invoices");
    RCSTRUCT rc{};
    ASSERT_EQ(Qx3AddContentClass(h, &first, nullptr, &rc), 0) << system_.Logs();
    EXPECT_EQ(first.usContentClsID, 4097);
    CONTENTCLASSINFO second = Class("LETTER", "");
    ASSERT_EQ(Qx3AddContentClass(h, &second, nullptr, &rc), 0) << system_.Logs();
    EXPECT_EQ(second.usContentClsID, 4098);
    CONTENTCLASSINFO again = Class("INVOICE", "");
    EXPECT_EQ(Qx3AddContentClass(h, &again, nullptr, &rc), FM_RC_CC_NAME_EXISTS);

    std::vector<CONTENTCLASSINFO> user = List(h, FM_CC_LIST_USER);
    ASSERT_EQ(user.size(), 2u);
    EXPECT_STREQ(user[0].szCCName, "INVOICE");
    EXPECT_STREQ(user[0].szCCDesc, "Supplier invoices");
    EXPECT_TRUE(List(h, FM_CC_LIST_SYSTEM).empty());

    // The number selects the class and the name has to agree with the stored one; the description
    // is what changes.
    CONTENTCLASSINFO change = Class("INVOICE", "Invoices of suppliers");
    change.usContentClsID = 4097;
    ASSERT_EQ(Qx3ModifyContentClass(h, &change, nullptr, &rc), 0) << system_.Logs();
    for (const CONTENTCLASSINFO &c : List(h, FM_CC_LIST_ALL)) {
        if (c.usContentClsID == 4097) {
            EXPECT_STREQ(c.szCCDesc, "Invoices of suppliers");
        }
    }
    // LETTER is the name of 4098, so giving it with 4097 is a mismatch, not a rename.
    change = Class("LETTER", "");
    change.usContentClsID = 4097;
    EXPECT_EQ(Qx3ModifyContentClass(h, &change, nullptr, &rc), FM_RC_CC_NAME_MISMATCH);

    ASSERT_EQ(Qx3DeleteContentClass(h, 4097, nullptr, &rc), 0) << system_.Logs();
    user = List(h, FM_CC_LIST_USER);
    ASSERT_EQ(user.size(), 1u);
    EXPECT_EQ(user[0].usContentClsID, 4098);
    // The first delete took the row away, so the number is no longer found.
    EXPECT_EQ(Qx3DeleteContentClass(h, 4097, nullptr, &rc), FM_RC_NO_CONTENT_CLASS);
}

TEST_P(ContentClassSystem, TwoAdministratorsAddingAtOnceGetDifferentNumbers)
{
    RCSTRUCT rc{};
    // A second session, so that the two adds run on separate connections to the library and the
    // numbering is contested there.
    ASSERT_EQ(ZarUdiLogon(kLibrary, "FIPCCLS", kAdmin, system_.adminPassword().c_str(), nullptr, nullptr, nullptr, 0,
                          nullptr, &rc),
              0)
        << system_.Logs();
    auto *other = reinterpret_cast<SIMSESSION *>(rc.ulParam1);
    if (rc.ulParam2)
        Free(rc.ulParam2);
    constexpr int kRounds = 5;
    for (int round = 0; round < kRounds; ++round) {
        const std::string na = "A" + std::to_string(round), nb = "B" + std::to_string(round);
        CONTENTCLASSINFO a = Class(na.c_str(), ""), b = Class(nb.c_str(), "");
        RCSTRUCT rcA{}, rcB{};
        LONG resultA = -1;
        // The calls share no record: each thread has its own class and its own result. The join
        // comes before resultA and a are read, and the checks stay on the test's own thread.
        std::thread t([&] { resultA = Qx3AddContentClass(h, &a, nullptr, &rcA); });
        const LONG resultB = Qx3AddContentClass(other, &b, nullptr, &rcB);
        t.join();
        ASSERT_EQ(resultA, 0) << system_.Logs();
        ASSERT_EQ(resultB, 0) << system_.Logs();
        EXPECT_NE(a.usContentClsID, b.usContentClsID);
    }
    const std::vector<CONTENTCLASSINFO> user = List(h, FM_CC_LIST_USER);
    ASSERT_EQ(user.size(), 2u * kRounds);
    // The check inside the loop compares only the two adds of one round; this one compares across
    // rounds. Ten classes give 45 pairs.
    for (size_t i = 0; i < user.size(); ++i)
        for (size_t j = i + 1; j < user.size(); ++j)
            EXPECT_NE(user[i].usContentClsID, user[j].usContentClsID);
    EXPECT_EQ(ZarUdiLogoff(other, nullptr, &rc), 0);
}

// Each test above runs once for each backend in the list.
INSTANTIATE_TEST_SUITE_P(Backends, ContentClassSystem, KQZ_SYSTEM_BACKENDS, BackendCaseName);

INSTANTIATE_TEST_SUITE_P(Backends, AdminSystem, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit
