// The sessions of the client interface that system tests work through.
// LogonSystemTest: the kit's administrator logs on through the public logon
// under the program name a test gives, the logon's information block goes
// back at once, and a session still open at the end is logged off.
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
#include "kqzlc.h"
#include "kqzlcord.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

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

    SIMSESSION *h = nullptr;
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
