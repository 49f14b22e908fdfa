/*
 * What the walks through the storage-management windows share: the test
 * kit's object server with its storage-management server started and the
 * walk's own patron defined on it, the storage record of the main window
 * opened, the kit's object server chosen and logged on to, a folder of the
 * storage window opened, and a session of the walk's own that reads back
 * what the windows did.
 */
#ifndef KQZ_SA_SMS_WALK_H
#define KQZ_SA_SMS_WALK_H

#include "sawalk.h"

#include "kqzlbdb.h"
#include "kqzlbsms.h"
#include "kqzsms.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

extern char **environ;

namespace kqz::syskit {

class StorageWalkBase : public AdminWalk {
protected:
    static constexpr ULONG kStorageLine = 3;
    static constexpr ULONG kSelectDialog = 4950, kServerList = 4951, kSelectOk = 155, kSelectCancel = 156;
    static constexpr ULONG kSmsCnr = 102;
    static constexpr const char *kReader = "SMSWALK", *kReaderPassword = "WALKPW1";

    void SetUp() override
    {
        AdminWalk::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        // The object server knows the library's administrator as a patron of its own,
        // and the walk's reader, which reads back while the program holds the administrator's session.
        std::thread([&] {
            if (LbsStartUsingDB(kObjServer, "NULL", "NULL") != 0)
                return;
            for (const auto &[user, password] :
                 {std::pair<std::string, std::string>{kAdmin, system_.adminPassword()}, {kReader, kReaderPassword}}) {
                SMS_LOGON l{};
                std::snprintf(l.szUserID, sizeof l.szUserID, "%s", user.c_str());
                std::snprintf(l.szPassword, sizeof l.szPassword, "%s", password.c_str());
                (void)LbsInsertLibPatron(&l);
            }
            (void)LbsCommitUnitOfWork();
            (void)LbsStopUsingDB();
        }).join();
        const std::string prog = KQZSMSRV_PROGRAM;
        std::vector<std::string> args{prog, kObjServer, kObjConfig};
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        setenv("KQZBOXANSWERS", "112=OK", 1);
        ASSERT_EQ(posix_spawn(&server_, prog.c_str(), nullptr, nullptr, argv.data(), environ), 0);
        unsetenv("KQZBOXANSWERS");
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        RCSTRUCT rc{};
        LONG r;
        while ((r = Qx3SMSLogonDAZE(kAdmin, system_.adminPassword().c_str(), kObjServer, &sms_, &rc)) ==
                   SMSA_RC_ISOLATOR &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_EQ(r, 0) << system_.Logs();
        // What the walk prepares as the administrator comes before the
        // program logs on: the interface names its network connection by
        // the user, so one user holds one session at a time.
        ASSERT_NO_FATAL_FAILURE(PrepareAsAdministrator());
        (void)Qx3SMSLogoffDAZE(sms_, &rc);
        sms_ = nullptr;
    }
    void TearDown() override
    {
        RCSTRUCT rc{};
        if (sms_)
            (void)Qx3SMSLogoffDAZE(sms_, &rc);
        StopServer();
        AdminWalk::TearDown();
    }
    // With the administrator's session in sms_.
    virtual void PrepareAsAdministrator() {}
    void StopServer()
    {
        if (server_ > 0) {
            kill(server_, SIGKILL);
            (void)waitpid(server_, nullptr, 0);
        }
        server_ = -1;
    }

    // A session of the walk's reader for the while of read (false when none could be had).
    bool AsReader(const std::function<void(SMSSESSION *)> &read)
    {
        RCSTRUCT rc{};
        SMSSESSION *s = nullptr;
        if (Qx3SMSLogonDAZE(kReader, kReaderPassword, kObjServer, &s, &rc) != 0)
            return false;
        read(s);
        (void)Qx3SMSLogoffDAZE(s, &rc);
        return true;
    }
    // Every entity of a type as the server holds it, each copied out of the reply.
    template <class T>
    static std::vector<T> Entities(SMSSESSION *s, ULONG type)
    {
        RCSTRUCT rc{};
        std::vector<T> out;
        if (Qx3SMSQueryEntityInfo(s, type, nullptr, SMSA_COUNT_ALL, 0, nullptr, &rc) == 0) {
            const auto *e = reinterpret_cast<const T *>(rc.ulParam1);
            for (uintptr_t i = 0; e && i < rc.ulParam2; ++i)
                out.push_back(e[i]);
            RCSTRUCT freed{};
            Qx3SMSFreeEntityInfo(reinterpret_cast<void *>(rc.ulParam1), type, &freed);
        }
        return out;
    }
    template <class T>
    std::vector<T> ReadBack(ULONG type)
    {
        std::vector<T> out;
        EXPECT_TRUE(AsReader([&](SMSSESSION *s) { out = Entities<T>(s, type); }));
        return out;
    }

    // The storage record of the administration main window opened.
    void OpenStorageRecord()
    {
        HWND cnr = 0;
        ASSERT_EQ(WinDrvControl(frame_, kMainCnr, &cnr), NO_ERROR);
        ASSERT_EQ(WinDrvClick(cnr, 0, kStorageLine, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
    }
    // The object server picked in the choice and the main window shown with its folders.
    void LogOnToServer()
    {
        ASSERT_NO_FATAL_FAILURE(OpenStorageRecord());
        const HWND dlg = Visible(kSelectDialog);
        ASSERT_NE(dlg, 0u);
        const std::vector<std::string> offered = walk::LinesOnceFilled(walk::Control(dlg, kServerList), kWaitMs);
        ASSERT_EQ(std::count(offered.begin(), offered.end(), kObjEndpoint), 1) << ::testing::PrintToString(offered);
        ASSERT_EQ(kqz::sa::steps::Press(dlg, kSelectOk), NO_ERROR);
        sms_frame_ =
            Visible(WDRV_ANY_ID, (std::string("Storage Management on ") + kObjServer + " - Icon View").c_str());
        ASSERT_NE(sms_frame_, 0u) << Seen();
        ASSERT_TRUE(kqz::sa::steps::WaitEnabled(walk::Control(sms_frame_, kSmsCnr), kWaitMs)) << Seen();
    }
    // The program started, the administrator logged on and the kit's object server chosen.
    void LogOnAndChooseServer()
    {
        HWND cnr = 0;
        ASSERT_NO_FATAL_FAILURE(LogOn(&cnr));
        ASSERT_NO_FATAL_FAILURE(LogOnToServer());
    }
    // The storage window closed, then the program.
    void CloseStorageAndProgram()
    {
        ASSERT_EQ(WinDrvChooseMenu(sms_frame_, SC_CLOSE), NO_ERROR);
        EXPECT_TRUE(walk::WaitHidden(sms_frame_, kWaitMs)) << Seen();
        ASSERT_NO_FATAL_FAILURE(Close());
    }
    // A folder of the storage window opened: its window once its first fill is in.
    HWND OpenFolder(LONG line, const std::string &kind)
    {
        HWND cnr = walk::Control(sms_frame_, kSmsCnr);
        EXPECT_EQ(WinDrvClick(cnr, 0, line, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
        const HWND f = Visible(WDRV_ANY_ID, (kind + " on " + kObjServer + " - Icon View").c_str());
        EXPECT_TRUE(kqz::sa::steps::WaitEnabled(walk::Control(f, kSmsCnr), kWaitMs)) << Seen();
        return f;
    }
    size_t BoxesShown() { return boxes_.Seen().size(); }

    pid_t server_ = -1;
    SMSSESSION *sms_ = nullptr;
    HWND sms_frame_ = 0;
};

} // namespace kqz::syskit

#endif
