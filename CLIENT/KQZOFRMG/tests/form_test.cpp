/*
 * Forms built from field records on a window thread of their own and driven
 * from the test's thread through the test driver, offscreen, as a person
 * types and clicks: the refused definitions, the first field's room, a
 * decimal field's room, two instances of one form, the computed size and
 * place, the audit when a field is left (fix or ignore, the error marker),
 * buttons pressed by mouse and by mnemonic, the owner's veto, a read-only
 * field and Tab past the last field. The fix/ignore dialog is answered
 * through KQZBOXANSWERS.
 */
#include "forminst.h"

#include "fixture.h"
#include "kqz/win.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

const bool offscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0;

using namespace kqz::fm;

constexpr ULONG kRun = WM_USER + 1;

struct Event {
    USHORT event;
    USHORT index;
};

std::mutex g_eventsMutex;
std::vector<Event> g_events;
std::atomic<USHORT> g_editReply{0};

MRESULT OwnerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == kRun) {
        (*static_cast<std::function<void()> *>(PVOIDFROMMP(mp1)))();
        return MPVOID;
    }
    if (msg == WM_FM_NOTIFY) {
        std::lock_guard lock(g_eventsMutex);
        g_events.push_back({SHORT1FROMMP(mp1), SHORT2FROMMP(mp1)});
        return MRFROMSHORT(SHORT1FROMMP(mp1) == EV_EDIT ? g_editReply.load() : 0);
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// A window thread with an owner window that runs what the test sends it.
class WindowThread {
public:
    WindowThread()
    {
        thread_ = std::thread([this] {
            hab_ = WinInitialize(0);
            hmq_ = WinCreateMsgQueue(hab_, 0);
            WinRegisterClass(hab_, "FmTestOwner", OwnerProc, 0, sizeof(void *));
            owner_ = WinCreateWindow(HWND_OBJECT, "FmTestOwner", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1, nullptr, nullptr);
            {
                std::lock_guard lock(m_);
                ready_ = true;
            }
            cv_.notify_all();
            QMSG q;
            while (WinGetMsg(hab_, &q, 0, 0, 0))
                WinDispatchMsg(hab_, &q);
            WinDestroyWindow(owner_);
            WinDestroyMsgQueue(hmq_);
        });
        std::unique_lock lock(m_);
        cv_.wait(lock, [this] { return ready_; });
    }
    ~WindowThread()
    {
        WinPostQueueMsg(hmq_, WM_QUIT, MPVOID, MPVOID);
        thread_.join();
    }
    void Run(std::function<void()> fn) { WinSendMsg(owner_, kRun, MPFROMP(&fn), MPVOID); }
    HWND Owner() const { return owner_; }
    HAB Hab() const { return hab_; }

private:
    std::thread thread_;
    std::mutex m_;
    std::condition_variable cv_;
    bool ready_ = false;
    HAB hab_ = 0;
    HMQ hmq_ = 0;
    HWND owner_ = 0;
};

FMFIELDSTRUCT Field(const char *label, int16_t type, int16_t limit, uint16_t flags, const char *min = "",
                    const char *max = "")
{
    FMFIELDSTRUCT f{};
    std::snprintf(f.szLabel, sizeof f.szLabel, "%s", label);
    f.sType = type;
    f.ulCharClass = FMC_AN;
    f.sTextLimit = limit;
    f.usFlags = flags;
    std::snprintf(f.szMin, sizeof f.szMin, "%s", min);
    std::snprintf(f.szMax, sizeof f.szMax, "%s", max);
    return f;
}

class Forms : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        setenv("KQZBOXANSWERS", "9100=9102", 1);
        g_editReply = 0;
        Events();
        Boxes();
        win_ = std::make_unique<WindowThread>();
    }
    void TearDown() override
    {
        for (HWND f : forms_)
            win_->Run([f] { DisableSession(f, nullptr); });
        win_.reset();
        unsetenv("KQZBOXANSWERS");
        FreshRoot::TearDown();
    }
    FMFORMSTRUCT Form(int16_t fields, int16_t buttons) const
    {
        FMFORMSTRUCT form{};
        form.hab = win_->Hab();
        form.hwndOwner = win_->Owner();
        form.hwndParent = HWND_DESKTOP;
        form.sFieldCount = fields;
        form.sButtonCount = buttons;
        form.x = form.y = form.cx = form.cy = FM_COMPUTE;
        form.sDefaultButton = 0;
        form.sHelpButton = FM_NONE;
        form.sCancelButton = buttons > 1 ? 1 : FM_NONE;
        std::snprintf(form.szTitle, sizeof form.szTitle, "Test form");
        return form;
    }
    uint16_t Enable(const FMFORMSTRUCT &form, FMFIELDSTRUCT *fields, HWND *form_out)
    {
        static const char *const kButtons[] = {"~Search", "~Cancel", "~Help"};
        uint16_t rc = 0;
        win_->Run([&] { rc = EnableSession(form, kButtons, fields, form_out, nullptr); });
        if (rc == 0)
            forms_.push_back(*form_out);
        return rc;
    }
    void Disable(HWND form)
    {
        win_->Run([form] { DisableSession(form, nullptr); });
        forms_.erase(std::remove(forms_.begin(), forms_.end(), form), forms_.end());
    }
    static HWND Child(HWND form, ULONG id)
    {
        HWND h = 0;
        EXPECT_EQ(WinDrvControl(form, id, &h), NO_ERROR) << id;
        return h;
    }
    static WDRVINFO Info(HWND h)
    {
        WDRVINFO i{};
        EXPECT_EQ(WinDrvQueryWindow(h, &i), NO_ERROR);
        return i;
    }
    static std::vector<Event> Events()
    {
        std::lock_guard lock(g_eventsMutex);
        std::vector<Event> out;
        out.swap(g_events);
        return out;
    }
    static std::vector<WDRVBOX> Boxes()
    {
        WDRVBOX b[8];
        ULONG n = 0;
        EXPECT_EQ(WinDrvQueryBoxes(b, 8, &n), NO_ERROR);
        return std::vector<WDRVBOX>(b, b + n);
    }
    static size_t Count(const std::vector<Event> &events, USHORT event, USHORT index)
    {
        return static_cast<size_t>(std::count_if(events.begin(), events.end(),
                                                 [&](const Event &e) { return e.event == event && e.index == index; }));
    }
    // Lets what the window thread was posted run before the test looks.
    void Settle()
    {
        for (int i = 0; i < 5; ++i) {
            win_->Run([] {});
            usleep(20 * 1000);
        }
    }
    HWND Focus()
    {
        HWND h = 0;
        win_->Run([&] { h = WinQueryFocus(HWND_DESKTOP); });
        return h;
    }
    uint32_t Status(const FMFIELDSTRUCT &f)
    {
        uint32_t s = 0;
        win_->Run([&] { s = *f.pulStatus; });
        return s;
    }
    std::unique_ptr<WindowThread> win_;
    std::vector<HWND> forms_;
};

