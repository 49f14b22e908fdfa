// A fresh root with an installation key, the library client's stand-in
// neighbours reset, and helpers that open sessions through them.
#ifndef KQZ_LCSESSFIX_H
#define KQZ_LCSESSFIX_H

#include "fixture.h"
#include "kqzcmn.h"
#include "kqzlc.h"
#include "kqzlcblk.h"
#include "lcfake.h"

#include <gtest/gtest.h>

#include <string>

class LcSessionFixture : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        ASSERT_EQ(CmnCreateKey(), 0u);
        fake = &kqz::lcfake::Reset();
    }
    void TearDown() override
    {
        for (PLIBSESSION &p : open)
            if (p)
                (void)LibEndSession(p);
        FreshRoot::TearDown();
    }

    // A started session that the fixture ends unless the test does.
    PLIBSESSION Start(const char *pszClient = "")
    {
        PLIBSESSION p = nullptr;
        EXPECT_EQ(LibStartSession("", "", pszClient, "", 0, 0, &p, 0), 0);
        open.push_back(p);
        return p;
    }
    // Started, library chosen and connected.
    PLIBSESSION Connected(const char *pszPatron = "ALICE", const char *pszPassword = "secret")
    {
        PLIBSESSION p = Start();
        EXPECT_EQ(LibChooseLibrary(p, "LIBRARY", "APP", pszPatron, pszPassword, 0, nullptr, 0, nullptr, nullptr), 0);
        EXPECT_EQ(LibConnectLibrary(p, LC_CONNECT_PRIORITY), 0);
        return p;
    }
    void Forget(PLIBSESSION p)
    {
        for (PLIBSESSION &q : open)
            if (q == p)
                q = nullptr;
    }
    static kqz::lcblk::LibRequestBlock HeaderOf(const kqz::lcfake::Request &r)
    {
        kqz::lcblk::LibRequestBlock h{};
        EXPECT_TRUE(kqz::lcblk::DecodeRequestHeader(r.block.data(), r.block.size(), &h));
        return h;
    }
    // The 8 bytes a password leaves the workstation as.
    static std::string Enciphered(const char *pszUpperCased)
    {
        char szIn[9] = {}, szOut[9] = {};
        std::strncpy(szIn, pszUpperCased, 8);
        EXPECT_EQ(CmnEncrypt(szIn, szOut), 0);
        return std::string(szOut, 8);
    }

    kqz::lcfake::Fake *fake = nullptr;
    std::vector<PLIBSESSION> open;
};

#endif
