/*
 * A settings dialog whose error box is up while another reply comes in: the
 * administrator adds a user to three groups, two of which another session
 * deletes before OK. Each refused membership shows its box, one at a time:
 * the second reply waits while the first box is up. The dialog stays until
 * the person has answered both, and the library holds the user in the group
 * that is left.
 */
#include "sawalk.h"

#include "kqzapi.h"

#include "kqz/win.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kqz::syskit {
namespace {

using namespace kqz::walk;

constexpr ULONG kUsersLine = 1, kUserDialog = 1251, kUserId = 1252, kUserPassword = 1253, kUserGroups = 1256,
                kUserObjServers = 1257, kUserCollections = 1258, kUserOk = 1259;
constexpr const char *kKept = "GBOXKEPT", *kGone1 = "GBOXGONE1", *kGone2 = "GBOXGONE2", *kUser = "UBOX";

class BoxWalk : public AdminWalk {
protected:
    // Groups added (or deleted) by a second session.
    void Groups(bool add, std::initializer_list<const char *> names)
    {
        SIMSESSION *s = LogOnSession(kLibrary, kAdmin, system_.adminPassword());
        ASSERT_NE(s, nullptr);
        for (const char *group : names) {
            char name[FM_USERNAME_SIZE] = {};
            std::snprintf(name, sizeof name, "%s", group);
            RCSTRUCT rc{};
            EXPECT_EQ(add ? Qx3AddGroup(s, name, nullptr, &rc) : Qx3DeleteGroup(s, name, nullptr, &rc), 0)
                << group << " " << rc.ulExtRC;
        }
        LogOffSession(s);
    }
    std::vector<std::string> GroupsOfUser(const char *user)
    {
        std::vector<std::string> out;
        SIMSESSION *s = LogOnSession(kLibrary, kAdmin, system_.adminPassword());
        EXPECT_NE(s, nullptr);
        if (!s)
            return out;
        char name[FM_USERNAME_SIZE] = {};
        std::snprintf(name, sizeof name, "%s", user);
        RCSTRUCT rc{}, f{};
        if (Qx3ListGroupsOfUser(s, name, nullptr, &rc) == 0) {
            for (ULONG i = 0; i < rc.ulParam2; ++i) {
                const auto &g = reinterpret_cast<const GROUPINFOSTRUCT *>(rc.ulParam1)[i];
                out.push_back(FixedText(g.szGroupName, sizeof g.szGroupName));
            }
            ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
        }
        LogOffSession(s);
        return out;
    }
    // A message box that is open and is not `other`, as the latest ask tells it
    // (an ask tells again every box still open).
    bool WaitAnotherOpen(HWND other, WDRVBOX *box, int ms = kWaitMs)
    {
        for (int waited = 0; waited <= ms; waited += 50) {
            const size_t from = boxes_.Seen().size();
            const std::vector<WDRVBOX> &seen = boxes_.Seen();
            for (size_t i = from; i < seen.size(); ++i)
                if (seen[i].fOpen && seen[i].hwnd && seen[i].hwnd != other && !seen[i].fDialog) {
                    *box = seen[i];
                    return true;
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    static bool Shown(HWND h)
    {
        WDRVINFO info{};
        return WinDrvQueryWindow(h, &info) == NO_ERROR && info.fVisible;
    }
    static bool WaitEnded(HWND box, int ms)
    {
        for (int waited = 0; waited <= ms; waited += 50) {
            if (!Shown(box))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
};

TEST_P(BoxWalk, AdminBoxes)
{
    ASSERT_NO_FATAL_FAILURE(Groups(true, {kKept, kGone1, kGone2}));
    ASSERT_NO_FATAL_FAILURE(StartAndOpenAccessControl());
    HWND records = 0;
    ASSERT_EQ(WinDrvControl(access_, kFolderCnr, &records), NO_ERROR);
    ASSERT_FALSE(LinesOnceFilled(records, kWaitMs).empty());
    ASSERT_EQ(WinDrvClick(records, 0, kUsersLine, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
    const HWND users = Visible(WDRV_ANY_ID, "Users and Groups - Icon View");
    ASSERT_NE(users, 0u);
    HWND cnr = 0;
    ASSERT_EQ(WinDrvControl(users, kFolderCnr, &cnr), NO_ERROR);
    const std::vector<std::string> lines = LinesOnceFilled(cnr, kWaitMs);
    ASSERT_FALSE(lines.empty());
    ASSERT_EQ(lines.front(), "New User");
    ASSERT_EQ(WinDrvClick(cnr, 0, 0, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
    const HWND dlg = Visible(kUserDialog);
    ASSERT_NE(dlg, 0u);
    const HWND groups = Control(dlg, kUserGroups), servers = Control(dlg, kUserObjServers),
               colls = Control(dlg, kUserCollections);
    ASSERT_FALSE(LinesOnceFilled(groups, kWaitMs).empty());
    ASSERT_FALSE(LinesOnceFilled(servers, kWaitMs).empty());
    ASSERT_EQ(TypeInField(dlg, kUserId, kUser), NO_ERROR);
    ASSERT_EQ(TypeInField(dlg, kUserPassword, "PBOX1"), NO_ERROR);
    for (const char *g : {kKept, kGone1, kGone2})
        ASSERT_EQ(ClickLineOf(groups, g), NO_ERROR) << g;
    ASSERT_EQ(WinDrvClick(servers, 0, 0, WDRV_CLICK_LINE), NO_ERROR);
    ASSERT_FALSE(LinesOnceFilled(colls, kWaitMs).empty());
    ASSERT_EQ(WinDrvClick(colls, 0, 0, WDRV_CLICK_LINE), NO_ERROR);
    // Two of the groups go before OK: their memberships are refused.
    ASSERT_NO_FATAL_FAILURE(Groups(false, {kGone1, kGone2}));
    ASSERT_EQ(WinDrvClick(Control(dlg, kUserOk), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);

    // One refusal's box at a time: the other reply waits while it is up.
    WDRVBOX first{}, second{};
    ASSERT_TRUE(WaitAnotherOpen(0, &first)) << Seen();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_FALSE(WaitAnotherOpen(first.hwnd, &second, 0)) << "a second box over the first\n" << Seen();
    ASSERT_EQ(WinDrvAnswerBox(first.hwnd, kBoxOk), NO_ERROR);
    ASSERT_TRUE(WaitEnded(first.hwnd, kWaitMs)) << Seen();
    // The reply that waited comes now, with the dialog still there under its box.
    ASSERT_TRUE(WaitAnotherOpen(first.hwnd, &second)) << Seen();
    EXPECT_TRUE(Shown(dlg)) << "closed under a box still up\n" << Seen();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(Shown(dlg)) << "closed under a box still up\n" << Seen();
    ASSERT_EQ(WinDrvAnswerBox(second.hwnd, kBoxOk), NO_ERROR);
    EXPECT_TRUE(Gone(kUserDialog, kWaitMs)) << "the dialog closes once both are answered\n" << Seen();

    EXPECT_EQ(GroupsOfUser(kUser), std::vector<std::string>{kKept});
    ASSERT_NO_FATAL_FAILURE(Close());
}

INSTANTIATE_TEST_SUITE_P(Backends, BoxWalk, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit
