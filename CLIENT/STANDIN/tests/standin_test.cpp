/*
 * The stand-ins: every module STANDINS lists loads by name with every entry
 * it names; each entry answers as a component that is not there (the codes
 * its callers already handle), and a component a person opens shows one
 * information box 6995, and nothing else.
 */
#include "kqzcomponents.h"

#include "clienttexts.h"
#include "fixture.h"
#include "kqzaumem.h"
#include "kqzoar.h"

#include "kqz/dos_proc.h"
#include "kqz/win.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

class StandIn : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        setenv("KQZBOXANSWERS", "", 1);
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        ULONG fl = FCF_TITLEBAR;
        owner_ = WinCreateStdWindow(HWND_DESKTOP, 0, &fl, nullptr, "main", 0, 0, 0, nullptr);
    }
    void TearDown() override
    {
        WinDestroyWindow(owner_);
        WinDestroyMsgQueue(hmq_);
        unsetenv("KQZBOXANSWERS");
        FreshRoot::TearDown();
    }
    HAB hab_ = 0;
    HMQ hmq_ = 0;
    HWND owner_ = 0;
};

size_t Count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST_F(StandIn, EveryListedEntryLoadsByName)
{
    std::ifstream list(KQZ_STANDINS_FILE);
    ASSERT_TRUE(list.good());
    std::string line;
    int modules = 0;
    while (std::getline(list, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string module, bar, entry;
        fields >> module >> bar;
        ASSERT_EQ(bar, "|") << line;
        char fail[64] = {};
        HMODULE h = 0;
        ASSERT_EQ(DosLoadModule(fail, sizeof fail, module.c_str(), &h), NO_ERROR) << module;
        while (fields >> entry && entry != "|") {
            if (entry == "(data)")
                continue;
            PFN p = nullptr;
            EXPECT_EQ(DosQueryProcAddr(h, 0, entry.c_str(), &p), NO_ERROR) << module << " " << entry;
        }
        EXPECT_EQ(entry, "|") << line; // an issue title follows
        ++modules;
    }
    EXPECT_EQ(modules, 1);
}

// Each entry's answer, and whether it showed the box (the components a
// person opens) or stayed silent (what the program asks by itself).
TEST_F(StandIn, EntriesAnswerNotAvailable)
{
    struct Row {
        const char *name;
        std::function<ULONG(RCSTRUCT &)> call;
        ULONG result;
        uintptr_t param1;
        bool box;
    };
    ASYNCCTLSTRUCT async{ASYNCCTLSTRUCT_STRUCT, FM_OPT_ASYNC, 0, 0, 0, 0};
    const Row rows[] = {
        {"Qx3RequestCloseExport", [&](RCSTRUCT &rc) { return Qx3RequestCloseExport(&async, &rc); }, MM_RC_NOTHING_RUNS,
         MM_CLOSE_NONE, false},
        {"Qx3ExportItems", [&](RCSTRUCT &rc) { return Qx3ExportItems(nullptr, 1, "A1001001A00A00A0", &async, &rc); },
         MM_RC_START_FAILED, 0, false},
    };
    for (const Row &row : rows) {
        RCSTRUCT rc{};
        rc.ulStruct = RCSTRUCT_STRUCT;
        rc.ulParam1 = 77;
        testing::internal::CaptureStderr();
        const ULONG r = row.call(rc);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(r, row.result) << row.name;
        if (row.param1) {
            EXPECT_EQ(rc.ulParam1, row.param1) << row.name;
        }
        EXPECT_EQ(Count(log, "message box 6995"), row.box ? 1u : 0u) << row.name << "\n" << log;
        EXPECT_EQ(Count(log, "message box"), row.box ? 1u : 0u) << row.name << "\n" << log;
        if (row.box) {
            EXPECT_NE(log.find("not available"), std::string::npos) << log;
        }
    }
    EXPECT_EQ(pCCSHandler, nullptr);
}

// The box's message, its help panel and its caption exist.
TEST_F(StandIn, TheBoxsTextsExist)
{
    EXPECT_TRUE(kqz::clienttexts::HasMessage(6995));
    EXPECT_EQ(kqz::clienttexts::HelpPanels().count(6995), 1u);
    HMODULE res = 0;
    ASSERT_EQ(GetResourceDLLHandle(&res), NO_ERROR);
    char caption[65] = {};
    EXPECT_GT(WinLoadString(hab_, res, 25088, sizeof caption, caption), 0);
}

} // namespace