// A definition that cannot be built leaves no form window behind.
TEST_F(Forms, RefusedDefinitions)
{
    char noFirst[2 * FM_LIST_ENTRY_SIZE] = {};
    std::strcpy(noFirst + FM_LIST_ENTRY_SIZE, "Second");
    struct Row {
        const char *what;
        int16_t count, initial;
        bool emptyCombo;
        uint16_t rc;
    } rows[] = {
        {"no fields", 0, 0, false, FM_RC_BADFIELDS},
        {"initial field equal to the count", 2, 2, false, FM_RC_BADFIELDS},
        {"negative initial field", 2, -1, false, FM_RC_BADFIELDS},
        {"combination box without a first entry", 2, 0, true, FM_RC_NOLISTENTRY},
    };
    for (const Row &r : rows) {
        FMFIELDSTRUCT fields[2] = {Field("Class", FMT_CHAR, 10, 0), Field("Name", FMT_VARCHAR, 10, 0)};
        if (r.emptyCombo) {
            fields[0].ulComboStyle = CBS_DROPDOWNLIST;
            fields[0].sListCount = 2;
            fields[0].pListEntries = noFirst;
        }
        FMFORMSTRUCT form = Form(r.count, 0);
        form.sInitialField = r.initial;
        HWND h = 7;
        EXPECT_EQ(Enable(form, fields, &h), r.rc) << r.what;
        HWND any = 0;
        EXPECT_EQ(WinDrvFindWindow(0, FM_CLASS, WDRV_ANY_ID, nullptr, 0, 0, &any), WDRV_NOT_FOUND) << r.what;
    }
}

// The first field holds 64 characters whatever its record says; a decimal
// field of 7 digits with 2 places takes its sign and separators: 10 characters.
TEST_F(Forms, RoomOfTheFirstAndOfADecimalField)
{
    FMFIELDSTRUCT fields[2] = {Field("Class", FMT_CHAR, 5, 0), Field("Amount", FMT_DECIMAL, 7, 0, "2", "7")};
    HWND form = 0;
    ASSERT_EQ(Enable(Form(2, 0), fields, &form), 0);
    EXPECT_EQ(fields[0].sTextLimit, FM_FIRST_FIELD_LIMIT);
    const std::string many(70, 'x');
    ASSERT_EQ(WinDrvType(Child(form, FM_ID_FIELD0), many.c_str()), NO_ERROR);
    ASSERT_EQ(WinDrvType(Child(form, FM_ID_FIELD0 + 1), "-1,234,567.891"), NO_ERROR);
    Settle();
    EXPECT_EQ(std::string(fields[0].pszValue), std::string(64, 'x'));
    EXPECT_STREQ(fields[1].pszValue, "-1,234,567");
}

// Two instances of one form show each other's values at once, and one keeps
// them when the other is gone.
TEST_F(Forms, InstancesShareTheirValues)
{
    FMFIELDSTRUCT a[2] = {Field("Class", FMT_CHAR, 10, 0), Field("Name", FMT_VARCHAR, 20, 0)};
    FMFIELDSTRUCT b[2] = {Field("Class", FMT_CHAR, 10, 0), Field("Name", FMT_VARCHAR, 20, 0)};
    HWND first = 0, second = 0;
    ASSERT_EQ(Enable(Form(2, 0), a, &first), 0);
    FMFORMSTRUCT shared = Form(2, 0);
    shared.hwndSourceForm = first;
    ASSERT_EQ(Enable(shared, b, &second), 0);
    EXPECT_EQ(a[1].pszValue, b[1].pszValue);
    ASSERT_EQ(WinDrvType(Child(first, FM_ID_FIELD0 + 1), "Smith"), NO_ERROR);
    Settle();
    EXPECT_STREQ(Info(Child(second, FM_ID_FIELD0 + 1)).szText, "Smith");
    ASSERT_EQ(WinDrvType(Child(second, FM_ID_FIELD0 + 1), "son"), NO_ERROR);
    Settle();
    EXPECT_STREQ(Info(Child(first, FM_ID_FIELD0 + 1)).szText, "Smithson");
    Disable(first);
    EXPECT_STREQ(b[1].pszValue, "Smithson");
    FMFORMSTRUCT gone = Form(2, 0);
    gone.hwndSourceForm = first;
    FMFIELDSTRUCT c[2] = {Field("Class", FMT_CHAR, 10, 0), Field("Name", FMT_VARCHAR, 20, 0)};
    HWND third = 0;
    EXPECT_EQ(Enable(gone, c, &third), FM_RC_NOTFORM);
}

// Computed sizes fit the parent and centre the frame in it.
TEST_F(Forms, ComputedSizeFitsAndCentres)
{
    FMFIELDSTRUCT fields[3] = {Field("Class", FMT_CHAR, 10, 0), Field("Name", FMT_VARCHAR, 200, 0),
                               Field("Number", FMT_INTEGER, 11, 0)};
    HWND form = 0;
    ASSERT_EQ(Enable(Form(3, 3), fields, &form), 0);
    SWP swp{};
    RECTL desk{};
    win_->Run([&] {
        WinQueryWindowPos(WinQueryWindow(form, QW_PARENT), &swp);
        WinQueryWindowRect(HWND_DESKTOP, &desk);
    });
    const LONG pw = desk.xRight - desk.xLeft, ph = desk.yTop - desk.yBottom;
    ASSERT_GT(pw, 0);
    EXPECT_LE(swp.cx, pw);
    EXPECT_LE(swp.cy, ph);
    EXPECT_GT(swp.cx, 0);
    EXPECT_GT(swp.cy, 0);
    EXPECT_NEAR(swp.x, (pw - swp.cx) / 2, 1);
    EXPECT_NEAR(swp.y, (ph - swp.cy) / 2, 1);
}

struct Audited {
    FMFIELDSTRUCT fields[3];
};

Audited NumberForm(uint16_t extra = 0)
{
    return Audited{{Field("Class", FMT_CHAR, 10, 0), Field("Number", FMT_INTEGER, 11, FMF_AUDIT | extra),
                    Field("Name", FMT_VARCHAR, 20, 0)}};
}

