// Object servers, their collections and national languages through the
// public entries against the real servers of the test kit, on SQLite and
// PostgreSQL: each is defined, listed back field by field, changed and
// deleted, and the library's reserved object server is never listed.
#include "syslogon.h"

#include "kqzapi.h"
#include "kqzfmadmin.h"

#include <cstring>
#include <string>
#include <vector>

namespace kqz::syskit {
namespace {

class AdminSystem : public LogonSystemTest {
protected:
    void SetUp() override
    {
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
        EXPECT_EQ(rc.usParam, 1);
        const auto *p = reinterpret_cast<const OBJSERVINFOSTRUCT *>(rc.ulParam1);
        std::vector<OBJSERVINFOSTRUCT> out(p, p + (p ? rc.ulParam2 : 0));
        if (p)
            Free(rc.ulParam1);
        return out;
    }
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
    static OBJSERVINFOSTRUCT Server(const char *pszName)
    {
        OBJSERVINFOSTRUCT o{};
        o.ulStruct = OBJSERVINFOSTRUCT_SIZE;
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
    const size_t before = Servers().size();

    OBJSERVINFOSTRUCT os = Server("objserv9");
    RCSTRUCT rc{};
    ASSERT_EQ(Qx3DefineObjServ(h, &os, nullptr, FM_DEFINE_ADD, nullptr, &rc), 0) << system_.Logs();
    EXPECT_STREQ(os.szObjServName, "objserv9") << "the caller's record keeps its name";
    std::vector<OBJSERVINFOSTRUCT> servers = Servers();
    ASSERT_EQ(servers.size(), before + 1);
    const OBJSERVINFOSTRUCT *got = nullptr;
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
    std::strcpy(change.szSysID, "SYS2");
    ASSERT_EQ(Qx3DefineObjServ(h, &change, nullptr, FM_DEFINE_CHANGE, nullptr, &rc), 0) << system_.Logs();
    servers = Servers();
    for (const OBJSERVINFOSTRUCT &o : servers)
        if (o.sObjServCode == code) {
            EXPECT_STREQ(o.szSysID, "SYS2");
            EXPECT_EQ(o.ulPort, 7001u);
        }

    ASSERT_EQ(Qx3DefineObjServColl(h, FM_DEFINE_DELETE, server, coll, nullptr, nullptr, &rc), 0) << system_.Logs();
    EXPECT_TRUE(Collections(server).empty());
    ASSERT_EQ(Qx3DefineObjServ(h, &os, nullptr, FM_DEFINE_DELETE, nullptr, &rc), 0) << system_.Logs();
    EXPECT_EQ(Servers().size(), before);
}

TEST_P(AdminSystem, ANationalLanguageIsDefinedListedAndDeleted)
{
    char code[] = "FRA", name[] = "Francais", renamed[] = "French";
    auto find = [this](const char *pszCode) -> std::string {
        for (const NATLANGSINFOSTRUCT &l : Languages())
            if (std::strcmp(l.szLanguageCode, pszCode) == 0)
                return l.szLanguageName;
        return "-";
    };
    const std::string before = find(code);
    if (before != "-") {
        RCSTRUCT rc{};
        ASSERT_EQ(Qx3DefineNatLang(h, FM_DEFINE_DELETE, code, name, nullptr, &rc), 0) << system_.Logs();
    }
    RCSTRUCT rc{};
    ASSERT_EQ(Qx3DefineNatLang(h, FM_DEFINE_ADD, code, name, nullptr, &rc), 0) << system_.Logs();
    EXPECT_EQ(find(code), "Francais");
    ASSERT_EQ(Qx3DefineNatLang(h, FM_DEFINE_CHANGE, code, renamed, nullptr, &rc), 0) << system_.Logs();
    EXPECT_EQ(find(code), "French");
    ASSERT_EQ(Qx3DefineNatLang(h, FM_DEFINE_DELETE, code, renamed, nullptr, &rc), 0) << system_.Logs();
    EXPECT_EQ(find(code), "-");
}

INSTANTIATE_TEST_SUITE_P(Backends, AdminSystem, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit
