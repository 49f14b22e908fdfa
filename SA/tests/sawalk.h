/*
 * What the walks through the access-control records share: the
 * administration program started on a copy of the sample library, the
 * administrator's logon, the access-control window opened from the main
 * window, the boxes seen, and the close.
 */
#ifndef KQZ_SA_WALK_H
#define KQZ_SA_WALK_H

#include "clientrun.h"
#include "kqzsacore.h"
#include "kqzlm.h"
#include "kqzcnftk.h"
#include "kqzapi.h"
#include "kqzsaacl.h"
#include "sasteps.h"
#include "syskit.h"
#include "walksteps.h"

#include "kqz/win.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace kqz::syskit {

class AdminWalk : public SystemTest {
protected:
    static constexpr int kWaitMs = 30000;
    static constexpr ULONG kMainCnr = 1000, kFolderCnr = 102, kAccessControlLine = 4;

    AdminWalk() { unsetenv("KQZBOXANSWERS"); }
    // Off: the walk runs on a fresh library of the kit (made before the
    // fixture's SetUp), which holds nothing of the sample's.
    bool onSample_ = true;
    void SetUp() override
    {
        if (onSample_ && GetParam() != kqz::sql::Backend::kSQLite)
            GTEST_SKIP() << "the walk runs on the sample's SQLite copy";
        if (onSample_)
            options_.fromTemplate = KQZ_SAMPLE_TEMPLATE;
        SystemTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        err_ = system_.root() + "/LOG/KQZOSA.err";
        std::ofstream profile(system_.root() + "/ZYR.INI");
        profile << "[VO_VavirazEvavo]\nLogoDisplayTime=300\n";
        profile.close();
        chmod((system_.root() + "/ZYR.INI").c_str(), 0600);
    }
    // The administrator's layout record as the configuration server holds it
    // (read 0 with it), or written back.
    struct Stored {
        APIRET read = 1;
        kqz::sa::WindowLayout layout{};
    };
    template <class F>
    APIRET AsAdministrator(F &&request)
    {
        SIMSESSION *s = walk::LogOnSession(kLibrary, kAdmin, system_.adminPassword());
        if (!s)
            return 1;
        CNFTICKET ticket{};
        RCSTRUCT rc{};
        LSTSESSION *ls = nullptr;
        APIRET r = Qx3GetConfigTicket(s, &ticket, &rc);
        if (r == 0)
            r = CnfLogon(LM_DEFAULT_SERVER, "SAWALK", 0, &ls);
        if (r == 0)
            r = CnfPresentTicket(ls, &ticket);
        if (r == 0)
            r = request(ls);
        if (ls)
            CnfLogoff(ls);
        walk::LogOffSession(s);
        return r;
    }
    Stored ReadLayout()
    {
        Stored st;
        st.read = AsAdministrator([&](LSTSESSION *ls) -> APIRET {
            ULONG count = 0;
            void *records = nullptr;
            APIRET r = CnfReadData(ls, kAdmin, kqz::sa::kLayoutGroup, kqz::sa::kLayoutItem, kqz::sa::kLayoutRecordBytes,
                                   0, &count, &records, nullptr);
            if (r == 0 &&
                (count != 1 || !kqz::sa::DecodeLayout(static_cast<const uint8_t *>(records) + sizeof(CNFRECORD),
                                                      kqz::sa::kLayoutRecordBytes, &st.layout)))
                r = 2;
            CnfFree(&records);
            return r;
        });
        return st;
    }
    APIRET WriteLayout(const kqz::sa::WindowLayout &layout)
    {
        const std::string rec = kqz::sa::EncodeLayout(layout);
        return AsAdministrator([&](LSTSESSION *ls) {
            return CnfWriteData(ls, kAdmin, kqz::sa::kLayoutGroup, kqz::sa::kLayoutItem, rec.data(),
                                kqz::sa::kLayoutRecordBytes, 0, nullptr);
        });
    }

