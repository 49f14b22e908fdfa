// The default privilege exit leaves the chosen set alone, and the list
// comparison collates by the process's locale.
#include "fixture.h"
#include "kqzsaxt.h"

#include "kqz/dos.h"
#include "kqz/win.h"

#include <cstdlib>
#include <string>

namespace {

// The comparison asks the process's country: a German one, set before anything reads it.
const bool german = setenv("LC_ALL", "de_DE.UTF-8", 1) == 0 && setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0;

template <class F>
F *Entry(HMODULE mod, const char *name)
{
    PFN fn = nullptr;
    EXPECT_EQ(DosQueryProcAddr(mod, 0, name, &fn), NO_ERROR) << name;
    return reinterpret_cast<F *>(reinterpret_cast<void (*)()>(fn));
}

class DefaultAdminExits : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        ASSERT_TRUE(german);
        hab_ = WinInitialize(0);
        char fail[256] = {};
        ASSERT_EQ(DosLoadModule(fail, sizeof fail, SAXT_MODULE, &mod_), NO_ERROR) << fail;
    }
    void TearDown() override
    {
        WinTerminate(hab_);
        FreshRoot::TearDown();
    }
    HAB hab_ = 0;
    HMODULE mod_ = 0;
};

TEST_F(DefaultAdminExits, PrivilegeTextStaysAsChosen)
{
    auto *change = Entry<QX3EXITCHANGEAPPLPRIV>(mod_, "Qx3ExitChangeApplPriv");
    ASSERT_TRUE(change);
    std::string text(SAXT_PRIV_CHARS, '0');
    text[3] = text[104] = text[399] = '1';
    const std::string chosen = text;
    EXPECT_EQ(change(nullptr, "KQZADMIN", 0, 0, 0, text.data()), 0);
    EXPECT_EQ(text, chosen);
}

TEST_F(DefaultAdminExits, CompareByTheLocalesCollation)
{
    auto *compare = Entry<QX3EXITCOMPARESTRINGS>(mod_, "Qx3ExitCompareStrings");
    ASSERT_TRUE(compare);
    struct Case {
        const char *a, *b;
        USHORT result;
    } cases[] = {
        {"Birne", "Birne", WCS_EQ},        {"", "", WCS_EQ},
        {"\xC3\x84pfel", "Birne", WCS_LT}, // an umlaut sorts with its letter, not after "Z"
        {"Birne", "\xC3\x84pfel", WCS_GT}, {"Zitrone", "\xC3\x84pfel", WCS_GT},
        {"apfel", "Birne", WCS_LT},
    };
    for (const Case &c : cases)
        EXPECT_EQ(compare(hab_, c.a, c.b), c.result) << c.a << " / " << c.b;
    EXPECT_EQ(compare(hab_, nullptr, "x"), WCS_ERROR);
}

} // namespace
