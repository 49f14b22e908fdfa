// The sessions of the client interface that system tests work through.
// LogonSystemTest: the kit's administrator logs on through the public logon
// under the program name a test gives, the logon's information block goes
// back at once, and a session still open at the end is logged off.
// The class helpers define attributes and classes through the public
// calls and wait, over fresh logons, until the class's module is built.
// LoggedOnSystemTest: a LogonSystemTest logged on from its start under the
// program name its test gives, with the helpers that create items of the
// kit's class.
// HeldLogon: the administrator's logon held at the library server by a
// library-client session of its own, as another workstation's would be.
// LightSessionSystemTest: a light session built by hand over a library
// session of the administrator, with its handle registered, for the tests
// that call the operations without a logon. Only the tests that reach the
// client interface include this; the kit itself knows nothing of it.
#ifndef KQZ_SYSLOGON_H
#define KQZ_SYSLOGON_H

#include "syskit.h"

#include "kqzapi.h"
#include "kqzfmcheckout.h"
#include "kqzfmcore.h"
#include "kqzfmutil.h"
#include "kqzfmwf.h"
#include "kqzlc.h"
#include "kqzlcord.h"
#include "kqzlcpart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace kqz::syskit {

class LogonSystemTest : public SystemTest {
protected:
    void TearDown() override
    {
        if (h)
            Logoff();
        SystemTest::TearDown();
    }
    // Logs on as the administrator; fSession as ZarUdiLogon takes it.
    void Logon(const char *pszProgram, ULONG fSession = 0)
    {
        pszProgram_ = pszProgram;
        fSession_ = fSession;
        RCSTRUCT rc{};
        ASSERT_EQ(ZarUdiLogon(kLibrary, pszProgram, kAdmin, system_.adminPassword().c_str(), nullptr, nullptr, nullptr,
                              fSession, nullptr, &rc),
                  0)
            << system_.Logs();
        h = reinterpret_cast<SIMSESSION *>(rc.ulParam1);
        ASSERT_NE(h, nullptr);
        if (rc.ulParam2)
            Free(rc.ulParam2);
    }
    void Logoff()
    {
        RCSTRUCT rc{};
        EXPECT_EQ(ZarUdiLogoff(h, nullptr, &rc), 0) << system_.Logs();
        h = nullptr;
    }
    // Gives a block that a call handed out back; it must be one.
    void Free(uintptr_t block)
    {
        RCSTRUCT rc{};
        EXPECT_EQ(ZarUdiFree(h, reinterpret_cast<void *>(block), &rc), 0);
    }
    QX3SESSION *Session() const { return static_cast<QX3SESSION *>(h->pPlatsession); }

    // A new work basket without a load limit, under the access list the
    // library is made with: its id, empty when none came back.
    std::string NewWorkBasket(const char *pszName)
    {
        WORKBASKETINFOSTRUCT wb{};
        wb.cbStruct = WORKBASKETINFOSTRUCT_STRUCT;
        std::strcpy(wb.szWorkBasketName, pszName);
        std::strcpy(wb.chAccessListName, "All Privileges");
        wb.usWBLoadLimit = 0xFFFF;
        RCSTRUCT rc{};
        EXPECT_EQ(Qx3CreateWorkBasket(h, &wb, nullptr, &rc), 0) << system_.Logs();
        if (!rc.ulParam1)
            return {};
        std::string id(reinterpret_cast<const char *>(rc.ulParam1));
        Free(rc.ulParam1);
        return id;
    }

