// A system test whose cases work through a session of the public logon: the
// kit's administrator logs on under the program name a test gives, the
// logon's information block goes back at once, and a session still open at
// the end is logged off. Only the tests that reach the public entries include
// this; the kit itself knows nothing of them.
#ifndef KQZ_SYSLOGON_H
#define KQZ_SYSLOGON_H

#include "syskit.h"

#include "kqzapi.h"

#include <gtest/gtest.h>

#include <cstdint>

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

} // namespace kqz::syskit

#endif