    std::string Seen()
    {
        std::string out;
        for (const WDRVBOX &b : boxes_.Seen())
            out += std::to_string(b.ulMessage) + (b.fOpen ? " open" : "") + " " + b.szCaption + ": " + b.szText + "\n";
        return out + walk::ReadFile(err_);
    }
    HWND Visible(ULONG id, const char *title = nullptr)
    {
        HWND h = 0;
        EXPECT_EQ(WinDrvFindWindow(0, nullptr, id, title, WDRV_VISIBLE_ONLY, kWaitMs, &h), NO_ERROR)
            << id << "\n"
            << Seen() << system_.Logs();
        return h;
    }
    // The program started and the administrator logged on: the main
    // window's container, its records in.
    void LogOn(HWND *cnr)
    {
        program_ = std::make_unique<walk::ClientProgram>(KQZOSA_PROGRAM,
                                                         std::vector<std::string>{"QT_QPA_PLATFORM=offscreen"}, err_);
        ASSERT_GT(program_->pid(), 0);
        const HWND dlg = Visible(walk::kLogonDialog);
        ASSERT_NE(dlg, 0u);
        ASSERT_EQ(walk::TypeInField(dlg, walk::kUserField, kAdmin), NO_ERROR);
        ASSERT_EQ(walk::TypeInField(dlg, walk::kPasswordField, system_.adminPassword(), "{Enter}"), NO_ERROR);
        frame_ = Visible(WDRV_ANY_ID, "Administration - Icon View");
        ASSERT_NE(frame_, 0u);
        ASSERT_EQ(WinDrvControl(frame_, kMainCnr, cnr), NO_ERROR);
        ASSERT_FALSE(walk::LinesOnceFilled(*cnr, kWaitMs).empty());
    }
    // The program started, the administrator logged on, and access control
    // opened by a double click on its record.
    void StartAndOpenAccessControl()
    {
        HWND cnr = 0;
        ASSERT_NO_FATAL_FAILURE(LogOn(&cnr));
        ASSERT_EQ(WinDrvClick(cnr, 0, kAccessControlLine, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
        access_ = Visible(WDRV_ANY_ID, "Access Control - Icon View");
        ASSERT_NE(access_, 0u);
    }
    // The program started, the administrator logged on, and the main
    // window's folder of that name opened by a double click.
    HWND StartAndOpenFolder(const std::string &folder)
    {
        program_ = std::make_unique<walk::ClientProgram>(KQZOSA_PROGRAM,
                                                         std::vector<std::string>{"QT_QPA_PLATFORM=offscreen"}, err_);
        EXPECT_GT(program_->pid(), 0);
        const HWND logon = Visible(walk::kLogonDialog);
        if (!logon)
            return 0;
        EXPECT_EQ(walk::TypeInField(logon, walk::kUserField, kAdmin), NO_ERROR);
        EXPECT_EQ(walk::TypeInField(logon, walk::kPasswordField, system_.adminPassword(), "{Enter}"), NO_ERROR);
        frame_ = Visible(WDRV_ANY_ID, "Administration - Icon View");
        HWND cnr = 0;
        EXPECT_EQ(WinDrvControl(frame_, kMainCnr, &cnr), NO_ERROR);
        EXPECT_FALSE(walk::LinesOnceFilled(cnr, kWaitMs).empty());
        const HWND opened = kqz::sa::steps::OpenMainFolder(frame_, folder, kWaitMs);
        EXPECT_NE(opened, 0u) << folder << " did not open";
        return opened;
    }
    // A fixed field of a listing without the blanks after it.
    static std::string FixedText(const char *field, size_t size) { return kqz::sa::FieldText(field, size); }
    // Clicks the line of a list that shows text (toggling it in a list of
    // several choices).
    static APIRET ClickLineOf(HWND list, const std::string &text, ULONG flags = 0)
    {
        return kqz::sa::steps::ClickLineOf(list, text, flags);
    }
    // The main window closed: the program ends in order.
    void Close()
    {
        const APIRET closed = WinDrvChooseMenu(frame_, SC_CLOSE);
        ASSERT_TRUE(closed == NO_ERROR || closed == WDRV_ENDED) << closed;
        EXPECT_EQ(program_->Ended(kWaitMs), 0) << Seen();
    }

    std::unique_ptr<walk::ClientProgram> program_;
    std::string err_;
    walk::Boxes boxes_;
    HWND frame_ = 0, access_ = 0;
};

} // namespace kqz::syskit

#endif