    // A new attribute of the type and length bounds: its id.
    USHORT CreateAttr(const std::string &name, USHORT usType, LONG lMin, LONG lMax)
    {
        ATTRINFOSTRUCT a{};
        a.ulStruct = ATTRINFOSTRUCT_STRUCT;
        a.usAttrType = usType;
        a.lMin = lMin;
        a.lMax = lMax;
        std::snprintf(a.szAttributeName, sizeof a.szAttributeName, "%s", name.c_str());
        std::snprintf(a.achLanguageCode, sizeof a.achLanguageCode, "%s", kDefinitionLanguage);
        RCSTRUCT rc{};
        EXPECT_EQ(Qx3CreateAttr(h, &a, nullptr, &rc), 0) << name << "\n" << system_.Logs();
        return static_cast<USHORT>(rc.ulParam1);
    }
    // An attribute of a class that its view reads and updates.
    static CLASSATTRSTRUCT ClassAttr(USHORT id, bool required = false)
    {
        return CLASSATTRSTRUCT{CLASSATTRSTRUCT_STRUCT, static_cast<BOOL32>(required ? 1 : 0), kViewReadAndUpdate, id};
    }
    // A new class under the access list that grants everything, its module
    // built and seen by a new logon under the last program name: its id. A
    // session sees a class from its next logon on, and the module is built
    // only once a session has seen it.
    USHORT DefineClass(const char *name, std::vector<CLASSATTRSTRUCT> attrs)
    {
        CLASSINFOSTRUCT c{};
        c.ulStruct = CLASSINFOSTRUCT_STRUCT;
        std::snprintf(c.szClassName, sizeof c.szClassName, "%s", name);
        std::snprintf(c.achLanguageCode, sizeof c.achLanguageCode, "%s", kDefinitionLanguage);
        std::snprintf(c.szACLName, sizeof c.szACLName, "%s", kAllPrivileges);
        c.usNbrAttrIds = static_cast<USHORT>(attrs.size());
        c.pClassAttrStruct = attrs.data();
        RCSTRUCT rc{};
        EXPECT_EQ(Qx3CreateClass(h, &c, 0, FM_ACL_BY_NAME, nullptr, &rc), 0) << system_.Logs();
        const auto id = static_cast<USHORT>(rc.ulParam1);
        Relogon();
        uintptr_t status = kClassModuleRequested;
        const auto until = std::chrono::steady_clock::now() + kClassModuleWait;
        for (auto pause = std::chrono::milliseconds(50); std::chrono::steady_clock::now() < until;
             pause = std::min(pause * 2, std::chrono::milliseconds(1000))) {
            rc = RCSTRUCT{};
            EXPECT_EQ(Qx3GetIndexClassStatus(h, id, nullptr, &rc), 0);
            status = rc.ulParam1;
            if (status != kClassModuleRequested && status != kClassModuleBuilding)
                break;
            std::this_thread::sleep_for(pause);
        }
        EXPECT_EQ(status, kClassModuleBuilt) << system_.Logs();
        Relogon();
        return id;
    }

    SIMSESSION *h = nullptr;

private:
    static constexpr const char *kDefinitionLanguage = "ENU";
    // The library's built-in access list that grants everything.
    static constexpr const char *kAllPrivileges = "All Privileges";
    static constexpr ULONG kViewReadAndUpdate = 6;
    // A class's module: built, asked for, being built.
    static constexpr uintptr_t kClassModuleBuilt = 0, kClassModuleRequested = 0xFFFF, kClassModuleBuilding = 7376;
    static constexpr auto kClassModuleWait = std::chrono::seconds(300);

    void Relogon()
    {
        Logoff();
        Logon(pszProgram_, fSession_);
    }

    const char *pszProgram_ = nullptr;
    ULONG fSession_ = 0;
};

class LoggedOnSystemTest : public LogonSystemTest {
protected:
    explicit LoggedOnSystemTest(const char *pszProgram) : pszLogonProgram_(pszProgram) {}

    void SetUp() override
    {
        SystemTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Logon(pszLogonProgram_);
    }
    USHORT Attr(size_t i) const { return static_cast<USHORT>(system_.indexClass().attrs[i]); }
    USHORT Class() const { return static_cast<USHORT>(system_.indexClass().id); }
    static ATTRLISTSTRUCT Value(USHORT id, const char *value)
    {
        return ATTRLISTSTRUCT{ATTRLISTSTRUCT_STRUCT, const_cast<char *>(value), 0, id, 0};
    }

    // What ZarUdiCreateItem answered: its code, the count of ids it handed
    // out, and the new item's id (empty when the call failed).
    struct Created {
        LONG r = 0;
        USHORT usCount = 0;
        std::string id;
    };
    Created CreateItem(USHORT usType, USHORT usClass, std::vector<ATTRLISTSTRUCT> attrs)
    {
        RCSTRUCT rc{};
        Created out;
        out.r = ZarUdiCreateItem(h, usType, usClass, static_cast<USHORT>(attrs.size()),
                                 attrs.empty() ? nullptr : attrs.data(), 0, nullptr, &rc);
        out.usCount = rc.usParam;
        if (out.r == 0 && rc.ulParam1) {
            out.id = reinterpret_cast<const char *>(rc.ulParam1);
            Free(rc.ulParam1);
        }
        return out;
    }

private:
    const char *pszLogonProgram_;
};

// A logon of the user held at the library server by a library-client session
// of its own: its one request opens the library-server session with the
// user's logon and leaves the transaction open, so the logon lasts until the
// session ends. (The library client's own connection is left out: it ends
// its transaction, and the library server counts that connection's logon
// until its session has ended, which another logon of the user may overtake.)
class HeldLogon {
public:
    HeldLogon() = default;
    ~HeldLogon() { End(); }
    HeldLogon(const HeldLogon &) = delete;
    HeldLogon &operator=(const HeldLogon &) = delete;

