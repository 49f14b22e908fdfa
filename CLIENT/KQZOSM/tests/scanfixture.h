// What the scan window's tests share: a session with its display over the
// real display and working-set modules, the tests' own scanning module unless
// a test takes the imaging layer's, the display's items chosen by their texts
// as a person reads them, and pages put into the session's working set as a
// scan does.
#ifndef KQZ_SM_SCANFIXTURE_H
#define KQZ_SM_SCANFIXTURE_H

#include "smglobals.h"
#include "smprivate.h"
#include "smsave.h"
#include "smsession.h"

#include "kqzaucf.h"
#include "kqzcomponents.h"
#include "syslogon.h"

#include "kqz/dos_proc.h"
#include "kqz/pages.h"
#include "kqz/sim_ws.h"
#include "kqz/sim_ops.h"
#include "kqz/win.h"
#include "kqz/win_driver.h"
#include "drvkit.h"
#include "menutext.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using kqz::syskit::kAdmin;
using kqz::syskit::kLibrary;
using namespace kqz::sm;

constexpr USHORT kLogonNumber = 25064;
constexpr ULONG kNotifyMsg = 18098;
// The session's items by the texts a person reads on them.
constexpr const char *kItemSaveDoc = "Save document", *kItemSaveAll = "Save all", *kItemSettings = "Settings...",
                     *kItemScan = "Scan", *kItemFax = "Fax";

// Chooses the display's item as a person would: WDRV_NOT_FOUND when the menu has none.
APIRET Choose(HWND frame, const char *text)
{
    HWND bar = 0;
    if (WinDrvControl(frame, FID_MENU, &bar) != NO_ERROR)
        return WDRV_NOT_FOUND;
    const USHORT id = kqz::win::testing::MenuItemByText(bar, text);
    return id ? WinDrvChooseMenu(frame, id) : WDRV_NOT_FOUND;
}
constexpr ULONG kDlgSettings = 14450, kMsgNoClasses = 6920;

using kqz::drvkit::AnswerOpen;

using PFNQUEUE = void (*)(ULONG);
using PFNCOUNTS = void (*)(int *, int *, int *);

