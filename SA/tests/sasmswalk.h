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

#include "sasmsserver.h"
#include "sawalk.h"

#include "kqzfmadmin.h"
#include "kqzsms.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace kqz::syskit {

namespace sms = kqz::sa::sms;

class StorageWalkBase : public AdminWalk {
protected:
    static constexpr ULONG kStorageLine = 3;
    static constexpr ULONG kSelectDialog = 4950, kServerList = 4951, kSelectOk = 155, kSelectCancel = 156;
    static constexpr ULONG kSmsCnr = 102;
    static constexpr ULONG kDialogCancel = 156;
    static constexpr const char *kReader = "SMSWALK", *kReaderPassword = "WALKPW1";

    void SetUp() override
    {
        AdminWalk::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        // The object server knows the library's administrator as a patron of its own,
        // and the walk's reader, which reads back while the program holds the administrator's session.
        ASSERT_EQ(sms::AddPatrons(kObjServer, {{kAdmin, system_.adminPassword()}, {kReader, kReaderPassword}}), "");
        server_ = sms::StartServer(KQZSMSRV_PROGRAM, kObjServer, kObjConfig);
        ASSERT_GT(server_, 0);
        ASSERT_EQ(sms::LogOnWhenUp(kAdmin, system_.adminPassword(), kObjServer, std::chrono::seconds(120), &sms_), 0)
            << system_.Logs();
        // What the walk prepares as the administrator comes before the
        // program logs on: the interface names its network connection by
        // the user, so one user holds one session at a time.
        ASSERT_NO_FATAL_FAILURE(PrepareAsAdministrator());
        RCSTRUCT rc{};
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
    void StopServer() { sms::StopServer(&server_); }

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
    template <class T>
    static std::vector<T> Entities(SMSSESSION *s, ULONG type)
    {
        return sms::Entities<T>(s, type);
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

    // The first entity of that name the server holds (its record, what it points to gone).
    template <class T>
    std::optional<T> Entity(ULONG type, const std::string &name)
    {
        std::optional<T> found;
        EXPECT_TRUE(AsReader([&](SMSSESSION *s) {
            RCSTRUCT rc{};
            if (Qx3SMSQueryEntityInfo(s, type, name.c_str(), 1, 0, nullptr, &rc) == 0 && rc.ulParam2 > 0 && rc.ulParam1)
                found = *reinterpret_cast<const T *>(rc.ulParam1);
            RCSTRUCT freed{};
            if (rc.ulParam1)
                Qx3SMSFreeEntityInfo(reinterpret_cast<void *>(rc.ulParam1), type, &freed);
        }));
        return found;
    }
    // The names of the entities of type wanted associated with the named one, sorted.
    std::vector<std::string> Associated(ULONG type, const std::string &name, ULONG wanted)
    {
        std::vector<std::string> names;
        EXPECT_TRUE(AsReader([&](SMSSESSION *s) {
            RCSTRUCT rc{};
            if (Qx3SMSQueryAssociatedEntityInfo(s, type, name.c_str(), wanted, SMSA_COUNT_ALL, nullptr, &rc) != 0)
                return;
            const auto *n = reinterpret_cast<const char *>(rc.ulParam1);
            for (uintptr_t i = 0; n && i < rc.ulParam2; ++i)
                names.push_back(FixedText(n + i * SMS_ASSOC_NAME_SIZE, SMS_ASSOC_NAME_SIZE));
            RCSTRUCT freed{};
            if (rc.ulParam1)
                Qx3SMSFreeEntityInfo(reinterpret_cast<void *>(rc.ulParam1), type, &freed);
        }));
        std::sort(names.begin(), names.end());
        return names;
    }
    // A management class's transitions as days and class, read back.
    std::vector<std::pair<ULONG, std::string>> Transitions(const std::string &name)
    {
        std::vector<std::pair<ULONG, std::string>> out;
        EXPECT_TRUE(AsReader([&](SMSSESSION *s) {
            RCSTRUCT rc{};
            if (Qx3SMSQueryEntityInfo(s, SMS_ENTITY_MGTCLASS, name.c_str(), 1, 0, nullptr, &rc) != 0 || !rc.ulParam1)
                return;
            const auto *mc = reinterpret_cast<const SMSMGTCLASS *>(rc.ulParam1);
            for (USHORT i = 0; mc->pTransitions && rc.ulParam2 > 0 && i < mc->usTransCount; ++i)
                out.emplace_back(mc->pTransitions[i].ulDays, FixedText(mc->pTransitions[i].szStgClassName,
                                                                       sizeof mc->pTransitions[i].szStgClassName));
            RCSTRUCT freed{};
            Qx3SMSFreeEntityInfo(reinterpret_cast<void *>(rc.ulParam1), SMS_ENTITY_MGTCLASS, &freed);
        }));
        return out;
    }
    // The library's collections of the kit's object server.
    std::vector<std::string> LibraryCollections()
    {
        std::vector<std::string> names;
        SIMSESSION *s = walk::LogOnSession(kLibrary, kAdmin, system_.adminPassword());
        EXPECT_NE(s, nullptr);
        if (!s)
            return names;
        RCSTRUCT rc{};
        char server[16];
        std::snprintf(server, sizeof server, "%s", kObjEndpoint);
        if (Qx3ListObjServColl(s, server, nullptr, &rc) == 0) {
            const auto *c = reinterpret_cast<const COLLINFOSTRUCT *>(rc.ulParam1);
            for (uintptr_t i = 0; c && i < rc.ulParam2; ++i)
                names.push_back(kqz::sa::steps::Field(c[i].szSMSCollName, sizeof c[i].szSMSCollName));
            RCSTRUCT freed{};
            ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &freed);
        }
        walk::LogOffSession(s);
        return names;
    }

    // A folder's record opened by a double click on its line: its dialog (titled
    // "<kind> - <name>") once it takes input. The template a dialog was made from
    // earlier is still selected and opens beside it: the person cancels that one.
    HWND OpenRecordOf(HWND folder, const std::string &name, ULONG dialog, const std::string &kind,
                      const std::string &templateName)
    {
        return OpenTitled(folder, name, dialog, kind + " - " + name, kind + " - " + templateName);
    }
    HWND OpenTitled(HWND folder, const std::string &name, ULONG dialog, const std::string &title,
                    const std::string &templateTitle)
    {
        const HWND cnr = walk::Control(folder, kSmsCnr);
        const LONG line = kqz::sa::steps::LineOf(cnr, name);
        EXPECT_GE(line, 0) << name << ::testing::PrintToString(walk::Lines(cnr));
        if (line < 0)
            return 0;
        EXPECT_EQ(WinDrvClick(cnr, 0, line, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
        const HWND dlg = Visible(dialog, title.c_str());
        EXPECT_TRUE(dlg && kqz::sa::steps::WaitEnabled(dlg, kWaitMs)) << Seen();
        HWND other = 0;
        if (WinDrvFindWindow(0, nullptr, dialog, templateTitle.c_str(), WDRV_VISIBLE_ONLY, 1000, &other) == NO_ERROR &&
            kqz::sa::steps::WaitEnabled(other, kWaitMs)) {
            EXPECT_EQ(kqz::sa::steps::Press(other, kDialogCancel), NO_ERROR);
            EXPECT_TRUE(kqz::sa::steps::Closed(other, kWaitMs));
        }
        return dlg;
    }
    // A folder's template record opened: its dialog once it takes input.
    HWND OpenNew(HWND folder, ULONG dialog)
    {
        const HWND dlg = kqz::sa::steps::OpenTemplate(folder, dialog, kWaitMs);
        EXPECT_TRUE(dlg && kqz::sa::steps::WaitEnabled(dlg, kWaitMs)) << Seen();
        return dlg;
    }
    // Apply or OK pressed: the dialog closes once what it wrote is written.
    void PressAndWaitClosed(HWND dlg, ULONG button)
    {
        ASSERT_TRUE(kqz::sa::steps::Enabled(dlg, button)) << button;
        ASSERT_EQ(kqz::sa::steps::Press(dlg, button), NO_ERROR);
        ASSERT_TRUE(kqz::sa::steps::Closed(dlg, kWaitMs)) << Seen();
    }
    // The selected record deleted from its window, which takes input again once it is gone.
    void DeleteRecord(HWND folder, const std::string &name)
    {
        // Still selected from the double click that opened its dialog (templates are never deleted).
        ASSERT_EQ(kqz::sa::steps::DeleteStorageRecord(folder, name, false, kWaitMs), "") << Seen();
    }
    void CloseFolder(HWND folder)
    {
        ASSERT_EQ(WinDrvChooseMenu(folder, SC_CLOSE), NO_ERROR);
        EXPECT_TRUE(walk::WaitHidden(folder, kWaitMs));
    }
    pid_t server_ = -1;
    SMSSESSION *sms_ = nullptr;
    HWND sms_frame_ = 0;
};

} // namespace kqz::syskit

#endif