    // The library's code for the administrator's logon from the client
    // (program) name: 0 when the user is logged on now.
    int32_t Start(const char *pszClient, const std::string &password)
    {
        std::string upper = password;
        for (char &ch : upper)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (LibStartSession("KQZCACHE", "", pszClient, "", 0, 0, &lib_, 0) != 0 ||
            LibChooseLibrary(lib_, kLibrary, pszClient, kAdmin, upper.c_str(), 0, nullptr, 0, nullptr, nullptr) != 0 ||
            LibMarkSessionConnected(lib_) != 0 || LibQueryPatronPrivs(lib_, 0, nullptr) != 0)
            return -1;
        LSTELEMHANDLE *response = Exchange();
        if (!response)
            return -1;
        uint16_t code = 0;
        int32_t library = -1, sql = 0, os = 0, cache = 0, iso = 0;
        if (LibGetReplyInfo(response, 0, &code, &library, &sql, &os, &cache, &iso, nullptr, nullptr) != 0)
            library = -1;
        (void)LibFreeItemPart(lib_, LC_REPLY_MODE_RELEASE, response);
        return library;
    }
    // Ends the transaction, then the session, whose disconnection logs the
    // user off at this workstation unless the transaction's end did already
    // (its answer is then that the user is not logged on).
    void End()
    {
        if (!lib_)
            return;
        if (LibEndTransaction(lib_, LC_END_COMMIT) == 0)
            if (LSTELEMHANDLE *response = Exchange())
                (void)LibFreeItemPart(lib_, LC_REPLY_MODE_RELEASE, response);
        (void)LibEndSession(lib_);
        lib_ = nullptr;
    }

private:
    static constexpr ULONG kResponseWaitMs = 120000;
    LSTELEMHANDLE *Exchange()
    {
        ULONG request = 0;
        LSTELEMHANDLE *response = nullptr;
        if (LibEndRequest(lib_, 0, 0, 0, 0, LC_REPLY_MODE_RELEASE, 0, 0, &request) != 0 ||
            LibGetResponse(lib_, request, kResponseWaitMs, &response) != 0)
            return nullptr;
        return response;
    }

    PLIBSESSION lib_ = nullptr;
};

class LightSessionSystemTest : public SystemTest {
protected:
    static constexpr ULONG kLightSessionType = 1;
    static constexpr const char *kSessionLanguage = "ENU";

    void TearDown() override
    {
        if (fRegistered)
            FmRetireHandle(&handle);
        FmCloseCallRegistry(&session);
        if (fCheckOuts_)
            FmFreeCheckOutList(&session);
        for (HMTX m :
             {session.hmtxTimeoutSem, session.hmtxDupSessionCounter, session.hmtxUserExitSem, session.hmtxCheckoutSem})
            if (m)
                (void)sCloseMutexSem(m);
        if (lib) {
            (void)LibDisconnectLibrary(lib);
            (void)LibEndSession(lib);
        }
        SystemTest::TearDown();
    }
    // Connects to the library under the program name and builds the light
    // session over it. fCheckOuts: the session names its user and keeps a
    // check-out list, as the calls that check items out need.
    void OpenLightSession(const char *pszProgram, bool fCheckOuts)
    {
        ASSERT_EQ(LibStartSession("", "", "", "", 0, 0, &lib, 0), 0);
        ASSERT_EQ(LibChooseLibrary(lib, kLibrary, pszProgram, kAdmin, system_.adminPassword().c_str(), 0, nullptr, 0,
                                   nullptr, nullptr),
                  0);
        ASSERT_EQ(LibConnectLibrary(lib, LC_CONNECT_PRIORITY), 0) << system_.Logs();
        session.fSessionType = kLightSessionType;
        session.pSession = lib;
        std::strcpy(session.pszDefaultLanguageCode, kSessionLanguage);
        if (fCheckOuts)
            std::strcpy(session.pszUserIDSession, kAdmin);
        for (ULONG &wait : session.ulTimeoutValues)
            wait = LC_RESPONSE_WAIT_MS;
        ASSERT_EQ(sCreateMutexSem(&session.hmtxTimeoutSem), 0);
        ASSERT_EQ(sCreateMutexSem(&session.hmtxDupSessionCounter), 0);
        ASSERT_EQ(sCreateMutexSem(&session.hmtxUserExitSem), 0);
        fCheckOuts_ = fCheckOuts;
        if (fCheckOuts) {
            ASSERT_EQ(sCreateMutexSem(&session.hmtxCheckoutSem), 0);
        }
        ASSERT_EQ(FmOpenCallRegistry(&session), 0);
        data.pSession = lib;
        std::memcpy(handle.pszPlatformType, "QX3", 4);
        handle.pPlatsession = &session;
        handle.pvPlatformData = &data;
        handle.ulCheckData = SIM_CHECK_DATA;
        ASSERT_EQ(FmRegisterHandle(&handle), 0);
        fRegistered = true;
    }

    PLIBSESSION lib = nullptr;
    QX3SESSION session{};
    QX3SESSIONDATA data{};
    SIMSESSION handle{};
    bool fRegistered = false;

private:
    bool fCheckOuts_ = false;
};

} // namespace kqz::syskit

#endif