class ScanWindowBase : public kqz::syskit::LogonSystemTest {
protected:
    ScanWindowBase()
    {
        options_.objectServer = false;
        options_.indexClass = false;
    }
    void SetUp() override
    {
        LogonSystemTest::SetUp();
        Logon("KQZOIMG");
        ASSERT_NO_FATAL_FAILURE(Prepare());
        const USHORT init = Qx3InitAuCnf(h, kAdmin, 0, 0, kLogonNumber, kLibrary);
        ASSERT_TRUE(init == 0 || init == AUCF_RC_INITIALISED) << init;
        const std::string root = system_.root();
        char fail[256] = {};
        HMODULE env = 0;
        PFN p = nullptr;
        if (fake_) {
            const std::string link = root + "/DLL/DorvS.so";
            unlink(link.c_str());
            ASSERT_EQ(symlink(KQZ_FAKESCANNER_FILE, link.c_str()), 0);
            HMODULE scan = 0;
            ASSERT_EQ(DosLoadModule(fail, sizeof fail, "DorvS", &scan), NO_ERROR) << fail;
            ASSERT_EQ(DosQueryProcAddr(scan, 0, "FakeScannerQueue", &p), NO_ERROR);
            queue = reinterpret_cast<PFNQUEUE>(reinterpret_cast<void (*)()>(p));
            ASSERT_EQ(DosQueryProcAddr(scan, 0, "FakeScannerCounts", &p), NO_ERROR);
            counts = reinterpret_cast<PFNCOUNTS>(reinterpret_cast<void (*)()>(p));
        }
        ASSERT_EQ(DosLoadModule(fail, sizeof fail, SIM_ENV_MODULE, &env), NO_ERROR);
        ASSERT_EQ(DosQueryProcAddr(env, 0, SIM_ENTRY_INITENV, &p), NO_ERROR);
        RCSTRUCT rc = Rc();
        const std::string work = root + "/WORK", exits = root + "/DLL";
        ASSERT_EQ(reinterpret_cast<PFNSIMOPSINITENV>(reinterpret_cast<void (*)()>(p))(0, 0, work.c_str(), exits.c_str(),
                                                                                      "KQZOFI", "KQZOFO", nullptr, &rc),
                  0u);
        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
        WinRegisterClass(hab, "ScanWindowOwner", WinDefWindowProc, 0, 0);
        owner = WinCreateWindow(HWND_OBJECT, "ScanWindowOwner", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr, nullptr);
        ULONG seen = 0;
        WDRVBOX boxes[32];
        WinDrvQueryBoxes(boxes, 32, &seen); // what earlier tests left
    }
    // What a test's library holds beyond the kit's, made before the client's
    // settings start (a test may log on afresh here).
    virtual void Prepare() {}
    void TearDown() override
    {
        if (G().open) {
            ScanSession *s = OpenSession();
            if (s)
                s->docsPending = 0;
            ASYNCCTLSTRUCT a = Async(0);
            RCSTRUCT rc = Rc();
            Qx3RequestScanSessionClose(h, &a, &rc);
            for (int i = 0; i < 300 && G().open; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The scan-manager thread frees the session's record and modules as its window goes:
        // the settings module is ended only after that.
        for (int i = 0; i < 300 && G().mgr && WinIsWindow(0, G().mgr); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        WinDestroyWindow(owner);
        WinDestroyMsgQueue(hmq);
        unsetenv("KQZBOXANSWERS");
        if (h)
            Qx3TermAuCnf(kAdmin);
        LogonSystemTest::TearDown();
    }
    ASYNCCTLSTRUCT Async(ULONG options, HWND notify = 0) const
    {
        return ASYNCCTLSTRUCT{ASYNCCTLSTRUCT_STRUCT, options, notify ? notify : owner, kNotifyMsg, 0, 0};
    }
    // Opens a session, told through the notify window given (else the
    // test's owner), and waits for its display window's frame.
    HWND OpenWith(ULONG basic, HWND notify = 0)
    {
        ASYNCCTLSTRUCT a = Async(2, notify);
        RCSTRUCT rc = Rc();
        const std::string priv(400, '1');
        EXPECT_EQ(Qx3OpenScanSession(h, priv.c_str(), basic, nullptr, nullptr, &a, &rc), 0u) << system_.Logs();
        for (int i = 0; i < 500; ++i) {
            ScanSession *s = OpenSession();
            // The display answers only its own thread: its frame owns the hidden owner dialog.
            // The working set's events are registered last: a page loaded before would go unheard.
            if (s && s->displayCreated && s->menuBar && s->ownerDlg && s->wsEvent)
                return WinQueryWindow(s->ownerDlg, QW_OWNER);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ScanSession *s = OpenSession();
        ADD_FAILURE() << "no display: open " << (s != nullptr) << " display " << (s ? s->displayCreated : 0) << " set "
                      << (s ? s->workingSet : 0) << " menu " << (s ? s->menuBar : 0);
        return 0;
    }
    // Whether a message box with this message text was shown since the last look.
    bool Shown(const std::string &text)
    {
        WDRVBOX boxes[32];
        ULONG n = 0;
        WinDrvQueryBoxes(boxes, 32, &n);
        for (ULONG i = 0; i < n; ++i)
            if (!boxes[i].fDialog && std::string(boxes[i].szText).find(text) != std::string::npos)
                return true;
        return false;
    }
    bool Eventually(const std::function<bool()> &f)
    {
        for (int i = 0; i < 1500; ++i) {
            if (f())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Loads a document of that many bilevel pages into the session's working set, as a scan does.
    ULONG Scanned(ScanSession &s, int pages)
    {
        kqz::pages::Pixels page;
        page.format = kqz::pages::PixelFormat::Bilevel;
        page.width = 64;
        page.height = 32;
        page.bytesPerLine = 8;
        page.xDpi = page.yDpi = 300;
        page.data.assign(page.bytesPerLine * page.height, 0x0F);
        const std::vector<const kqz::pages::Pixels *> all(static_cast<size_t>(pages), &page);
        const kqz::pages::Written tiff = kqz::pages::WriteTiff(all);
        EXPECT_TRUE(tiff.ok) << tiff.reason;
        char fail[256] = {};
        HMODULE ws = 0;
        PFN p = nullptr;
        if (DosLoadModule(fail, sizeof fail, SIM_WS_MODULE, &ws) != NO_ERROR ||
            DosQueryProcAddr(ws, 0, SIM_ENTRY_WSLOADOBJ, &p) != NO_ERROR)
            return 0;
        SIMWSMEMBLOCK block{SIMWS_MEMBLOCK_SIZE, 0, static_cast<ULONG>(tiff.bytes.size()),
                            const_cast<char *>(tiff.bytes.data())};
        // New pages, never stored: the working set counts the document as pending.
        const uint32_t fresh[8] = {SIMWS_LOADBLOCK_SIZE, 0, 0, 0, SIMWS_LOADF_NEW, 0, 0, 0};
        ULONG doc = 0;
        RCSTRUCT rc = Rc();
        EXPECT_EQ(reinterpret_cast<PFNSIMWSLOADOBJ>(reinterpret_cast<void (*)()>(p))(
                      SIMWS_LOAD_OBJECT, 14, SIMWS_WHERE_APPEND, s.workingSet, fresh, SIMWS_SRC_MEMORY, &block, &doc,
                      nullptr, &rc),
                  0u);
        return doc;
    }
    // An entry of the tests' scanning module by its name; null when it has none.
    template <class F>
    F FakeEntry(const char *name)
    {
        char fail[256] = {};
        HMODULE scan = 0;
        PFN p = nullptr;
        if (DosLoadModule(fail, sizeof fail, "DorvS", &scan) != NO_ERROR ||
            DosQueryProcAddr(scan, 0, name, &p) != NO_ERROR)
            return nullptr;
        return reinterpret_cast<F>(reinterpret_cast<void (*)()>(p));
    }
    size_t Listed(const ScanSession &s)
    {
        DocLock lock(s);
        size_t n = 0;
        for (const DocNode *d = s.docs; d; d = d->next)
            ++n;
        return n;
    }
    bool Heard()
    {
        return Eventually([&] {
            QMSG q{};
            return WinPeekMsg(hab, &q, owner, kNotifyMsg, kNotifyMsg, PM_REMOVE) != 0;
        });
    }

    bool fake_ = true; // the tests' own scanning module, else the imaging layer's
    PFNQUEUE queue = nullptr;
    PFNCOUNTS counts = nullptr;
    HAB hab = 0;
    HMQ hmq = 0;
    HWND owner = 0;
};

} // namespace

#endif