// Leaving an invalid value asks; Fix returns the focus, Ignore keeps the
// field in error. Emptying it then clears the marker without an audit.
TEST_F(Forms, FixOrIgnoreAndTheErrorMarker)
{
    Audited a = NumberForm();
    HWND form = 0;
    ASSERT_EQ(Enable(Form(3, 0), a.fields, &form), 0);
    const HWND number = Child(form, FM_ID_FIELD0 + 1), name = Child(form, FM_ID_FIELD0 + 2);
    ASSERT_EQ(WinDrvClick(number, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_EQ(WinDrvType(number, "12x"), NO_ERROR);
    ASSERT_EQ(WinDrvType(number, "{Tab}"), NO_ERROR);
    Settle();
    std::vector<WDRVBOX> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].idWindow, static_cast<ULONG>(FM_DLG_FIXIGNORE));
    EXPECT_EQ(Focus(), number) << "Fix keeps the user in the field";
    EXPECT_TRUE(Status(a.fields[1]) & FMS_ERROR);

    setenv("KQZBOXANSWERS", "9100=9103", 1);
    ASSERT_EQ(WinDrvType(number, "{Tab}"), NO_ERROR);
    Settle();
    EXPECT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Focus(), name) << "Ignore lets the key go on";
    EXPECT_TRUE(Status(a.fields[1]) & FMS_ERROR);
    uint16_t mod = 0;
    win_->Run([&] { mod = QueryModFlags(form, nullptr); });
    EXPECT_EQ(mod, 1);

    const HWND marker = [&] {
        HWND h = 0;
        win_->Run([&] { h = FindForm(form)->markers[1]; });
        return h;
    }();
    EXPECT_STREQ(Info(marker).szText, ErrorMarker().c_str());
    ASSERT_EQ(WinDrvClick(number, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_EQ(WinDrvType(number, "{Back}{Back}{Back}{Tab}"), NO_ERROR);
    Settle();
    EXPECT_TRUE(Boxes().empty()) << "an emptied optional field is not audited";
    EXPECT_FALSE(Status(a.fields[1]) & FMS_ERROR);
    EXPECT_STREQ(Info(marker).szText, " ");
    win_->Run([&] { mod = QueryModFlags(form, nullptr); });
    EXPECT_EQ(mod, FM_NO_FIELD);
}

// A click on a button while the field is invalid does not press it; its
// mnemonic does.
TEST_F(Forms, MouseAndMnemonicWithAnInvalidValue)
{
    Audited a = NumberForm();
    HWND form = 0;
    ASSERT_EQ(Enable(Form(3, 2), a.fields, &form), 0);
    const HWND number = Child(form, FM_ID_FIELD0 + 1), search = Child(form, FM_ID_BUTTON0);
    ASSERT_EQ(WinDrvClick(number, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_EQ(WinDrvType(number, "abc"), NO_ERROR);
    Settle();
    Events();
    ASSERT_EQ(WinDrvClick(search, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    Settle();
    EXPECT_EQ(Count(Events(), EV_BUTTON, 0), 0u);
    EXPECT_EQ(Focus(), number);
    ASSERT_EQ(WinDrvType(number, "{Alt+S}"), NO_ERROR);
    Settle();
    EXPECT_EQ(Count(Events(), EV_BUTTON, 0), 1u);
}

// An owner that answers EV_EDIT with nonzero cancels the press that caused it.
TEST_F(Forms, OwnerVetoCancelsAButtonPress)
{
    FMFIELDSTRUCT fields[2] = {Field("Class", FMT_CHAR, 10, 0), Field("Name", FMT_VARCHAR, 20, FMF_NOTIFY)};
    HWND form = 0;
    ASSERT_EQ(Enable(Form(2, 2), fields, &form), 0);
    const HWND name = Child(form, FM_ID_FIELD0 + 1), search = Child(form, FM_ID_BUTTON0);
    for (USHORT reply : {USHORT{1}, USHORT{0}}) {
        g_editReply = reply;
        win_->Run([&] { WinSetFocus(HWND_DESKTOP, name); });
        ASSERT_EQ(WinDrvType(name, "x"), NO_ERROR);
        Settle();
        Events();
        win_->Run([&] { *fields[1].pulStatus |= FMS_MODIFIED; });
        ASSERT_EQ(WinDrvType(name, "{Enter}"), NO_ERROR);
        Settle();
        const std::vector<Event> ev = Events();
        EXPECT_EQ(Count(ev, EV_EDIT, 1), 1u) << reply;
        EXPECT_EQ(Count(ev, EV_BUTTON, 0), reply ? 0u : 1u) << reply;
    }
    (void)search;
}

// Typing into a read-only field leaves its value and beeps when "Beep" is on.
TEST_F(Forms, ReadOnlyFieldBeeps)
{
    for (const char *beep : {"1", "0"}) {
        ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "VO_VavirazEvavo", "Beep", beep));
        FMFIELDSTRUCT fields[2] = {Field("Class", FMT_CHAR, 10, 0), Field("Name", FMT_VARCHAR, 20, FMF_READONLY)};
        HWND form = 0;
        ASSERT_EQ(Enable(Form(2, 0), fields, &form), 0);
        const uint32_t before = BeepCount();
        ASSERT_EQ(WinDrvType(Child(form, FM_ID_FIELD0 + 1), "abc"), NO_ERROR);
        Settle();
        EXPECT_STREQ(fields[1].pszValue, "");
        EXPECT_STREQ(Info(Child(form, FM_ID_FIELD0 + 1)).szText, "");
        EXPECT_EQ(BeepCount() > before, beep[0] == '1') << beep;
        Disable(form);
    }
}

// Tab walks the fields; from the last field of a form without buttons it
// returns to the first, Shift+Tab from the first goes to the last.
TEST_F(Forms, TabWrapsWithoutButtons)
{
    FMFIELDSTRUCT fields[3] = {Field("Class", FMT_CHAR, 10, 0), Field("Name", FMT_VARCHAR, 20, 0),
                               Field("City", FMT_VARCHAR, 20, 0)};
    HWND form = 0;
    ASSERT_EQ(Enable(Form(3, 0), fields, &form), 0);
    const HWND first = Child(form, FM_ID_FIELD0), last = Child(form, FM_ID_FIELD0 + 2);
    win_->Run([&] { WinSetFocus(HWND_DESKTOP, last); });
    ASSERT_EQ(WinDrvType(last, "{Tab}"), NO_ERROR);
    Settle();
    EXPECT_EQ(Focus(), first);
    ASSERT_EQ(WinDrvType(first, "{Shift+Tab}"), NO_ERROR);
    Settle();
    EXPECT_EQ(Focus(), last);
    ASSERT_EQ(WinDrvType(last, "{Shift+Tab}"), NO_ERROR);
    Settle();
    EXPECT_EQ(Focus(), Child(form, FM_ID_FIELD0 + 1));
}

} // namespace
