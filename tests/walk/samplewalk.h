/*
 * What the walks share that start the client program on a copy of the
 * sample library (the fixture's template, KQZ_SAMPLE_TEMPLATE): the copy
 * with a profile whose logo stays half a second, nobody answering the boxes
 * but the walk, the program's logs, a second session of the library that
 * reads what the client stored, the walk's own settings store, library
 * object windows of the walk's own process, and the boxes seen, answered
 * and told on a failure.
 */
#ifndef KQZ_WALK_SAMPLEWALK_H
#define KQZ_WALK_SAMPLEWALK_H

#include "clientrun.h"
#include "syskit.h"

#include "kqzaucf.h"
#include "kqzolw.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kqz::walk {

class SampleWalk : public kqz::syskit::SystemTest {
protected:
    static constexpr int kWalkWaitMs = 30000;
    static constexpr int kWalkLogoMs = 500;

    SampleWalk() { unsetenv("KQZBOXANSWERS"); }
    void SetUp() override
    {
        options_.fromTemplate = KQZ_SAMPLE_TEMPLATE;
        SystemTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        log_ = system_.root() + "/LOG/DA_TERM.LOG";
        err_ = system_.root() + "/LOG/KQZOIMG.err";
        std::ofstream profile(system_.root() + "/ZYR.INI");
        profile << "[VO_VavirazEvavo]\nLogoDisplayTime=" << kWalkLogoMs << "\n";
        profile.close();
        chmod((system_.root() + "/ZYR.INI").c_str(), 0600);
    }
    void TearDown() override
    {
        client_.reset();
        if (settingsOpen_)
            Qx3TermAuCnf(kqz::syskit::kAdmin);
        library_.reset();
        SystemTest::TearDown();
    }
    // The client settings of the walk's own process: the store starts once a
    // process (a second start after its end answers 3016) and ends at tear-down.
    bool SettingsOpen(SIMSESSION *s, HAB hab)
    {
        if (!settingsOpen_ && s)
            settingsOpen_ = Qx3InitAuCnf(s, kqz::syskit::kAdmin, 0, hab, 0, kqz::syskit::kLibrary) == 0;
        return settingsOpen_;
    }
    // A session of the library beside the client's, reading what it stored.
    SIMSESSION *Library()
    {
        if (!library_)
            library_ =
                std::make_unique<SecondSession>(kqz::syskit::kLibrary, kqz::syskit::kAdmin, system_.adminPassword());
        SIMSESSION *s = library_->get();
        EXPECT_NE(s, nullptr);
        return s;
    }
    // The boxes and dialogs shown so far and what the program told, for a failing step.
    std::string SeenBoxes()
    {
        std::string out;
        for (const WDRVBOX &b : boxes_.Seen())
            out += std::to_string(b.ulMessage) + (b.fOpen ? " open" : "") + " " + b.szCaption + ": " + b.szText + "\n";
        return out + ReadFile(err_) + ReadFile(log_);
    }
    // The open box or dialog with the number answered with the button.
    void Answer(ULONG message, ULONG button)
    {
        WDRVBOX box{};
        ASSERT_TRUE(boxes_.WaitOpen(message, kWalkWaitMs, &box)) << "box " << message << "\n" << SeenBoxes();
        ASSERT_EQ(WinDrvAnswerBox(box.hwnd, button), NO_ERROR) << message;
    }
    // Whether done() holds within ms, looked at every 50 ms.
    // The line of a combination box picked with the keyboard, as a person does.
    void Pick(HWND dlg, ULONG id, const std::string &value)
    {
        const HWND box = Control(dlg, id);
        ASSERT_TRUE(Until([&] { return !Lines(box).empty(); })) << id;
        ASSERT_EQ(WinDrvType(box, "{Home}"), NO_ERROR);
        const size_t lines = Lines(box).size();
        for (size_t i = 0; i < lines && Query(box).szText != value; ++i)
            ASSERT_EQ(WinDrvType(box, "{Down}"), NO_ERROR);
        ASSERT_EQ(std::string(Query(box).szText), value) << id << " " << ::testing::PrintToString(Lines(box));
    }
    // The line of a list or container that reads so, clicked (double: opened).
    void ClickLine(HWND list, const std::string &line, ULONG flags = 0)
    {
        const std::vector<std::string> lines = Lines(list);
        const auto at = std::find(lines.begin(), lines.end(), line);
        ASSERT_NE(at, lines.end()) << line << " " << ::testing::PrintToString(lines);
        ASSERT_EQ(WinDrvClick(list, 0, static_cast<LONG>(at - lines.begin()), WDRV_CLICK_LINE | flags), NO_ERROR);
    }
    template <class F>
    static bool Until(F done, int ms = kWalkWaitMs)
    {
        for (int waitedMs = 0; waitedMs <= ms; waitedMs += 50) {
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // SANE sees its test backend alone, as scripts/test sets it up; a client
    // started afterwards takes it from the walk's environment.
    void UseSaneTestBackend()
    {
        if (std::getenv("SANE_CONFIG_DIR"))
            return;
        const std::string dir = system_.root() + "/SANE";
        ASSERT_EQ(mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST, true) << dir;
        std::ofstream(dir + "/dll.conf") << "test\n";
        std::ifstream in("/etc/sane.d/test.conf");
        std::ofstream(dir + "/test.conf") << in.rdbuf();
        ASSERT_EQ(setenv("SANE_CONFIG_DIR", dir.c_str(), 1), 0);
    }
    // The client started as a person starts it (offscreen, unless
    // KQZ_WALK_QPA names another display platform, as scripts/screenshot
    // does) and the administrator logged on: its main window in *frame.
    void StartAndLogOnAdmin(HWND *frame) { StartAndLogOn(frame, kqz::syskit::kAdmin, system_.adminPassword()); }
    // The same with another user logged on.
    void StartAndLogOn(HWND *frame, const std::string &user, const std::string &password)
    {
        const char *platform = std::getenv("KQZ_WALK_QPA");
        client_ =
            std::make_unique<ClientProgram>(KQZOIMG_PROGRAM,
                                            std::vector<std::string>{std::string("QT_QPA_PLATFORM=") +
                                                                     (platform && *platform ? platform : "offscreen")},
                                            err_);
        ASSERT_GT(client_->pid(), 0);
        HWND dlg = 0;
        ASSERT_EQ(WinDrvFindWindow(0, nullptr, kLogonDialog, nullptr, WDRV_VISIBLE_ONLY, kWalkWaitMs, &dlg), NO_ERROR)
            << SeenBoxes();
        ASSERT_EQ(TypeInField(dlg, kUserField, user), NO_ERROR);
        ASSERT_EQ(TypeInField(dlg, kPasswordField, password, "{Enter}"), NO_ERROR);
        ASSERT_EQ(WinDrvFindWindow(0, kMainFrameClass, WDRV_ANY_ID, kMainTitle, WDRV_VISIBLE_ONLY, kWalkWaitMs, frame),
                  NO_ERROR)
            << SeenBoxes();
    }
    // A library object window of this process, as another program of the
    // workstation opens one on a session of its own: the window asked for
    // by a requester window of this thread, the object (its kind and id)
    // opened in it for update. low is 0 when either was refused;
    // whileOpening is looked at while the open is awaited (a box to answer).
    struct OwnWindow {
        SIMSESSION *session = nullptr;
        HAB hab = 0;
        HMQ hmq = 0;
        HWND requester = 0, low = 0;
    };
    void OpenOwnWindow(OwnWindow &w, const char *user, USHORT kind, const std::string &id,
                       const std::function<void()> &whileOpening = {})
    {
        constexpr ULONG kCreated = WM_USER + 1, kOpened = WM_USER + 2;
        w.hab = WinInitialize(0);
        w.hmq = WinCreateMsgQueue(w.hab, 0);
        WinRegisterClass(w.hab, "WalkRequester", WinDefWindowProc, 0, 0);
        w.requester =
            WinCreateWindow(HWND_OBJECT, "WalkRequester", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr, nullptr);
        ASSERT_NE(w.requester, 0u);
        QMSG q{};
        const auto heard = [&](ULONG msg) {
            return Until([&] {
                if (whileOpening)
                    whileOpening();
                return WinPeekMsg(w.hab, &q, w.requester, msg, msg, PM_REMOVE) != FALSE;
            });
        };
        RCSTRUCT created{}, opened{};
        EXPECT_EQ(
            Qx3LibObjCreateWin(w.session, w.requester, user, 40, 40, 720, 480, LOW_SHOW_RESTORED, kCreated, &created),
            0u);
        HWND low = 0;
        if (heard(kCreated) && LONGFROMMP(q.mp1) == 0)
            low = static_cast<HWND>(created.ulParam1);
        ASSERT_NE(low, 0u) << "the window is made\n" << SeenBoxes();
        LOWITEM item{LOWITEM_STRUCT, 0, kind, {}};
        std::memcpy(item.uid, id.c_str(), std::min(id.size(), sizeof item.uid - 1));
        EXPECT_EQ(
            Qx3LibObjOpenObject(w.session, w.requester, low, &item, LOW_OPT_UPDATE, 0, 0, 0, 0, 0, 0, kOpened, &opened),
            0u);
        ASSERT_TRUE(heard(kOpened)) << SeenBoxes();
        ASSERT_EQ(LONGFROMMP(q.mp1), 0) << SeenBoxes();
        w.low = low;
    }
    // The window closed (it hides as it goes back to its pool), the requester
    // and the thread's queue gone, and the session logged off.
    void CloseOwnWindow(OwnWindow &w)
    {
        if (w.low) {
            const HWND frame = WinQueryWindow(w.low, QW_PARENT);
            WinPostMsg(w.low, WM_CLOSE, MPVOID, MPVOID);
            EXPECT_TRUE(WaitHidden(frame, kWalkWaitMs)) << SeenBoxes();
        }
        if (w.requester)
            WinDestroyWindow(w.requester);
        if (w.session)
            LogOffSession(w.session);
        if (w.hmq)
            WinDestroyMsgQueue(w.hmq);
        if (w.hab)
            WinTerminate(w.hab);
        w = OwnWindow{};
    }
    // Says on standard output what scripts/run reports of a step.
    static void Tell(const std::string &line)
    {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }

    std::string log_, err_;
    bool settingsOpen_ = false;
    Boxes boxes_;
    std::unique_ptr<ClientProgram> client_;
    std::unique_ptr<SecondSession> library_;
};

} // namespace kqz::walk

#endif
