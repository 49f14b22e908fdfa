// The work-flow process window against the kit's library, beside a library
// object window of the test's own that answers with the items the test gives
// it and records the changes it is sent. The library holds two work baskets
// and a work flow of them, made for each case; a second user holds items
// where a case needs another user's check-out. Boxes take their default
// answer (or the one a case names) and are read back from the layer's log;
// the forward dialog is driven by a person's keys.
#include "kqzowp.h"

#include "clientrun.h"
#include "kqzapi.h"
#include "kqzaucf.h"
#include "kqzauci.h"
#include "kqzaumem.h"
#include "kqzaunls.h"
#include "kqzfmhist.h"
#include "kqzfmlookup.h"
#include "kqzfmitem.h"
#include "kqzfmsettings.h"
#include "kqzfmtoc.h"
#include "kqzfmtrans.h"
#include "kqzfmusers.h"
#include "kqzfmwf.h"
#include "kqzfmwip.h"
#include "kqzoar.h"
#include "kqzolw.h"
#include "syskit.h"
#include "syslogon.h"
#include "wpowner.h"

#include "kqz/win.h"
#include "kqz/win_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace kqz::syskit {
namespace {

constexpr ULONG kProcessMenu = 15095;
constexpr USHORT kCheckIn = 15081, kCheckOut = 15082, kForward = 15083, kSuspend = 15084, kActivate = 15085,
                 kPriority = 15086, kRemoveWB = 15087, kStartFlow = 15088, kChangeFlow = 15089, kRemoveFlow = 15090,
                 kCompleteFlow = 15092;
constexpr ULONG kStartDialog = 2210, kStartList = 2211, kStartOk = 2212, kChangeDialog = 2220, kChangeList = 2221,
                kChangeToFirst = 2225, kChangeOk = 2222, kRemoveFlowDialog = 2200, kRemoveFlowOk = 2202,
                kCompleteDialog = 2190, kCompleteOk = 2192, kCompleteCancel = 2193, kForwardCancel = 2107;
constexpr ULONG kForwardDialog = 2100, kForwardCombo = 2101, kForwardPriority = 2104, kForwardOk = 2106;
constexpr ULONG kPriorityDialog = 2140, kPriorityEntry = 2141, kPriorityOk = 2142, kPriorityCancel = 2143;
constexpr const char *kIntake = "Intake", *kApproval = "Approval", *kFull = "Full tray", *kFlow = "Invoice flow";
// The client base's overload dialog, the built-in overload exit of every work basket.
constexpr ULONG kOverloadDialog = 20006, kAddHere = 20009, kDoNotAdd = 20010, kAddThere = 20011, kOtherBasket = 20012,
                kOverloadOk = 20013;
constexpr const char *kOther = "CLERKW";
constexpr ULONG kSnapshotParts = 7; // the work-flow part and the attribute values

// What the commands' library calls meet: a code given for a call, or a call held until released.
struct Faults {
    std::mutex m;
    std::map<std::string, LONG> codes; // "call item" or "call" → code
    std::string holdCall;
    std::atomic<bool> held{false}, release{false};
    std::atomic<int> waits{0};
    std::vector<std::string> calls;
} faults;

LONG Before(const char *call, const char *item)
{
    std::unique_lock lk(faults.m);
    faults.calls.push_back(std::string(call) + " " + item);
    if (faults.holdCall == call && !faults.held) {
        faults.held = true;
        lk.unlock();
        for (int i = 0; i < 500 && !faults.release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        lk.lock();
    }
    auto it = faults.codes.find(std::string(call) + " " + item);
    if (it == faults.codes.end())
        it = faults.codes.find(call);
    return it == faults.codes.end() ? 0 : it->second;
}

void Wait(ULONG ms)
{
    EXPECT_EQ(ms, 2000u);
    ++faults.waits;
}

class WorkFlow : public LogonSystemTest {
protected:
    WorkFlow()
    {
        options_.objectServer = false;
        options_.nameServer = false;
    }
    void SetUp() override
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("KQZBOXANSWERS", "", 1);
        SystemTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        BeforeSettings();
        if (HasFatalFailure())
            return;
        {
            SIMSESSION *def = walk::LogOnSession(kLibrary, kAdmin, system_.adminPassword());
            ASSERT_NE(def, nullptr);
            intake_ = NewBasket(def, kIntake);
            approval_ = NewBasket(def, kApproval);
            full_ = NewBasket(def, kFull, 1);
            flow_ = NewFlow(def, kFlow, {intake_, approval_});
            NewUser(def);
            walk::LogOffSession(def);
        }
        AfterDefinitions();
        if (HasFatalFailure())
            return;
        // A session sees the definitions from its logon on.
        s_ = walk::LogOnSession(kLibrary, kAdmin, system_.adminPassword());
        ASSERT_NE(s_, nullptr);
        ASSERT_EQ(Qx3InitAuCnf(s_, kAdmin, 0, 0, 0, kLibrary), 0);
        ASSERT_TRUE(OpenOwner(FCF_TITLEBAR | FCF_MENU, &hab_, &frame_, &low_, &menu_));
        {
            std::lock_guard lk(ownerLock);
            owner = Owner{};
        }
        {
            std::lock_guard lk(faults.m);
            faults.codes.clear();
            faults.calls.clear();
            faults.holdCall.clear();
            faults.held = false;
            faults.release = false;
            faults.waits = 0;
        }
        const WIPTESTHOOKS hooks{Wait, Before};
        WIPSetTestHooks(&hooks);
        proc_ = WIPCreateProcessMgr(s_, low_, "kqzadmin", nullptr);
        ASSERT_NE(proc_, 0u);
        testing::internal::CaptureStderr();
    }
    void TearDown() override
    {
        if (s_)
            log_ += testing::internal::GetCapturedStderr();
        if (proc_)
            WinDestroyWindow(proc_);
        if (frame_)
            WinDestroyWindow(frame_);
        WIPSetTestHooks(nullptr);
        if (s_)
            Qx3TermAuCnf(kAdmin);
        for (SIMSESSION *s : {other_, s_})
            if (s)
                walk::LogOffSession(s);
        LogonSystemTest::TearDown();
    }

    // The library's class settings before the client reads them: none unless a case says.
    virtual void BeforeSettings() {}
    // The same once the work baskets and the flow exist.
    virtual void AfterDefinitions() {}

    // Positions of the class settings (item 3300 + position) on the reserved class.
    static constexpr size_t kSettingsPositions = 20;
    // Stores settings of the kit's class as the library keeps them: an item of
    // the reserved settings class naming the class, a value at each position.
    void StoreClassSettings(const std::vector<std::pair<size_t, std::string>> &values)
    {
        Logon("KQZOIMG");
        if (HasFatalFailure())
            return;
        std::vector<USHORT> ids;
        std::vector<CLASSATTRSTRUCT> attrs;
        for (size_t i = 0; i < kSettingsPositions; ++i) {
            ids.push_back(CreateAttr("Class setting " + std::to_string(i), FM_ATTR_VARCHAR, 1, 40));
            attrs.push_back(ClassAttr(ids.back()));
        }
        ASSERT_NE(DefineClass("*KQZ$INDX", attrs), 0);
        const std::string cls = std::to_string(system_.indexClass().id);
        std::vector<ATTRLISTSTRUCT> list = {{ATTRLISTSTRUCT_STRUCT, const_cast<char *>(cls.c_str()), 0, ids[0], 0}};
        for (const auto &[at, value] : values)
            list.push_back({ATTRLISTSTRUCT_STRUCT, const_cast<char *>(value.c_str()), 0, ids[at], 0});
        USHORT reserved = 0;
        RCSTRUCT rc{};
        ASSERT_EQ(ZarUdiListClasses(h, 0, nullptr, &rc), 0);
        const auto *names = reinterpret_cast<const NAMESTRUCT *>(rc.ulParam1);
        for (ULONG i = 0; i < rc.ulParam2; ++i)
            if (std::strcmp(names[i].szName, "*KQZ$INDX") == 0)
                reserved = names[i].usID;
        Free(rc.ulParam1);
        rc = RCSTRUCT{};
        ASSERT_EQ(ZarUdiCreateItem(h, FM_ITEMTYPE_DOCUMENT, reserved, static_cast<USHORT>(list.size()), list.data(), 0,
                                   nullptr, &rc),
                  0)
            << system_.Logs();
        Free(rc.ulParam1);
        Logoff();
    }

    std::string NewBasket(SIMSESSION *s, const char *name, USHORT limit = 0xFFFF)
    {
        WORKBASKETINFOSTRUCT wb{};
        wb.cbStruct = WORKBASKETINFOSTRUCT_STRUCT;
        std::snprintf(wb.szWorkBasketName, sizeof wb.szWorkBasketName, "%s", name);
        std::strcpy(wb.chAccessListName, "All Privileges");
        wb.usWBLoadLimit = limit;
        RCSTRUCT rc{};
        EXPECT_EQ(Qx3CreateWorkBasket(s, &wb, nullptr, &rc), 0) << system_.Logs();
        return Taken(s, rc);
    }
    std::string NewFlow(SIMSESSION *s, const char *name, const std::vector<std::string> &baskets)
    {
        std::string ids;
        for (const std::string &b : baskets)
            ids.append(b.c_str(), b.size() + 1);
        WFINFOSTRUCT wf{};
        wf.cbStruct = WFINFOSTRUCT_STRUCT;
        std::snprintf(wf.szWorkFlowName, sizeof wf.szWorkFlowName, "%s", name);
        std::strcpy(wf.chAccessListName, "All Privileges");
        wf.cmdHistoryLogDisposition = FM_WF_HISTORY_1;
        wf.usNbrWbIds = static_cast<USHORT>(baskets.size());
        wf.pWbIds = ids.data();
        RCSTRUCT rc{};
        EXPECT_EQ(Qx3CreateWorkFlow(s, &wf, nullptr, &rc), 0) << system_.Logs();
        return Taken(s, rc);
    }
    std::string Taken(SIMSESSION *s, const RCSTRUCT &rc)
    {
        if (!rc.ulParam1)
            return {};
        std::string id(reinterpret_cast<const char *>(rc.ulParam1));
        RCSTRUCT f{};
        ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
        return id;
    }
    // A second user with every privilege, logged on.
    void NewUser(SIMSESSION *s)
    {
        std::random_device rd;
        password_ = "P" + std::to_string(rd() % 1000000) + "w";
        PRIVILEGESTRUCT p{};
        p.ulStruct = PRIVILEGESTRUCT_STRUCT;
        std::snprintf(p.szPrivName, sizeof p.szPrivName, "%sPS", kOther);
        std::snprintf(p.szPrivDesc, sizeof p.szPrivDesc, "Everything");
        std::memset(p.szPrivilege, '1', FM_PRIVSTRING_CHARS);
        RCSTRUCT rc{};
        ASSERT_EQ(Qx3CreatePrivSet(s, &p, nullptr, &rc), 0) << system_.Logs();
        rc = RCSTRUCT{};
        char adminName[FM_USERNAME_SIZE] = {};
        std::snprintf(adminName, sizeof adminName, "%s", kAdmin);
        ASSERT_EQ(Qx3ListUser(s, adminName, nullptr, &rc), 0);
        const USERINFOSTRUCT admin = *reinterpret_cast<const USERINFOSTRUCT *>(rc.ulParam1);
        RCSTRUCT f{};
        ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
        auto trimmed = [](const char *in, char *out, size_t cap) {
            size_t n = strnlen(in, cap - 1);
            while (n > 0 && in[n - 1] == ' ')
                --n;
            std::memcpy(out, in, n);
            out[n] = '\0';
        };
        USERINFOSTRUCT u{};
        u.ulStruct = USERINFOSTRUCT_STRUCT;
        std::snprintf(u.szUserName, sizeof u.szUserName, "%s", kOther);
        std::snprintf(u.szUserPassword, sizeof u.szUserPassword, "%s", password_.c_str());
        std::snprintf(u.szPrivSetName, sizeof u.szPrivSetName, "%sPS", kOther);
        trimmed(admin.szDfltACLItemID, u.szDfltACLItemID, sizeof u.szDfltACLItemID);
        std::snprintf(u.szDfltItemOwner, sizeof u.szDfltItemOwner, "%s", kOther);
        trimmed(admin.szDfltObjServName, u.szDfltObjServName, sizeof u.szDfltObjServName);
        trimmed(admin.szDfltCollName, u.szDfltCollName, sizeof u.szDfltCollName);
        u.sPatronSecurity = 1;
        u.sDfltItemSecurity = 2;
        rc = RCSTRUCT{};
        ASSERT_EQ(Qx3AddUser(s, &u, nullptr, &rc), 0) << system_.Logs();
    }
    // The second user checks the item out.
    void HeldByOther(const std::string &item)
    {
        if (!other_)
            other_ = walk::LogOnSession(kLibrary, kOther, password_);
        ASSERT_NE(other_, nullptr);
        std::string id = item;
        RCSTRUCT rc{};
        ASSERT_EQ(Qx3CheckOutItem(other_, id.data(), nullptr, &rc), 0);
    }

    std::string Item(const char *title, USHORT type = FM_ITEMTYPE_DOCUMENT)
    {
        return NewItem(s_, system_.indexClass(), title, type);
    }
    void Into(const std::string &item, const std::string &wb, USHORT priority)
    {
        std::string i = item, w = wb;
        RCSTRUCT rc{};
        ASSERT_EQ(Qx3AddWorkBasketItem(s_, w.data(), i.data(), priority, 0, nullptr, &rc), 0);
    }
    // An item waiting in Intake with the priority, selected in the owner, which shows Intake's work queue.
    std::string QueuedItem(const char *title, USHORT priority)
    {
        const std::string item = Item(title);
        Into(item, intake_, priority);
        Hold({item});
        owner.own = intake_;
        owner.kind = LOW_OBJ_WORKQ;
        return item;
    }
    void StartFlow(const std::string &item, USHORT priority)
    {
        std::string i = item, f = flow_;
        RCSTRUCT rc{};
        ASSERT_EQ(Qx3StartWorkFlow(s_, i.data(), f.data(), nullptr, 0, priority, nullptr, &rc), 0) << system_.Logs();
    }
    // The item's work basket and priority there, as the library says now.
    std::pair<std::string, long> Where(const std::string &item)
    {
        std::string i = item;
        RCSTRUCT rc{};
        const LONG r = ZarUdiGetItemSnapshot(s_, i.data(), kSnapshotParts, nullptr, &rc);
        std::string wb;
        long priority = -1;
        if ((r == 0 || r == FM_RC_NO_WORKFLOW) && rc.ulParam1) {
            const auto *snap = reinterpret_cast<const SNAPSHOTSTRUCT *>(rc.ulParam1);
            if (snap->pWmSnapshot) {
                wb.assign(snap->pWmSnapshot->szWorkBasketID, strnlen(snap->pWmSnapshot->szWorkBasketID, 16));
                if (wb.find_first_not_of('0') == std::string::npos)
                    wb.clear();
                priority = snap->pWmSnapshot->usPriority;
            }
            RCSTRUCT f{};
            ZarUdiFree(s_, reinterpret_cast<void *>(rc.ulParam1), &f);
        }
        return {wb, priority};
    }
    std::string Holder(const std::string &item)
    {
        RCSTRUCT rc{};
        if (ZarUdiGetItemInfo(s_, item.c_str(), 0, nullptr, &rc) != 0 || !rc.ulParam1)
            return "?";
        const auto *info = reinterpret_cast<const ITEMINFOSTRUCT *>(rc.ulParam1);
        std::string h(info->useridCheckout, strnlen(info->useridCheckout, sizeof info->useridCheckout));
        while (!h.empty() && h.back() == ' ')
            h.pop_back();
        RCSTRUCT f{};
        ZarUdiFree(s_, reinterpret_cast<void *>(rc.ulParam1), &f);
        return h;
    }

    // A privilege string with everything, or everything but some: for each
    // privilege left out one position is cleared that refuses it and keeps
    // every other privilege the commands test.
    static std::string Privs(std::initializer_list<USHORT> without = {})
    {
        static constexpr USHORT kTested[] = {101, 140, 152, 153, 160, 169, 170, 171, 172, 173, 174};
        std::string all(FM_PRIVSTRING_CHARS, '1');
        for (USHORT code : without) {
            for (size_t p = 0; p < all.size(); ++p) {
                std::string s = all;
                s[p] = '0';
                bool keeps = true;
                for (USHORT k : kTested)
                    if (std::find(without.begin(), without.end(), k) == without.end())
                        keeps = keeps && LowCheckAccessControl(s.c_str(), k);
                if (keeps && !LowCheckAccessControl(s.c_str(), code)) {
                    all = s;
                    break;
                }
            }
            EXPECT_FALSE(LowCheckAccessControl(all.c_str(), code)) << code;
        }
        return all;
    }
    void Hold(std::initializer_list<std::string> items, const std::string &privs = Privs())
    {
        for (const std::string &i : items) {
            owner.items.push_back(i);
            owner.privs.push_back(privs);
        }
    }

    void Pump(int ms) { PumpFor(hab_, ms); }
    LONG CloseAnswer()
    {
        auto *r =
            static_cast<MSG_RETURN *>(static_cast<void *>(WinSendMsg(proc_, WM_DM_REQUESTCLOSEOBJECT, MPVOID, MPVOID)));
        const LONG code = r ? r->lRc : -1;
        if (r)
            DA_FREE(r);
        return code;
    }
    bool Idle(int ms = 60000)
    {
        for (int waited = 0; waited < ms; waited += 20) {
            if (CloseAnswer() == DM_CLOSE_MAY)
                return true;
            Pump(20);
        }
        return false;
    }
    // The process menu as a person opens it: which of the entries are enabled.
    std::vector<USHORT> OpenMenu()
    {
        WinSendMsg(proc_, WM_INITMENU, MPFROMSHORT(kProcessMenu), MPFROMHWND(menu_));
        std::vector<USHORT> on;
        // The activity-log entries have tests of their own.
        for (USHORT id = kCheckIn; id <= 15092; ++id)
            if (!LONGFROMMR(WinSendMsg(menu_, MM_QUERYITEMATTR, MPFROM2SHORT(id, TRUE), MPFROMSHORT(MIA_DISABLED))) &&
                id != 15091)
                on.push_back(id);
        return on;
    }
    // A command chosen from the menu, run to its end.
    void Run(USHORT command)
    {
        OpenMenu();
        WinSendMsg(proc_, command, MPFROMLONG(1), MPVOID);
        ASSERT_TRUE(Idle()) << Boxes();
        Pump(50);
    }
    // What a person does in a command's dialog and the boxes that follow,
    // step by step; "" when every step could be done.
    struct Step {
        enum Kind { kType, kClick, kBox, kShot, kDialog, kLine, kEnabled, kPick, kReads, kChecked } kind;
        ULONG id;               // the control, or the box's id
        std::string text;       // keys to type, or the picture's name
        ULONG button = MBID_OK; // a box's answer, the list's line, or whether the control is to be enabled
    };
    static Step Type(ULONG id, std::string keys) { return {Step::kType, id, std::move(keys)}; }
    static Step Click(ULONG id) { return {Step::kClick, id, {}}; }
    // A click on the list's line (counted from 0).
    static Step Line(ULONG id, ULONG line) { return {Step::kLine, id, {}, line}; }
    static Step Answer(ULONG id, ULONG button) { return {Step::kBox, id, {}, button}; }
    static Step Shot(const char *name) { return {Step::kShot, 0, name}; }
    // The steps that follow act in the dialog of that id, once it is shown.
    static Step Within(ULONG dialog) { return {Step::kDialog, dialog, {}}; }
    // The control is (or is not) enabled by now.
    static Step Enabled(ULONG id, bool on) { return {Step::kEnabled, id, {}, on ? 1u : 0u}; }
    // A click on the line of a list box that reads so.
    static Step Pick(ULONG id, std::string line) { return {Step::kPick, id, std::move(line)}; }
    // The control shows this text.
    static Step Reads(ULONG id, std::string text) { return {Step::kReads, id, std::move(text)}; }
    // The check box or radio button is (or is not) checked.
    static Step Checked(ULONG id, bool on) { return {Step::kChecked, id, {}, on ? 1u : 0u}; }
    std::string Person(USHORT command, ULONG dialog, const std::vector<Step> &steps)
    {
        unsetenv("KQZBOXANSWERS");
        std::atomic<bool> done{false};
        std::string failed;
        std::thread person([&] {
            HWND dlg = 0;
            if (WinDrvFindWindow(0, nullptr, dialog, nullptr, WDRV_VISIBLE_ONLY, 20000, &dlg) != NO_ERROR)
                failed = "no dialog " + std::to_string(dialog);
            for (size_t k = 0; failed.empty() && k < steps.size(); ++k) {
                const Step &st = steps[k];
                HWND w = 0;
                const std::string at = " (step " + std::to_string(k) + ")";
                switch (st.kind) {
                case Step::kType:
                    if (WinDrvControl(dlg, st.id, &w) != NO_ERROR || WinDrvType(w, st.text.c_str()) != NO_ERROR)
                        failed = "could not type into " + std::to_string(st.id) + at;
                    break;
                case Step::kClick:
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    if (WinDrvControl(dlg, st.id, &w) != NO_ERROR ||
                        WinDrvClick(w, WDRV_CENTRE, WDRV_CENTRE, 0) != NO_ERROR)
                        failed = "could not click " + std::to_string(st.id) + at;
                    break;
                case Step::kLine:
                    if (WinDrvControl(dlg, st.id, &w) != NO_ERROR ||
                        WinDrvClick(w, 0, static_cast<LONG>(st.button), WDRV_CLICK_LINE) != NO_ERROR)
                        failed =
                            "could not click line " + std::to_string(st.button) + " of " + std::to_string(st.id) + at;
                    break;
                case Step::kBox:
                    if (WinDrvFindWindow(0, nullptr, st.id, nullptr, WDRV_VISIBLE_ONLY, 20000, &w) != NO_ERROR ||
                        WinDrvAnswerBox(w, st.button) != NO_ERROR)
                        failed = "no box " + std::to_string(st.id) + at;
                    break;
                case Step::kDialog:
                    if (WinDrvFindWindow(0, nullptr, st.id, nullptr, WDRV_VISIBLE_ONLY, 20000, &dlg) != NO_ERROR)
                        failed = "no dialog " + std::to_string(st.id) + at;
                    break;
                case Step::kShot:
                    if (const char *dir = std::getenv("KQZ_SHOT_OUT"))
                        WinDrvGrab(dlg, (std::string(dir) + "/" + st.text).c_str());
                    break;
                case Step::kEnabled:
                case Step::kChecked:
                case Step::kReads: {
                    // Whatever the person did last has reached the dialog by now.
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    WDRVINFO info{};
                    if (WinDrvControl(dlg, st.id, &w) != NO_ERROR || WinDrvQueryWindow(w, &info) != NO_ERROR) {
                        failed = "no control " + std::to_string(st.id) + at;
                        break;
                    }
                    const std::string id = std::to_string(st.id);
                    const bool on = st.button != 0;
                    if (st.kind == Step::kEnabled && (info.fEnabled != 0) != on)
                        failed = id + (info.fEnabled ? " is enabled" : " is disabled") + at;
                    else if (st.kind == Step::kChecked && (info.fChecked != 0) != on)
                        failed = id + (info.fChecked ? " is checked" : " is not checked") + at;
                    else if (st.kind == Step::kReads && st.text != info.szText)
                        failed = id + " reads \"" + info.szText + "\"" + at;
                    break;
                }
                case Step::kPick: {
                    char text[8192] = {};
                    ULONG n = 0;
                    if (WinDrvControl(dlg, st.id, &w) != NO_ERROR ||
                        WinDrvQueryLines(w, text, sizeof text, &n) != NO_ERROR) {
                        failed = "no lines in " + std::to_string(st.id) + at;
                        break;
                    }
                    LONG line = 0, found = -1;
                    for (const char *p = text; *p && found < 0; ++line) {
                        const char *end = std::strchr(p, '\n');
                        const size_t len = end ? size_t(end - p) : std::strlen(p);
                        if (std::string(p, len) == st.text)
                            found = line;
                        p += len + (end ? 1 : 0);
                    }
                    if (found < 0 || WinDrvClick(w, 0, found, WDRV_CLICK_LINE) != NO_ERROR)
                        failed = "could not pick " + st.text + at;
                    break;
                }
                }
            }
            if (!failed.empty())
                failed += ": " + AnswerOpenBoxes();
            done = true;
        });
        OpenMenu();
        WinPostMsg(proc_, command, MPFROMLONG(1), MPVOID);
        while (!done)
            Pump(20);
        person.join();
        if (failed.empty() && !Idle())
            failed = "the command did not end";
        Pump(50);
        setenv("KQZBOXANSWERS", "", 1);
        return failed;
    }
    // The events of the item's history.
    std::vector<USHORT> Events(const std::string &item)
    {
        std::string id = item;
        RCSTRUCT rc{};
        std::vector<USHORT> out;
        if (Qx3ListHistory(s_, id.data(), FM_HISTORY_ALL, nullptr, &rc) != 0 || !rc.ulParam1)
            return out;
        const auto *h = reinterpret_cast<const LISTHISTORYSTRUCT *>(rc.ulParam1);
        for (ULONG i = 0; i < h->ulNumOfEntries; ++i)
            out.push_back(h->EventLogEntries[i].usEventCode);
        RCSTRUCT f{};
        ZarUdiFree(s_, reinterpret_cast<void *>(rc.ulParam1), &f);
        return out;
    }

    // Boxes nobody expected: their ids and texts, each answered with its first button.
    static std::string AnswerOpenBoxes()
    {
        WDRVBOX boxes[16];
        ULONG n = 0;
        std::string out;
        if (WinDrvQueryBoxes(boxes, 16, &n) != NO_ERROR)
            return "?";
        for (ULONG i = 0; i < n && i < 16; ++i) {
            if (!boxes[i].fOpen)
                continue;
            out += std::to_string(boxes[i].idWindow) + " " + boxes[i].szText + "; ";
            WinDrvAnswerBox(boxes[i].hwnd, boxes[i].fDialog ? DID_CANCEL : MBID_OK);
        }
        return out;
    }
    std::string Boxes()
    {
        log_ += testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        return log_;
    }
    size_t Count(const std::string &what) { return Occurrences(Boxes(), what); }
    std::vector<std::pair<std::string, USHORT>> Changes()
    {
        std::lock_guard lk(ownerLock);
        std::vector<std::pair<std::string, USHORT>> out;
        for (const auto &r : owner.refreshes)
            for (const TOCENTRYSTRUCT &e : r)
                out.emplace_back(std::string(e.szItemID, strnlen(e.szItemID, 16)), e.usItemStatus);
        return out;
    }

    SIMSESSION *s_ = nullptr, *other_ = nullptr;
    std::string intake_, approval_, full_, flow_, password_;
    HAB hab_ = 0;
    HWND frame_ = 0, low_ = 0, menu_ = 0, proc_ = 0;
    std::string log_;
};

TEST_P(WorkFlow, NothingSelectedLeavesTheWholeMenuOffWithoutAWord)
{
    EXPECT_TRUE(OpenMenu().empty());
    Pump(100);
    EXPECT_EQ(Count("message box"), 0u) << log_;
}

// Several items enable the item entries before the privilege checks, which
// keep an entry when at least one item's class grants it.
TEST_P(WorkFlow, SeveralItemsEnableAnEntryWhenOneItemsClassGrantsIt)
{
    const std::string a = Item("One"), b = Item("Two");
    struct Case {
        const char *name;
        std::string privsA, privsB;
        std::vector<USHORT> on;
    } cases[] = {
        {"all granted",
         Privs(),
         Privs(),
         {kCheckIn, kCheckOut, kForward, kSuspend, kActivate, kPriority, kRemoveWB, kStartFlow, kChangeFlow,
          kRemoveFlow, kCompleteFlow}},
        {"one grants 153",
         Privs({153}),
         Privs(),
         {kCheckIn, kCheckOut, kForward, kSuspend, kActivate, kPriority, kRemoveWB, kStartFlow, kChangeFlow,
          kRemoveFlow, kCompleteFlow}},
        {"none grants 153",
         Privs({153}),
         Privs({153}),
         {kForward, kSuspend, kActivate, kPriority, kRemoveWB, kStartFlow, kChangeFlow, kRemoveFlow, kCompleteFlow}},
        {"one grants 152",
         Privs({152}),
         Privs(),
         {kCheckIn, kCheckOut, kForward, kSuspend, kActivate, kPriority, kRemoveWB, kStartFlow, kChangeFlow,
          kRemoveFlow, kCompleteFlow}},
        {"none grants 152",
         Privs({152}),
         Privs({152}),
         {kCheckIn, kCheckOut, kForward, kPriority, kRemoveWB, kStartFlow, kChangeFlow, kRemoveFlow, kCompleteFlow}},
        // Without a forward there is no start or change either.
        {"none grants 169 or 171",
         Privs({169, 171}),
         Privs({169, 171}),
         {kCheckIn, kCheckOut, kSuspend, kActivate, kRemoveWB, kRemoveFlow, kCompleteFlow}},
        {"none grants 173",
         Privs({173}),
         Privs({173}),
         {kCheckIn, kCheckOut, kForward, kSuspend, kActivate, kPriority, kRemoveWB, kStartFlow, kChangeFlow}},
    };
    for (const Case &c : cases) {
        owner = Owner{};
        owner.items = {a, b};
        owner.privs = {c.privsA, c.privsB};
        EXPECT_EQ(OpenMenu(), c.on) << c.name;
    }
}

// One item another user holds: only check-in, and only for an administrator
// (140, 101 and 153 on its class); the holder's id compares upper-cased.
TEST_P(WorkFlow, AnItemAnotherUserHoldsOffersOnlyCheckInToAnAdministrator)
{
    const std::string item = Item("Held");
    HeldByOther(item);
    struct Case {
        const char *name;
        std::string privs;
        std::vector<USHORT> on;
    } cases[] = {
        {"administrator", Privs(), {kCheckIn}},
        {"without 140", Privs({140}), {}},
        {"without 101", Privs({101}), {}},
    };
    for (const Case &c : cases) {
        owner = Owner{};
        Hold({item}, c.privs);
        EXPECT_EQ(OpenMenu(), c.on) << c.name;
    }
    // The window's own user holds it: check-in, whatever case the id was given in.
    const std::string mine = Item("Mine");
    std::string id = mine;
    RCSTRUCT rc{};
    ASSERT_EQ(Qx3CheckOutItem(s_, id.data(), nullptr, &rc), 0);
    owner = Owner{};
    Hold({mine});
    const std::vector<USHORT> on = OpenMenu();
    EXPECT_NE(std::find(on.begin(), on.end(), kCheckIn), on.end());
    EXPECT_EQ(std::find(on.begin(), on.end(), kCheckOut), on.end());
}

TEST_P(WorkFlow, CheckOutAndInRecordOneChangeEachAndCheckInSkipsWhatNobodyHolds)
{
    const std::string a = Item("A"), b = Item("B"), loose = Item("Loose");
    Hold({a, b});
    Run(kCheckOut);
    EXPECT_EQ(Holder(a), kAdmin);
    EXPECT_EQ(Holder(b), kAdmin);
    EXPECT_EQ(Changes(), (std::vector<std::pair<std::string, USHORT>>{{a, 13}, {b, 13}}));
    owner.refreshes.clear();
    owner.items.push_back(loose);
    owner.privs.push_back(Privs());
    Run(kCheckIn);
    EXPECT_EQ(Holder(a), "");
    EXPECT_EQ(Holder(b), "");
    EXPECT_EQ(Changes(), (std::vector<std::pair<std::string, USHORT>>{{a, 13}, {b, 13}}))
        << "the item nobody held is skipped without a change";
    EXPECT_EQ(Count("message box"), 0u) << log_;
}

// The library's busy answer on every attempt: six attempts with a wait of
// 2 s before each of the last three (counted, not slept), then the user is
// asked. The check-in's transaction is backed out before each retry, so
// every attempt gets as far as the check-in again.
TEST_P(WorkFlow, BusyOnEveryAttemptAsksTheUserAfterSixAttempts)
{
    const std::string item = Item("Busy");
    std::string id = item;
    RCSTRUCT rc{};
    ASSERT_EQ(Qx3CheckOutItem(s_, id.data(), nullptr, &rc), 0);
    Hold({item});
    faults.codes["Qx3CheckInItem"] = 5002;
    Run(kCheckIn);
    size_t tries = 0;
    for (const std::string &c : faults.calls)
        tries += c.rfind("Qx3CheckInItem", 0) == 0;
    EXPECT_EQ(tries, 6u);
    EXPECT_EQ(faults.waits.load(), 3);
    EXPECT_EQ(Count("message box 2537"), 1u) << log_;
    EXPECT_EQ(Count("message box 6519"), 0u) << "no transaction was found open: " << log_;
    EXPECT_EQ(Holder(item), kAdmin);
}

// Another user holds one of several items: the holder is named (4122) and
// Yes goes on with the others; No stops.
TEST_P(WorkFlow, CheckOutOfAnItemAnotherUserHoldsNamesTheHolder)
{
    struct Case {
        const char *answer;
        const char *lastHolder;
    } cases[] = {{"2425=YES", kAdmin}, {"2425=NO", ""}};
    for (const Case &c : cases) {
        const std::string held = Item("Theirs"), free = Item("Free");
        HeldByOther(held);
        owner = Owner{};
        Hold({held, free});
        setenv("KQZBOXANSWERS", c.answer, 1);
        log_.clear();
        Run(kCheckOut);
        EXPECT_EQ(Count("message box 2425"), 1u) << c.answer << log_;
        EXPECT_NE(Boxes().find(kOther), std::string::npos) << "the holder is named";
        EXPECT_EQ(Holder(held), kOther);
        EXPECT_EQ(Holder(free), c.lastHolder) << c.answer;
    }
}

// The administrator's check-in of another user's item asks first: Yes
// checks it in, No skips it, Cancel stops before the next item.
TEST_P(WorkFlow, AnAdministratorsCheckInOfAnotherUsersItemAsksFirst)
{
    struct Case {
        const char *answer;
        const char *first, *second;
    } cases[] = {{"4114=YES", "", ""}, {"4114=NO", kOther, kOther}, {"4114=CANCEL", kOther, kOther}};
    for (const Case &c : cases) {
        const std::string a = Item("First"), b = Item("Second");
        HeldByOther(a);
        HeldByOther(b);
        owner = Owner{};
        Hold({a, b});
        setenv("KQZBOXANSWERS", c.answer, 1);
        log_.clear();
        Run(kCheckIn);
        EXPECT_EQ(Holder(a), c.first) << c.answer;
        const size_t asked = Count("message box 4114");
        if (std::string(c.answer) == "4114=CANCEL")
            EXPECT_EQ(asked, 1u) << "Cancel stops the command: " << log_;
        else
            EXPECT_EQ(asked, 2u) << c.answer;
        EXPECT_EQ(Holder(b), c.second) << c.answer;
    }
}

// A forced close while the worker is in an item's step: the action stops
// before its next item, the close waits for the worker, and the block stays
// until the worker has ended, even when the window goes first.
TEST_P(WorkFlow, AForcedCloseStopsBeforeTheNextItemAndTheBlockOutlivesTheWindow)
{
    const std::string a = Item("A"), b = Item("B"), c = Item("C");
    Hold({a, b, c});
    faults.holdCall = "Qx3CheckOutItem";
    OpenMenu();
    EXPECT_EQ(WIPQueryBlockCount(), 1u);
    WinSendMsg(proc_, kCheckOut, MPFROMLONG(1), MPVOID);
    for (int i = 0; i < 500 && !faults.held; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(faults.held);
    EXPECT_EQ(CloseAnswer(), DM_CLOSE_BUSY);
    EXPECT_TRUE(OpenMenu().empty()) << "a menu check during a request disables everything";
    std::thread releaser([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        faults.release = true;
    });
    auto *r = static_cast<MSG_RETURN *>(static_cast<void *>(WinSendMsg(proc_, WM_DM_CLOSEOBJECT, MPVOID, MPVOID)));
    releaser.join();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->lRc, 0);
    DA_FREE(r);
    EXPECT_EQ(CloseAnswer(), DM_CLOSE_MAY) << "the close waited for the worker";
    EXPECT_EQ(Holder(a), kAdmin);
    EXPECT_EQ(Holder(b), "");
    EXPECT_EQ(Holder(c), "");

    // The window destroyed while its worker is held: the block goes when the worker ends.
    faults.held = false;
    faults.release = false;
    OpenMenu();
    WinSendMsg(proc_, kCheckOut, MPFROMLONG(1), MPVOID);
    for (int i = 0; i < 500 && !faults.held; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(faults.held);
    WinDestroyWindow(proc_);
    proc_ = 0;
    EXPECT_EQ(WIPQueryBlockCount(), 1u) << "the worker still holds the block";
    faults.release = true;
    for (int i = 0; i < 500 && WIPQueryBlockCount() != 0; ++i)
        Pump(10);
    EXPECT_EQ(WIPQueryBlockCount(), 0u);
}

// The library's 6250 inside a forward with check-in: the transaction is backed
// out, and with several items the user may go on; the next item finds no
// transaction left open and is routed.
TEST_P(WorkFlow, AHeldItemBacksItsTransactionOutAndTheOthersGoOn)
{
    const std::string a = Item("Held"), b = Item("Next");
    Into(a, intake_, 5);
    Into(b, intake_, 6);
    for (const std::string &i : {a, b}) {
        std::string id = i;
        RCSTRUCT rc{};
        ASSERT_EQ(Qx3CheckOutItem(s_, id.data(), nullptr, &rc), 0);
    }
    Hold({a, b}, Privs({140}));
    owner.own = intake_;
    owner.kind = LOW_OBJ_WORKQ;
    faults.codes["Qx3AddWorkBasketItem " + a] = 6250;
    faults.codes["Qx3RouteWipItem " + a] = 6250;
    setenv("KQZBOXANSWERS", "2425=YES 4112=YES", 1);
    // The person picks the target; the priority is left empty.
    unsetenv("KQZBOXANSWERS");
    std::atomic<bool> done{false};
    std::string failed;
    std::thread person([&] {
        HWND dlg = 0, combo = 0, box = 0, ok = 0;
        if (WinDrvFindWindow(0, nullptr, kForwardDialog, nullptr, WDRV_VISIBLE_ONLY, 20000, &dlg) != NO_ERROR ||
            WinDrvControl(dlg, kForwardCombo, &combo) != NO_ERROR || WinDrvType(combo, kApproval) != NO_ERROR ||
            WinDrvControl(dlg, 2103, &box) != NO_ERROR || WinDrvClick(box, WDRV_CENTRE, WDRV_CENTRE, 0) != NO_ERROR ||
            WinDrvControl(dlg, kForwardOk, &ok) != NO_ERROR || WinDrvClick(ok, WDRV_CENTRE, WDRV_CENTRE, 0) != NO_ERROR)
            failed = "the forward dialog could not be used";
        HWND asked = 0;
        if (failed.empty() &&
            (WinDrvFindWindow(0, nullptr, 2425, nullptr, WDRV_VISIBLE_ONLY, 20000, &asked) != NO_ERROR ||
             WinDrvAnswerBox(asked, MBID_YES) != NO_ERROR))
            failed = "no question for the held item";
        if (!failed.empty())
            failed += ": " + AnswerOpenBoxes();
        done = true;
    });
    OpenMenu();
    WinPostMsg(proc_, kForward, MPFROMLONG(1), MPVOID);
    while (!done)
        Pump(20);
    person.join();
    ASSERT_EQ(failed, "") << Boxes();
    ASSERT_TRUE(Idle()) << Boxes();
    Pump(50);
    EXPECT_EQ(Where(a).first, intake_);
    EXPECT_EQ(Where(b), (std::pair<std::string, long>{approval_, 6})) << "its own priority kept: " << Boxes();
    EXPECT_EQ(Holder(b), "") << "checked in with the forward";
    EXPECT_EQ(Changes(), (std::vector<std::pair<std::string, USHORT>>{{b, 11}}));
}

// The day's queue: an item of Intake forwarded to Approval with priority 7
// leaves the queue's list, lies in Approval with that priority and has the
// routing in its history; one item needs a priority from 1 to 31 999.
TEST_P(WorkFlow, ForwardMovesTheItemWithThePriorityTypedAndRefusesOneOutOfRange)
{
    const std::string item = QueuedItem("Invoice 7", 3);
    const std::string failed =
        Person(kForward, kForwardDialog,
               {Type(kForwardCombo, kApproval), Type(kForwardPriority, "{Home}{Shift+End}{Delete}32000"),
                Click(kForwardOk), Answer(6538, MBID_OK), Type(kForwardPriority, "{Home}{Shift+End}{Delete}0"),
                Click(kForwardOk), Answer(6538, MBID_OK), Type(kForwardPriority, "{Home}{Shift+End}{Delete}7"),
                Shot("client-forward.png"), Click(kForwardOk)});
    ASSERT_EQ(failed, "") << Boxes();
    EXPECT_EQ(Where(item), (std::pair<std::string, long>{approval_, 7}));
    EXPECT_EQ(Changes(), (std::vector<std::pair<std::string, USHORT>>{{item, 11}}));
    const std::vector<USHORT> events = Events(item);
    EXPECT_NE(std::find(events.begin(), events.end(), FM_EVENT_WB_ENTER), events.end()) << Boxes();
}

// An item of a third work basket is asked about once (4112): No leaves it
// where it is.
TEST_P(WorkFlow, AnItemOfAThirdBasketIsAskedAboutFirst)
{
    const std::string item = Item("Elsewhere");
    Into(item, intake_, 4);
    Hold({item});
    for (ULONG answer : {MBID_NO, MBID_YES}) {
        owner.refreshes.clear();
        const std::string failed =
            Person(kForward, kForwardDialog, {Type(kForwardCombo, kApproval), Click(kForwardOk), Answer(4112, answer)});
        ASSERT_EQ(failed, "") << Boxes();
        EXPECT_EQ(Where(item).first, answer == MBID_YES ? approval_ : intake_) << answer;
    }
    EXPECT_EQ(Count("message box 4112"), 2u) << "once for each request";
}

// Forward of several items with an empty priority keeps each item's own.
TEST_P(WorkFlow, SeveralItemsForwardedWithoutAPriorityKeepTheirOwn)
{
    const std::string a = Item("Nine"), b = Item("Twelve");
    Into(a, intake_, 9);
    Into(b, intake_, 12);
    Hold({a, b});
    owner.own = intake_;
    owner.kind = LOW_OBJ_WORKQ;
    const std::string failed = Person(
        kForward, kForwardDialog,
        {Type(kForwardCombo, kApproval), Type(kForwardPriority, "{Home}{Shift+End}{Delete}"), Click(kForwardOk)});
    ASSERT_EQ(failed, "") << Boxes();
    EXPECT_EQ(Where(a), (std::pair<std::string, long>{approval_, 9}));
    EXPECT_EQ(Where(b), (std::pair<std::string, long>{approval_, 12}));
}

// The priority dialog takes 1 to 31 999; the item must be in a work basket,
// and one of several that is in none may be passed over.
TEST_P(WorkFlow, PriorityIsSetWithinItsRangeAndOnlyForItemsInABasket)
{
    const std::string in = Item("Queued"), out = Item("Loose");
    Into(in, intake_, 2);
    Hold({in});
    std::string failed =
        Person(kPriority, kPriorityDialog,
               {Type(kPriorityEntry, "{Home}{Shift+End}{Delete}32000"), Click(kPriorityOk), Answer(6538, MBID_OK),
                Type(kPriorityEntry, "{Home}{Shift+End}{Delete}31999"), Click(kPriorityOk)});
    ASSERT_EQ(failed, "") << Boxes();
    EXPECT_EQ(Where(in), (std::pair<std::string, long>{intake_, 31999}));
    EXPECT_EQ(Changes(), (std::vector<std::pair<std::string, USHORT>>{{in, 13}}));

    // The one in no basket first: Yes goes on with the next.
    owner = Owner{};
    Hold({out, in});
    failed = Person(kPriority, kPriorityDialog,
                    {Type(kPriorityEntry, "{Home}{Shift+End}{Delete}5"), Click(kPriorityOk), Answer(2446, MBID_YES)});
    ASSERT_EQ(failed, "") << Boxes();
    EXPECT_EQ(Where(in).second, 5);
    EXPECT_EQ(Where(out).first, "");

    // Alone, the item in no basket is told of (6593) and the command ends.
    owner = Owner{};
    Hold({out});
    failed = Person(kPriority, kPriorityDialog,
                    {Type(kPriorityEntry, "{Home}{Shift+End}{Delete}8"), Click(kPriorityOk), Answer(2440, MBID_OK)});
    ASSERT_EQ(failed, "") << Boxes();
    EXPECT_EQ(Where(out).first, "");
}

// Remove from work basket takes an item out; one on a work-flow route stays
// and is told of, and the others go on.
TEST_P(WorkFlow, RemoveFromBasketLeavesAnItemOnARouteAndGoesOn)
{
    const std::string routed = Item("Routed"), plain = Item("Plain");
    StartFlow(routed, 5);
    Into(plain, intake_, 5);
    ASSERT_EQ(Where(routed).first, intake_) << "the flow starts in its first basket";
    Hold({routed, plain});
    owner.own = intake_;
    owner.kind = LOW_OBJ_WORKQ;
    const std::string failed = Person(kRemoveWB, 2120, {Click(2122), Answer(2435, MBID_YES)});
    ASSERT_EQ(failed, "") << Boxes();
    EXPECT_EQ(Where(routed).first, intake_);
    EXPECT_EQ(Where(plain).first, "");
    EXPECT_EQ(Changes(), (std::vector<std::pair<std::string, USHORT>>{{plain, 11}}));
}

// The work-flow entries follow the single item's flow: start for an item
// in none, change, remove and complete for one on a route, and remove and
// complete only where its class grants 173.
TEST_P(WorkFlow, TheWorkFlowEntriesFollowTheItemsFlowAndPrivileges)
{
    const std::string loose = Item("Loose"), routed = Item("Routed");
    StartFlow(routed, 4);
    struct Case {
        const char *name;
        std::string item, privs;
        std::vector<USHORT> flowEntries; // those of start, change, remove and complete that are on
    } cases[] = {
        {"in no flow", loose, Privs(), {kStartFlow}},
        {"on a route", routed, Privs(), {kChangeFlow, kRemoveFlow, kCompleteFlow}},
        {"on a route without 173", routed, Privs({173}), {kChangeFlow}},
        {"on a route without 172 and 174", routed, Privs({172, 174}), {kRemoveFlow, kCompleteFlow}},
    };
    for (const Case &c : cases) {
        owner = Owner{};
        Hold({c.item}, c.privs);
        std::vector<USHORT> on;
        for (USHORT id : OpenMenu())
            if (id >= kStartFlow && id <= kCompleteFlow)
                on.push_back(id);
        EXPECT_EQ(on, c.flowEntries) << c.name;
    }
}

// Starting a work flow puts the item into the flow's first work basket: an
// item in no basket with its class's default priority (none is stored: 1),
// an item already in a basket with its own priority. The library records the
// start and the entry into Intake.
TEST_P(WorkFlow, StartingAFlowGivesTheClassDefaultOrKeepsTheItemsPriority)
{
    struct Case {
        const char *name;
        std::string from; // the basket the item is in first; empty for none
        USHORT priority;
        long expected;
    } cases[] = {
        {"in no basket", "", 0, 1},
        {"in another basket", approval_, 9, 9},
    };
    bool shot = false;
    for (const Case &c : cases) {
        const std::string item = Item(c.name);
        if (!c.from.empty())
            Into(item, c.from, c.priority);
        owner = Owner{};
        Hold({item});
        std::vector<Step> steps = {Line(kStartList, 0)};
        if (!shot)
            steps.push_back(Shot("client-start-flow.png"));
        shot = true;
        steps.push_back(Click(kStartOk));
        if (!c.from.empty())
            steps.push_back(Answer(4112, MBID_YES));
        const std::string failed = Person(kStartFlow, kStartDialog, steps);
        ASSERT_EQ(failed, "") << c.name << Boxes();
        EXPECT_EQ(Where(item), (std::pair<std::string, long>{intake_, c.expected})) << c.name << Boxes();
        EXPECT_EQ(Changes(), (std::vector<std::pair<std::string, USHORT>>{{item, 18}})) << c.name;
        const std::vector<USHORT> events = Events(item);
        const auto start = std::find(events.begin(), events.end(), FM_EVENT_WF_START);
        EXPECT_NE(start, events.end()) << c.name;
        EXPECT_NE(std::find(start, events.end(), FM_EVENT_WB_ENTER), events.end()) << c.name;
    }
    EXPECT_EQ(Count("message box 6525"), 0u) << log_;

    // An item started from no basket and then completed: the library shows both, in order.
    const std::string first = Item("Started and completed");
    owner = Owner{};
    Hold({first});
    ASSERT_EQ(Person(kStartFlow, kStartDialog, {Line(kStartList, 0), Click(kStartOk)}), "") << Boxes();
    ASSERT_EQ(Where(first).first, intake_);
    owner.refreshes.clear();
    ASSERT_EQ(Person(kCompleteFlow, kCompleteDialog, {Click(kCompleteOk)}), "") << Boxes();
    EXPECT_EQ(Changes(), (std::vector<std::pair<std::string, USHORT>>{{first, 16}}));
    const std::vector<USHORT> events = Events(first);
    const auto start = std::find(events.begin(), events.end(), FM_EVENT_WF_START);
    const auto entered = std::find(start, events.end(), FM_EVENT_WB_ENTER);
    EXPECT_NE(entered, events.end());
    EXPECT_NE(std::find(entered, events.end(), FM_EVENT_WF_COMPLETE), events.end()) << Boxes();
    const std::vector<USHORT> on = OpenMenu();
    EXPECT_NE(std::find(on.begin(), on.end(), kStartFlow), on.end()) << "a completed item may start a flow again";
}

// An item that is on a route when its flow is started is taken off the
// route first and reported restarted (19); the removal answering 6066 and
// the start after it answering 8476 both count as done.
TEST_P(WorkFlow, StartingAnItemOnARouteRemovesItFirst)
{
    struct Case {
        const char *name;
        LONG removal, start; // what the library answers the routed item, 0: its own answer
    } cases[] = {
        {"removed", 0, 0},
        {"answered 6066 and 8476", 6066, 8476},
    };
    for (const Case &c : cases) {
        const std::string routed = Item("On its route"), loose = Item("Loose");
        StartFlow(routed, 4);
        RCSTRUCT rc{};
        ASSERT_EQ(Qx3RouteWipItem(s_, std::string(routed).data(), std::string(approval_).data(), 0, 4, nullptr, &rc),
                  0);
        owner = Owner{};
        Hold({routed, loose});
        {
            std::lock_guard lk(faults.m);
            faults.codes.clear();
            if (c.removal)
                faults.codes["Qx3RemoveFromWorkFlow " + routed] = c.removal;
            if (c.start)
                faults.codes["Qx3StartWorkFlow " + routed] = c.start;
            faults.calls.clear();
        }
        log_.clear();
        // Several items: the work-flow entries are on whatever each item's flow is.
        const std::string failed =
            Person(kStartFlow, kStartDialog, {Line(kStartList, 0), Click(kStartOk), Answer(4112, MBID_YES)});
        ASSERT_EQ(failed, "") << c.name << Boxes();
        EXPECT_EQ(Count("message box 6525"), 0u) << c.name << log_;
        const auto changes = Changes();
        EXPECT_NE(std::find(changes.begin(), changes.end(), std::pair<std::string, USHORT>{routed, 19}), changes.end())
            << c.name;
        EXPECT_NE(std::find(changes.begin(), changes.end(), std::pair<std::string, USHORT>{loose, 18}), changes.end())
            << c.name;
        std::vector<std::string> routedCalls;
        for (const std::string &call : faults.calls)
            if (call.find(routed) != std::string::npos && call.rfind("Qx3", 0) == 0)
                routedCalls.push_back(call.substr(0, call.find(' ')));
        EXPECT_EQ(routedCalls, (std::vector<std::string>{"Qx3RemoveFromWorkFlow", "Qx3StartWorkFlow"})) << c.name;
        if (!c.removal) {
            EXPECT_EQ(Where(routed).first, intake_) << "back in the flow's first basket";
            const std::vector<USHORT> events = Events(routed);
            const auto removed = std::find(events.begin(), events.end(), FM_EVENT_WF_REMOVE);
            ASSERT_NE(removed, events.end());
            EXPECT_NE(std::find(removed, events.end(), FM_EVENT_WF_START), events.end());
        }
    }
}

// Changing the work flow with send-to-first puts the item into the flow's
// first work basket, and out of the queue shown; without it the item stays
// in the basket it is in.
TEST_P(WorkFlow, ChangingAFlowWithoutSendToFirstKeepsTheCurrentBasket)
{
    struct Case {
        const char *name;
        bool toFirst;
        std::string where;
        USHORT change;
    } cases[] = {
        {"to the first basket", true, intake_, 11},
        {"where it is", false, approval_, 19},
    };
    for (const Case &c : cases) {
        const std::string item = Item(c.name);
        StartFlow(item, 6);
        RCSTRUCT rc{};
        ASSERT_EQ(Qx3RouteWipItem(s_, std::string(item).data(), std::string(approval_).data(), 0, 6, nullptr, &rc), 0);
        owner = Owner{};
        Hold({item});
        owner.own = approval_;
        owner.kind = LOW_OBJ_WORKQ;
        std::vector<Step> steps = {Line(kChangeList, 0)};
        if (!c.toFirst)
            steps.push_back(Click(kChangeToFirst));
        steps.push_back(Click(kChangeOk));
        const std::string failed = Person(kChangeFlow, kChangeDialog, steps);
        ASSERT_EQ(failed, "") << c.name << Boxes();
        EXPECT_EQ(Where(item), (std::pair<std::string, long>{c.where, 6})) << c.name << Boxes();
        EXPECT_EQ(Changes(), (std::vector<std::pair<std::string, USHORT>>{{item, c.change}})) << c.name;
    }
}

// Remove from and complete the work flow: done by the library, or answered
// 8168 (the item is in no flow), both count as done and the item gets its
// change; a completion is in the item's history after its start.
TEST_P(WorkFlow, RemoveAndCompleteCountTheLibrarysNotInAFlowAsDone)
{
    struct Case {
        const char *name;
        USHORT command;
        ULONG dialog, ok;
        const char *call;
        LONG code;
        USHORT change, event;
    } cases[] = {
        {"remove", kRemoveFlow, kRemoveFlowDialog, kRemoveFlowOk, "Qx3RemoveFromWorkFlow", 0, 17, FM_EVENT_WF_REMOVE},
        {"remove answered 8168", kRemoveFlow, kRemoveFlowDialog, kRemoveFlowOk, "Qx3RemoveFromWorkFlow", 8168, 17, 0},
        {"complete", kCompleteFlow, kCompleteDialog, kCompleteOk, "Qx3CompleteWorkFlow", 0, 16, FM_EVENT_WF_COMPLETE},
        {"complete answered 8168", kCompleteFlow, kCompleteDialog, kCompleteOk, "Qx3CompleteWorkFlow", 8168, 16, 0},
    };
    for (const Case &c : cases) {
        const std::string item = Item(c.name);
        StartFlow(item, 3);
        owner = Owner{};
        Hold({item});
        {
            std::lock_guard lk(faults.m);
            faults.codes.clear();
            if (c.code)
                faults.codes[c.call] = c.code;
        }
        log_.clear();
        const std::string failed = Person(c.command, c.dialog, {Click(c.ok)});
        ASSERT_EQ(failed, "") << c.name << Boxes();
        EXPECT_EQ(Count("message box 652"), 0u) << c.name << log_;
        EXPECT_EQ(Changes(), (std::vector<std::pair<std::string, USHORT>>{{item, c.change}})) << c.name;
        if (c.event) {
            const std::vector<USHORT> events = Events(item);
            const auto start = std::find(events.begin(), events.end(), FM_EVENT_WF_START);
            ASSERT_NE(start, events.end()) << c.name;
            EXPECT_NE(std::find(start, events.end(), c.event), events.end()) << c.name;
            EXPECT_EQ(Where(item).first, "") << "taken out of its work basket too: " << c.name;
        }
    }
}

// Forward of an item that has been in every basket of its flow offers the
// completion to a user whose class grants 173: OK completes the flow and the
// forward dialog closes; a user without 173 gets the forward dialog alone.
TEST_P(WorkFlow, ForwardAtTheFlowsEndOffersCompletion)
{
    const std::string item = Item("At the end");
    StartFlow(item, 5);
    RCSTRUCT rc{};
    ASSERT_EQ(Qx3RouteWipItem(s_, std::string(item).data(), std::string(approval_).data(), 0, 5, nullptr, &rc), 0);

    owner = Owner{};
    Hold({item}, Privs({173}));
    std::string failed = Person(kForward, kForwardDialog, {Click(kForwardCancel)});
    ASSERT_EQ(failed, "") << Boxes();
    EXPECT_EQ(Count("dialog 2190"), 0u) << log_;

    owner = Owner{};
    Hold({item});
    failed = Person(kForward, kCompleteDialog, {Click(kCompleteOk)});
    ASSERT_EQ(failed, "") << Boxes();
    HWND dlg = 0;
    EXPECT_NE(WinDrvFindWindow(0, nullptr, kForwardDialog, nullptr, WDRV_VISIBLE_ONLY, 0, &dlg), NO_ERROR)
        << "the forward dialog closed";
    EXPECT_EQ(Changes(), (std::vector<std::pair<std::string, USHORT>>{{item, 16}})) << Boxes();
    EXPECT_EQ(Count("dialog 2190 \"Forward\""), 1u) << "the completion carries the forward's title: " << log_;
    const std::vector<USHORT> events = Events(item);
    EXPECT_NE(std::find(events.begin(), events.end(), FM_EVENT_WF_COMPLETE), events.end()) << Boxes();
    EXPECT_EQ(Count("message box 652"), 0u) << log_;
}

// A cancelled dialog starts nothing and leaves the selection for the next menu check.
TEST_P(WorkFlow, ACancelledDialogStartsNothing)
{
    const std::string item = Item("Kept");
    Into(item, intake_, 3);
    Hold({item});
    const std::string failed = Person(kPriority, kPriorityDialog, {Click(kPriorityCancel)});
    ASSERT_EQ(failed, "") << Boxes();
    EXPECT_EQ(Where(item).second, 3);
    EXPECT_TRUE(Changes().empty());
    EXPECT_TRUE(faults.calls.empty()) << "no item step ran";
}

// A forward into a full work basket asks its overload exit (here the
// built-in one, a dialog): the same basket routes the item again with the
// limit overridden, another basket routes it there, none stops the command.
TEST_P(WorkFlow, AFullBasketsOverloadExitChoosesWhereTheItemGoes)
{
    const std::string filler = Item("Filler");
    Into(filler, full_, 1);
    struct Case {
        const char *name;
        std::vector<Step> choice;
        std::string where;
    } cases[] = {
        {"the same basket", {Click(kAddHere), Click(kOverloadOk)}, full_},
        {"another basket", {Click(kAddThere), Type(kOtherBasket, kApproval), Click(kOverloadOk)}, approval_},
        {"none", {Click(kDoNotAdd), Click(kOverloadOk)}, intake_},
    };
    for (const Case &c : cases) {
        const std::string item = Item(c.name);
        Into(item, intake_, 2);
        owner = Owner{};
        Hold({item});
        owner.own = intake_;
        owner.kind = LOW_OBJ_WORKQ;
        std::vector<Step> steps = {Type(kForwardCombo, kFull), Click(kForwardOk), Within(kOverloadDialog)};
        steps.insert(steps.end(), c.choice.begin(), c.choice.end());
        const std::string failed = Person(kForward, kForwardDialog, steps);
        ASSERT_EQ(failed, "") << c.name << Boxes();
        EXPECT_EQ(Where(item).first, c.where) << c.name;
    }
    EXPECT_EQ(Count("message box"), 0u) << "the stop is the user's: no failure is shown\n" << log_;

    // From a window that shows no basket: the third basket's question comes
    // once, and the repeat after the overload exit remembers the answer.
    const std::string item = Item("Asked once");
    Into(item, intake_, 2);
    owner = Owner{};
    Hold({item});
    const std::string failed = Person(kForward, kForwardDialog,
                                      {Type(kForwardCombo, kFull), Click(kForwardOk), Answer(4112, MBID_YES),
                                       Within(kOverloadDialog), Click(kAddHere), Click(kOverloadOk)});
    ASSERT_EQ(failed, "") << Boxes();
    EXPECT_EQ(Where(item).first, full_);
    EXPECT_EQ(Count("message box 4112"), 1u) << log_;
}

// An item deleted after the menu check: the user is told (2536 for one item,
// 4123 for several, where Yes goes on) and the owner drops it from its list.
TEST_P(WorkFlow, AnItemThatNoLongerExistsIsToldAndLeavesTheOwnersList)
{
    const std::string gone = Item("Gone"), kept = Item("Kept");
    Hold({gone, kept});
    OpenMenu();
    std::string id = gone;
    RCSTRUCT rc{};
    ASSERT_EQ(ZarUdiDeleteItem(s_, id.data(), nullptr, &rc), 0);
    RCSTRUCT inv{};
    AuInvalidateItem(nullptr, gone.c_str(), AUCACHE_VALID_ALL, &inv);
    setenv("KQZBOXANSWERS", "2433=YES", 1);
    WinSendMsg(proc_, kCheckOut, MPFROMLONG(1), MPVOID);
    ASSERT_TRUE(Idle()) << Boxes();
    Pump(100);
    EXPECT_EQ(Count("message box 2433"), 1u) << log_;
    EXPECT_EQ(Holder(kept), kAdmin) << "Yes went on with the next item";
    const auto changes = Changes();
    EXPECT_NE(std::find(changes.begin(), changes.end(), std::pair<std::string, USHORT>{gone, 11}), changes.end());
}

// Activate releases a suspended item at once; an item that was not
// suspended (8498) counts as done, and an item whose class lacks 152 is
// never sent and is listed at the end.
TEST_P(WorkFlow, ActivateReleasesASuspendedItemAndTakesANotSuspendedOneAsDone)
{
    const std::string parked = Item("Parked"), active = Item("Active"), refused = Item("Refused");
    for (const std::string &i : {parked, active, refused})
        Into(i, intake_, 2);
    RELCRITERIASTRUCT crit{};
    crit.usReleaseType = FM_RELTYPE_DATE;
    std::memcpy(crit.itemidDeadlineWB, intake_.c_str(), intake_.size());
    std::snprintf(crit.tsExpDateTime, sizeof crit.tsExpDateTime, "2999-12-31-08.00.00.000000");
    std::string id = parked;
    RCSTRUCT rc{};
    ASSERT_EQ(Qx3SuspendItem(s_, id.data(), &crit, nullptr, &rc), 0) << system_.Logs();
    Hold({parked, active});
    Hold({refused}, Privs({152}));
    Run(kActivate);
    RCSTRUCT info{};
    ASSERT_EQ(ZarUdiGetItemInfo(s_, parked.c_str(), 0, nullptr, &info), 0);
    EXPECT_FALSE(reinterpret_cast<const ITEMINFOSTRUCT *>(info.ulParam1)->fSuspended);
    RCSTRUCT f{};
    ZarUdiFree(s_, reinterpret_cast<void *>(info.ulParam1), &f);
    EXPECT_EQ(Changes(), (std::vector<std::pair<std::string, USHORT>>{{parked, 14}, {active, 14}}));
    EXPECT_EQ(Count("message box 6523"), 0u) << log_;
    EXPECT_EQ(Count("dialog 15051"), 1u) << "the refused item is listed: " << log_;
    for (const std::string &c : faults.calls)
        EXPECT_EQ(c.find(refused), std::string::npos) << c;
}

INSTANTIATE_TEST_SUITE_P(Backends, WorkFlow, ::testing::Values(kqz::sql::Backend::kSQLite), BackendCaseName);

// ---- suspend ----

// Dates and times as the national settings write them.
struct Release {
    std::string today, tomorrow, tomorrowStamp, midnight, eight;
    Release()
    {
        char buf[40] = {};
        NlsQueryDate(sizeof buf, buf);
        today = buf;
        const std::time_t next = std::time(nullptr) + 24 * 60 * 60;
        std::tm t{};
        localtime_r(&next, &t);
        const auto y = static_cast<uint16_t>(t.tm_year + 1900), m = static_cast<uint16_t>(t.tm_mon + 1),
                   d = static_cast<uint16_t>(t.tm_mday);
        NlsBuildDate(y, m, d, buf, sizeof buf, nullptr);
        tomorrow = buf;
        std::snprintf(buf, sizeof buf, "%04u-%02u-%02u-08.00.00.000000", y, m, d);
        tomorrowStamp = buf;
        NlsBuildTime(0, 0, -1, buf, sizeof buf, nullptr);
        midnight = buf;
        NlsBuildTime(8, 0, -1, buf, sizeof buf, nullptr);
        eight = buf;
    }
};
constexpr ULONG kDocDialog = 2150, kDocDate = 2151, kDocTime = 2152, kDocDeadline = 2153, kDocCheckin = 2154,
                kDocOk = 2157, kDocCancel = 2158;
constexpr ULONG kFldDialog = 2160, kFldDate = 2161, kFldTime = 2162, kFldWait = 2164, kFldClasses = 2165,
                kFldReady = 2166, kFldAll = 2167, kFldAny = 2168, kFldOk = 2172;
constexpr const char *kClear = "{Home}{Shift+End}{Delete}";
// A code the library answers that no step tolerates, and the help (and id) of the box that tells the failure.
constexpr LONG kLibraryFault = 7777;
constexpr ULONG kSuspendFailedHelp = 2402;
// The library's busy answer, and the box that tells a single item still busy after the last attempt.
constexpr LONG kBusy = 5002;
constexpr ULONG kBusyOne = 2537;

// The item's release criteria as the library holds them; type 0 when it is not suspended.
struct Criteria {
    USHORT type = 0;
    std::string deadline, ready, stamp;
    std::vector<USHORT> classes;
};

class Suspend : public WorkFlow {
protected:
    Criteria Held(const std::string &item)
    {
        std::string id = item;
        RCSTRUCT rc{};
        Criteria c;
        if (Qx3GetSuspendCriteria(s_, id.data(), nullptr, &rc) != 0 || !rc.ulParam1)
            return c;
        auto *r = reinterpret_cast<RELCRITERIASTRUCT *>(rc.ulParam1);
        c.type = r->usReleaseType;
        c.deadline = std::string(r->itemidDeadlineWB, strnlen(r->itemidDeadlineWB, 16));
        c.ready = std::string(r->itemidReadyWB, strnlen(r->itemidReadyWB, 16));
        c.stamp = std::string(r->tsExpDateTime, strnlen(r->tsExpDateTime, 26));
        if (r->pusAwaitedClasses)
            c.classes.assign(r->pusAwaitedClasses, r->pusAwaitedClasses + r->usNumAwaitedClasses);
        RCSTRUCT f{};
        if (r->pusAwaitedClasses)
            ZarUdiFree(s_, r->pusAwaitedClasses, &f);
        ZarUdiFree(s_, r, &f);
        return c;
    }
    bool Suspended(const std::string &item)
    {
        RCSTRUCT rc{};
        if (ZarUdiGetItemInfo(s_, item.c_str(), 0, nullptr, &rc) != 0 || !rc.ulParam1)
            return false;
        const bool on = reinterpret_cast<const ITEMINFOSTRUCT *>(rc.ulParam1)->fSuspended;
        RCSTRUCT f{};
        ZarUdiFree(s_, reinterpret_cast<void *>(rc.ulParam1), &f);
        return on;
    }
    std::string Folder(const char *title) { return Item(title, FM_ITEMTYPE_FOLDER); }
    Release when_;
};

// The day's queue: OK waits for a date or a time; a moment today that has
// passed is refused with 6619 (no date is today, no time is midnight); a
// time tomorrow suspends the item in its own basket, and activate releases
// it again.
TEST_P(Suspend, OnlyAReleaseAheadSuspendsAndActivateReleasesTheItemAgain)
{
    const std::string item = QueuedItem("Parked", 3);
    const std::string failed = Person(
        kSuspend, kDocDialog,
        {Enabled(kDocOk, false), Type(kDocTime, when_.midnight), Enabled(kDocOk, true), Click(kDocOk),
         Answer(6619, MBID_OK), Type(kDocDate, when_.today), Type(kDocTime, kClear), Click(kDocOk),
         Answer(6619, MBID_OK), Type(kDocDate, kClear + when_.tomorrow), Type(kDocTime, when_.eight), Click(kDocOk)});
    ASSERT_EQ(failed, "") << Boxes();
    EXPECT_EQ(Count("message box 6619"), 2u) << log_;
    const Criteria c = Held(item);
    EXPECT_EQ(c.type, FM_RELTYPE_DATE);
    EXPECT_EQ(c.stamp, when_.tomorrowStamp);
    EXPECT_EQ(c.deadline, intake_) << "the item's own basket was proposed";
    EXPECT_TRUE(c.classes.empty());
    EXPECT_EQ(Changes(), (std::vector<std::pair<std::string, USHORT>>{{item, 15}}));

    owner.refreshes.clear();
    Run(kActivate);
    EXPECT_FALSE(Suspended(item));
    EXPECT_EQ(Where(item).first, intake_);
    EXPECT_EQ(Changes(), (std::vector<std::pair<std::string, USHORT>>{{item, 14}}));
}

// A suspended item's dialog shows its present criteria.
TEST_P(Suspend, ASuspendedItemsDialogShowsItsPresentRelease)
{
    const std::string item = QueuedItem("Again", 3);
    RELCRITERIASTRUCT crit{};
    crit.usReleaseType = FM_RELTYPE_DATE;
    std::memcpy(crit.itemidDeadlineWB, approval_.c_str(), approval_.size());
    std::snprintf(crit.tsExpDateTime, sizeof crit.tsExpDateTime, "%s", when_.tomorrowStamp.c_str());
    std::string id = item;
    RCSTRUCT rc{};
    ASSERT_EQ(Qx3SuspendItem(s_, id.data(), &crit, nullptr, &rc), 0) << system_.Logs();
    char time[16] = {};
    NlsBuildTime(8, 0, 0, time, sizeof time, nullptr);
    const std::string failed = Person(kSuspend, kDocDialog,
                                      {Reads(kDocDate, when_.tomorrow), Reads(kDocTime, time),
                                       Reads(kDocDeadline, kApproval), Enabled(kDocOk, true), Click(kDocCancel)});
    ASSERT_EQ(failed, "") << Boxes();
    EXPECT_EQ(Held(item).deadline, approval_) << "nothing changed";
}

// The check-in box goes with the suspension in one transaction: a
// suspension the library refuses leaves the item checked out, and one that
// is busy on every attempt is backed out before each retry, so that every
// attempt checks the item in again, until the user is told (2537).
TEST_P(Suspend, TheCheckInGoesWithTheSuspensionOrNotAtAll)
{
    struct Case {
        const char *name;
        LONG suspendCode;
        ULONG box; // the box that tells the end, 0 for none
        bool suspended;
        std::string holder;
        size_t attempts;
    } cases[] = {
        {"suspended", 0, 0, true, "", 1},
        {"refused by the library", kLibraryFault, kSuspendFailedHelp, false, kAdmin, 1},
        {"busy on every attempt", kBusy, kBusyOne, false, kAdmin, 6},
    };
    for (const Case &c : cases) {
        const std::string item = Item(c.name);
        Into(item, intake_, 2);
        std::string id = item;
        RCSTRUCT rc{};
        ASSERT_EQ(Qx3CheckOutItem(s_, id.data(), nullptr, &rc), 0);
        owner = Owner{};
        Hold({item});
        {
            std::lock_guard lk(faults.m);
            faults.codes.clear();
            faults.calls.clear();
            if (c.suspendCode)
                faults.codes["Qx3SuspendItem"] = c.suspendCode;
        }
        faults.waits = 0;
        std::vector<Step> steps = {Enabled(kDocCheckin, true), Type(kDocDate, when_.tomorrow), Click(kDocOk)};
        if (c.box)
            steps.push_back(Answer(c.box, MBID_OK));
        const std::string failed = Person(kSuspend, kDocDialog, steps);
        ASSERT_EQ(failed, "") << c.name << Boxes();
        EXPECT_EQ(Suspended(item), c.suspended) << c.name;
        EXPECT_EQ(Holder(item), c.holder) << c.name;
        size_t checkins = 0, suspends = 0;
        for (const std::string &call : faults.calls) {
            checkins += call.rfind("Qx3CheckInItem", 0) == 0;
            suspends += call.rfind("Qx3SuspendItem", 0) == 0;
        }
        EXPECT_EQ(checkins, c.attempts) << c.name;
        EXPECT_EQ(suspends, c.attempts) << c.name;
    }
    EXPECT_EQ(faults.waits.load(), 3) << "the busy case waited before its last three attempts";
    EXPECT_EQ(Count("message box 2402"), 1u)
        << "only the refusal failed; no attempt found a transaction open: " << log_;
}

// Of several items, one whose class lacks 152 and one that lacks 169 while
// the criteria name another basket are never sent; the others are
// suspended and the refused ones listed once at the end.
TEST_P(Suspend, RefusedItemsAreNeverSentAndListedAtTheEnd)
{
    const std::string a = Item("Sent A"), no152 = Item("No 152"), no169 = Item("No 169"), b = Item("Sent B");
    for (const std::string &i : {a, no152, no169, b})
        Into(i, intake_, 2);
    Hold({a});
    Hold({no152}, Privs({152}));
    Hold({no169}, Privs({169}));
    Hold({b});
    owner.own = intake_;
    owner.kind = LOW_OBJ_WORKQ;
    const std::string failed = Person(
        kSuspend, kDocDialog,
        {Type(kDocDate, when_.tomorrow), Type(kDocDeadline, kApproval), Click(kDocOk), Within(15051), Click(DID_OK)});
    ASSERT_EQ(failed, "") << Boxes();
    EXPECT_TRUE(Suspended(a));
    EXPECT_TRUE(Suspended(b));
    EXPECT_FALSE(Suspended(no152));
    EXPECT_FALSE(Suspended(no169));
    EXPECT_EQ(Held(a).deadline, approval_);
    for (const std::string &c : faults.calls)
        EXPECT_TRUE(c.find(no152) == std::string::npos && c.find(no169) == std::string::npos) << c;
    EXPECT_EQ(Count("dialog 15051"), 1u) << log_;
    EXPECT_EQ(Changes(), (std::vector<std::pair<std::string, USHORT>>{{a, 15}, {b, 15}}));
}

// Only a request of folders alone gets the folder dialog; one that mixes in
// a document gets the document dialog, which awaits no classes.
TEST_P(Suspend, AMixedRequestGetsTheDocumentDialog)
{
    const std::string doc = Item("Letter"), folder = Folder("Case");
    struct Case {
        const char *name;
        std::vector<std::string> items;
        ULONG dialog;
    } cases[] = {
        {"a document and a folder", {doc, folder}, kDocDialog},
        {"a folder and a document", {folder, doc}, kDocDialog},
        {"a folder alone", {folder}, kFldDialog},
    };
    for (const Case &c : cases) {
        owner = Owner{};
        for (const std::string &i : c.items)
            Hold({i});
        const std::string failed = Person(kSuspend, c.dialog, {Click(c.dialog == kDocDialog ? kDocCancel : 2173)});
        ASSERT_EQ(failed, "") << c.name << Boxes();
    }
    EXPECT_TRUE(faults.calls.empty()) << "a cancelled dialog starts nothing";
    EXPECT_EQ(Count("dialog 2160"), 1u) << log_;
}

INSTANTIATE_TEST_SUITE_P(Backends, Suspend, ::testing::Values(kqz::sql::Backend::kSQLite), BackendCaseName);

// A library with nine classes a folder may await besides the kit's.
class Awaiting : public Suspend {
protected:
    void BeforeSettings() override
    {
        Logon("KQZOIMG");
        if (HasFatalFailure())
            return;
        const USHORT attr = CreateAttr("Awaited note", FM_ATTR_VARCHAR, 1, 40);
        for (int n = 1; n <= 9; ++n) {
            const std::string name = "Await " + std::to_string(n);
            awaited_.push_back(DefineClass(name.c_str(), {ClassAttr(attr)}));
        }
        Logoff();
    }
    std::vector<USHORT> awaited_;
};

// Waiting for items: the class list, the ready basket and the two kinds
// come with the box; nine classes are refused with 6597 and "8", eight are
// kept in the list's order with the kind chosen.
TEST_P(Awaiting, AFolderAwaitsAtMostEightClasses)
{
    ASSERT_EQ(awaited_.size(), 9u);
    const std::string folder = Folder("Claim");
    Into(folder, intake_, 2);
    Hold({folder});
    owner.own = intake_;
    owner.kind = LOW_OBJ_WORKQ;
    std::vector<Step> steps = {Type(kFldDate, when_.tomorrow),
                               Type(kFldTime, when_.eight),
                               Enabled(kFldClasses, false),
                               Enabled(kFldOk, true),
                               Click(kFldWait),
                               Enabled(kFldClasses, true),
                               Enabled(kFldOk, false)};
    for (int n = 1; n <= 9; ++n)
        steps.push_back(Pick(kFldClasses, "Await " + std::to_string(n)));
    for (const Step &s : {Click(kFldOk), Answer(6597, MBID_OK), Pick(kFldClasses, "Await 5"), Click(kFldAny),
                          Shot("client-suspend-folder.png"), Click(kFldOk)})
        steps.push_back(s);
    const std::string failed = Person(kSuspend, kFldDialog, steps);
    ASSERT_EQ(failed, "") << Boxes();
    EXPECT_EQ(Count("message box 6597"), 1u) << log_;
    EXPECT_NE(log_.find("at most 8 classes"), std::string::npos) << log_;
    const Criteria c = Held(folder);
    EXPECT_EQ(c.type, FM_RELTYPE_ANY);
    std::vector<USHORT> eight = awaited_;
    eight.erase(eight.begin() + 4);
    EXPECT_EQ(c.classes, eight);
    EXPECT_EQ(c.ready, intake_) << "the folder's own basket was proposed";
    EXPECT_EQ(c.deadline, intake_);
    EXPECT_EQ(c.stamp, when_.tomorrowStamp);
    EXPECT_EQ(Changes(), (std::vector<std::pair<std::string, USHORT>>{{folder, 15}}));

    // Opened again, the dialog shows what the folder awaits: OK as it stands
    // keeps the same criteria.
    const std::string again = Person(kSuspend, kFldDialog,
                                     {Reads(kFldDate, when_.tomorrow), Checked(kFldWait, true),
                                      Enabled(kFldClasses, true), Checked(kFldAny, true), Checked(kFldAll, false),
                                      Reads(kFldReady, kIntake), Enabled(kFldOk, true), Click(kFldOk)});
    ASSERT_EQ(again, "") << Boxes();
    const Criteria kept = Held(folder);
    EXPECT_EQ(kept.classes, eight);
    EXPECT_EQ(kept.type, FM_RELTYPE_ANY);
    EXPECT_EQ(kept.stamp, when_.tomorrowStamp);
}

INSTANTIATE_TEST_SUITE_P(Backends, Awaiting, ::testing::Values(kqz::sql::Backend::kSQLite), BackendCaseName);

// The kit's class names a next-work-basket exit: the forward dialog proposes
// what it returns, and an exit that clears the go-on flag closes the dialog
// as if cancelled.
class ClassExit : public WorkFlow {
protected:
    void BeforeSettings() override
    {
        namespace fs = std::filesystem;
        fs::copy_file(KQZ_TEST_EXIT_MODULE, system_.root() + "/DLL/WPTEXIT.so", fs::copy_options::overwrite_existing);
        StoreClassSettings({{kPosNextProc, "NextBasket"}, {kPosNextModule, "WPTEXIT"}});
    }
    static constexpr size_t kPosNextProc = 15, kPosNextModule = 16;
};

TEST_P(ClassExit, TheClassExitProposesTheNextBasketOrClosesTheForwardDialog)
{
    const std::string item = QueuedItem("Steered", 3);
    setenv("WPTEXIT_BASKET", approval_.c_str(), 1);
    unsetenv("WPTEXIT_GOON");
    std::string failed = Person(kForward, kForwardDialog, {Click(kForwardOk)});
    ASSERT_EQ(failed, "") << Boxes();
    EXPECT_EQ(Where(item).first, approval_) << "the exit's basket was proposed";
    const char *seen = std::getenv("WPTEXIT_SEEN");
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(std::string(seen), "2 1 KQZADMIN 0000000000000000") << "forward, one item, the user, no proposal";

    setenv("WPTEXIT_GOON", "0", 1);
    const std::string other = Item("Stopped");
    Into(other, intake_, 3);
    owner = Owner{};
    Hold({other});
    OpenMenu();
    // Dialogs wait for a person: one that stayed would be found.
    unsetenv("KQZBOXANSWERS");
    WinPostMsg(proc_, kForward, MPFROMLONG(1), MPVOID);
    Pump(1500);
    HWND dlg = 0;
    const bool shown = WinDrvFindWindow(0, nullptr, kForwardDialog, nullptr, WDRV_VISIBLE_ONLY, 0, &dlg) == NO_ERROR;
    if (shown)
        AnswerOpenBoxes();
    setenv("KQZBOXANSWERS", "", 1);
    EXPECT_FALSE(shown) << "the dialog closed as if cancelled";
    ASSERT_TRUE(Idle()) << Boxes();
    EXPECT_EQ(Where(other).first, intake_);
    EXPECT_EQ(Count("message box"), 0u) << "no failure is shown: " << log_;
    unsetenv("WPTEXIT_GOON");
    unsetenv("WPTEXIT_BASKET");
}

INSTANTIATE_TEST_SUITE_P(Backends, ClassExit, ::testing::Values(kqz::sql::Backend::kSQLite), BackendCaseName);

// The kit's class keeps a default priority and names "Invoice flow" as the
// flow to suggest: the start dialog for one of its items opens with that flow
// chosen, and the item starts with the class's priority.
class ClassFlowSettings : public WorkFlow {
protected:
    void AfterDefinitions() override
    {
        StoreClassSettings({{kPosPriority, "25"}, {kPosSuggest, "2"}, {kPosSuggestedFlow, flow_}});
    }
    static constexpr size_t kPosPriority = 7, kPosSuggest = 8, kPosSuggestedFlow = 9;
};

TEST_P(ClassFlowSettings, TheStartDialogSuggestsTheClasssFlowAndTheItemGetsItsPriority)
{
    const std::string item = Item("Suggested");
    Hold({item});
    const std::string failed = Person(kStartFlow, kStartDialog, {Click(kStartOk)});
    ASSERT_EQ(failed, "") << Boxes();
    EXPECT_EQ(Where(item), (std::pair<std::string, long>{intake_, 25})) << Boxes();
}

INSTANTIATE_TEST_SUITE_P(Backends, ClassFlowSettings, ::testing::Values(kqz::sql::Backend::kSQLite), BackendCaseName);

} // namespace
} // namespace kqz::syskit
