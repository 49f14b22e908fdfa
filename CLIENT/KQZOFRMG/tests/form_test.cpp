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
#include "kqzaumsg.h"
#include "kqzautrace.h"
#include "kqzomdi.h"
#include "kqz/win.h"

#include "windowthread.h"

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

constexpr ULONG kRun = kqz::wtest::kRunOnThread;

struct Event {
    USHORT event;
    USHORT index;
};

std::mutex g_eventsMutex;
std::vector<Event> g_events;
std::atomic<USHORT> g_editReply{0};
// What the owner does when told of an edit, on the form's thread.
std::function<void()> g_onEdit;

MRESULT OwnerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == kRun)
        return kqz::wtest::RunSent(mp1);
    if (msg == WM_FM_NOTIFY) {
        {
            std::lock_guard lock(g_eventsMutex);
            g_events.push_back({SHORT1FROMMP(mp1), SHORT2FROMMP(mp1)});
        }
        if (SHORT1FROMMP(mp1) == EV_EDIT && g_onEdit) {
            std::function<void()> run;
            run.swap(g_onEdit);
            run();
        }
        return MRFROMSHORT(SHORT1FROMMP(mp1) == EV_EDIT ? g_editReply.load() : 0);
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

using kqz::wtest::WindowThread;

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
        win_ = std::make_unique<WindowThread>("FmTestOwner", OwnerProc);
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
    FMFIELDSTRUCT b[2] = {Field("Class", FMT_CHAR, 10, 0), Field("Name", FMT_VARCHAR, 200, 0)};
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
    // The second form's record asks for more room than the shared buffer has: it gets the buffer's.
    ASSERT_EQ(WinDrvType(Child(second, FM_ID_FIELD0 + 1), std::string(30, 'x').c_str()), NO_ERROR);
    Settle();
    EXPECT_EQ(std::strlen(b[1].pszValue), 20u);
    std::string back;
    for (int i = 0; i < 12; ++i)
        back += "{Back}";
    ASSERT_EQ(WinDrvType(Child(second, FM_ID_FIELD0 + 1), back.c_str()), NO_ERROR);
    Settle();
    EXPECT_STREQ(b[1].pszValue, "Smithson");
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

// A rebuilt form keeps its frame and handle and takes the new fields; values
// the owner writes show with SendData, and flags change with SendFlags.
TEST_F(Forms, RebuildSendDataAndFlags)
{
    FMFIELDSTRUCT fields[2] = {Field("Class", FMT_CHAR, 10, 0), Field("Name", FMT_VARCHAR, 20, 0)};
    HWND form = 0;
    ASSERT_EQ(Enable(Form(2, 2), fields, &form), 0);
    HWND frame = 0;
    win_->Run([&] { frame = WinQueryWindow(form, QW_PARENT); });
    FMFIELDSTRUCT more[3] = {Field("Class", FMT_CHAR, 10, 0), Field("City", FMT_VARCHAR, 20, 0),
                             Field("Number", FMT_INTEGER, 11, FMF_AUDIT)};
    uint16_t rc = 1;
    static const char *const kButtons[] = {"~Search", "~Cancel"};
    win_->Run([&] { rc = RebuildSession(form, Form(3, 2), kButtons, more, nullptr); });
    ASSERT_EQ(rc, 0);
    HWND now = 0;
    win_->Run([&] { now = WinQueryWindow(form, QW_PARENT); });
    EXPECT_EQ(now, frame);
    EXPECT_STREQ(Info(Child(form, FM_ID_FIELD0 + 2)).szText, "");
    EXPECT_NE(more[2].pszValue, nullptr);
    EXPECT_EQ(more[2].pfnAudit, &AuditLongInteger);

    win_->Run([&] {
        std::strcpy(more[1].pszValue, "Paris");
        rc = SendData(form, 1, 1, nullptr);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_STREQ(Info(Child(form, FM_ID_FIELD0 + 1)).szText, "Paris");
    EXPECT_EQ(Focus(), Child(form, FM_ID_FIELD0 + 1));
    ASSERT_EQ(WinDrvType(Child(form, FM_ID_FIELD0 + 1), "{Tab}"), NO_ERROR);
    Settle();
    EXPECT_EQ(Focus(), Child(form, FM_ID_FIELD0 + 2)) << "the rebuilt form keeps its keys";

    // Leaving a field that fails its audit for another one is refused.
    win_->Run([&] { WinSetFocus(HWND_DESKTOP, Child(form, FM_ID_FIELD0 + 2)); });
    ASSERT_EQ(WinDrvType(Child(form, FM_ID_FIELD0 + 2), "x1"), NO_ERROR);
    Settle();
    win_->Run([&] { rc = SendData(form, 0, FM_NONE, nullptr); });
    EXPECT_EQ(rc, FM_RC_FIELDFAILED);

    more[1].usFlags = FMF_READONLY;
    win_->Run([&] { rc = SendFlags(form, more, nullptr); });
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(WinDrvType(Child(form, FM_ID_FIELD0 + 1), "x"), NO_ERROR);
    Settle();
    EXPECT_STREQ(more[1].pszValue, "Paris") << "a field made read-only takes no typing";
    uint16_t unknown = 0;
    win_->Run([&] { unknown = QueryModFlags(form + 999, nullptr); });
    EXPECT_EQ(unknown, FM_RC_NOTFORM);
}

// A combination box lists its entries in ascending order; the one chosen is
// the field's value, and a value that is not an entry fails its audit.
TEST_F(Forms, ComboBoxField)
{
    char entries[3 * FM_LIST_ENTRY_SIZE] = {};
    std::strcpy(entries, "Letters");
    std::strcpy(entries + FM_LIST_ENTRY_SIZE, "Invoices");
    std::strcpy(entries + 2 * FM_LIST_ENTRY_SIZE, "Notes");
    FMFIELDSTRUCT fields[2] = {Field("Class", FMT_CHAR, 10, FMF_AUDIT), Field("Name", FMT_VARCHAR, 20, 0)};
    fields[0].ulComboStyle = CBS_DROPDOWN;
    fields[0].sListCount = 3;
    fields[0].pListEntries = entries;
    HWND form = 0;
    ASSERT_EQ(Enable(Form(2, 0), fields, &form), 0);
    EXPECT_NE(fields[0].pListEntries, entries) << "the form keeps its own copy";
    EXPECT_EQ(fields[0].pfnAudit, &AuditComboBox);
    const HWND combo = Child(form, FM_ID_FIELD0);
    char lines[256] = {};
    ULONG n = 0;
    ASSERT_EQ(WinDrvQueryLines(combo, lines, sizeof lines, &n), NO_ERROR);
    EXPECT_STREQ(lines, "Invoices\nLetters\nNotes\n");
    ASSERT_EQ(WinDrvType(combo, "Letters"), NO_ERROR);
    Settle();
    EXPECT_STREQ(fields[0].pszValue, "Letters");
    EXPECT_TRUE(Status(fields[0]) & FMS_MODIFIED);
    uint16_t rc = 1;
    char err[FM_ERRTEXT_SIZE];
    win_->Run([&] { rc = AuditStep(FindForm(form), 0, false, err, sizeof err); });
    EXPECT_EQ(rc, 0);
    win_->Run([&] {
        std::strcpy(fields[0].pszValue, "Memos");
        *fields[0].pulStatus |= FMS_MODIFIED;
        rc = AuditStep(FindForm(form), 0, false, err, sizeof err);
    });
    EXPECT_EQ(rc, FM_RC_REJECTED);
    EXPECT_TRUE(Status(fields[0]) & FMS_ERROR);
}

// Closing the frame asks the owner; the form stays until the owner ends it.
TEST_F(Forms, CloseIsTheOwnersDecision)
{
    FMFIELDSTRUCT fields[1] = {Field("Class", FMT_CHAR, 10, 0)};
    HWND form = 0;
    ASSERT_EQ(Enable(Form(1, 0), fields, &form), 0);
    HWND frame = 0;
    win_->Run([&] { frame = WinQueryWindow(form, QW_PARENT); });
    Events();
    ASSERT_EQ(WinDrvChooseMenu(frame, SC_CLOSE), NO_ERROR);
    Settle();
    EXPECT_EQ(Count(Events(), EV_CLOSE, 0), 1u);
    BOOL alive = FALSE;
    win_->Run([&] { alive = WinIsWindow(win_->Hab(), form); });
    EXPECT_TRUE(alive);
    Disable(form);
    win_->Run([&] { alive = WinIsWindow(win_->Hab(), frame); });
    EXPECT_FALSE(alive);
}

// A form lower than its fields shows the rows that fit; Tab past the last
// visible row scrolls it into view.
TEST_F(Forms, TabScrollsTheRows)
{
    std::vector<FMFIELDSTRUCT> fields;
    for (int i = 0; i < 12; ++i)
        fields.push_back(Field(("Field " + std::to_string(i)).c_str(), FMT_VARCHAR, 10, 0));
    FMFORMSTRUCT form = Form(12, 0);
    const Metrics &m = Sizes();
    form.cy = static_cast<int16_t>(2 * m.sizeBorder + m.titleBar + 2 * m.border + 16 + 3 * m.Pitch() + 4);
    HWND h = 0;
    ASSERT_EQ(Enable(form, fields.data(), &h), 0);
    Settle();
    auto visible = [&] {
        std::vector<int> out;
        for (int i = 0; i < 12; ++i)
            if (Info(Child(h, FM_ID_FIELD0 + static_cast<ULONG>(i))).fVisible)
                out.push_back(i);
        return out;
    };
    const std::vector<int> first = visible();
    ASSERT_FALSE(first.empty());
    ASSERT_LT(first.size(), 12u);
    EXPECT_EQ(first.front(), 0);
    const int last = first.back();
    win_->Run([&] { WinSetFocus(HWND_DESKTOP, Child(h, FM_ID_FIELD0 + static_cast<ULONG>(last))); });
    ASSERT_EQ(WinDrvType(Child(h, FM_ID_FIELD0 + static_cast<ULONG>(last)), "{Tab}"), NO_ERROR);
    Settle();
    const std::vector<int> after = visible();
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back(), last + 1);
    EXPECT_EQ(after.front(), 1);
    EXPECT_EQ(Focus(), Child(h, FM_ID_FIELD0 + static_cast<ULONG>(last + 1)));
}

MRESULT MdiClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// A form whose parent is an MDI client is a child frame there, sized to fit
// the client and centred in it, and it leaves the MDI frame set when it ends.
TEST_F(Forms, MdiChildFitsItsParent)
{
    HWND parent = 0, mdi = 0;
    win_->Run([&] {
        WinRegisterClass(win_->Hab(), "FmTestMdi", MdiClientProc, 0, sizeof(void *));
        ULONG fl = FCF_TITLEBAR | FCF_SIZEBORDER;
        parent = WinCreateStdWindow(HWND_DESKTOP, 0, &fl, "FmTestMdi", "Parent", 0, 0, 0, &mdi);
        WinSetWindowPos(parent, 0, 0, 0, 640, 480, SWP_MOVE | SWP_SIZE | SWP_SHOW);
        HWND bar = WinCreateWindow(parent, WC_MENU, "", 0, 0, 0, 0, 0, parent, HWND_TOP, FID_MENU, nullptr, nullptr);
        HWND menu = WinCreateWindow(HWND_OBJECT, WC_MENU, "", 0, 0, 0, 0, 0, parent, HWND_TOP, 500, nullptr, nullptr);
        MENUITEM sub{MIT_END, MIS_TEXT | MIS_SUBMENU, 0, 500, menu, 0};
        WinSendMsg(bar, MM_INSERTITEM, MPFROMP(&sub), MPFROMP("~Window"));
        MDIParentInit(mdi, 500, 502, nullptr);
    });
    ASSERT_NE(mdi, 0u);
    FMFIELDSTRUCT fields[2] = {Field("Class", FMT_CHAR, 10, 0), Field("Name", FMT_VARCHAR, 300, 0)};
    FMFORMSTRUCT form = Form(2, 2);
    form.hwndParent = mdi;
    HWND h = 0;
    ASSERT_EQ(Enable(form, fields, &h), 0);
    SWP swp{};
    RECTL client{};
    HWND frameParent = 0;
    win_->Run([&] {
        HWND frame = WinQueryWindow(h, QW_PARENT);
        frameParent = WinQueryWindow(frame, QW_PARENT);
        WinQueryWindowPos(frame, &swp);
        WinQueryWindowRect(mdi, &client);
    });
    EXPECT_EQ(frameParent, mdi);
    const LONG cw = client.xRight - client.xLeft, ch = client.yTop - client.yBottom;
    EXPECT_LE(swp.cx, cw);
    EXPECT_LE(swp.cy, ch);
    EXPECT_NEAR(swp.x, (cw - swp.cx) / 2, 1);
    EXPECT_NEAR(swp.y, (ch - swp.cy) / 2, 1);
    Disable(h);
    win_->Run([&] {
        MDIParentDestroy(mdi, nullptr);
        WinDestroyWindow(parent);
    });
}

// Enter presses the default button, Esc the cancel button (forgetting the
// field's change), F1 the help button and Alt with a mnemonic its button. A
// field neither audited nor told of stays modified through other presses.
TEST_F(Forms, KeysPressTheirButtons)
{
    struct Row {
        const char *keys;
        USHORT button;
        bool modifiedAfter;
    } rows[] = {
        {"{Enter}", 0, true}, {"{Esc}", 1, false}, {"{F1}", 2, true}, {"{Alt+c}", 1, false}, {"{Alt+H}", 2, true},
    };
    for (const Row &r : rows) {
        FMFIELDSTRUCT fields[2] = {Field("Class", FMT_CHAR, 10, 0), Field("Name", FMT_VARCHAR, 20, 0)};
        FMFORMSTRUCT def = Form(2, 3);
        def.sHelpButton = 2;
        HWND form = 0;
        ASSERT_EQ(Enable(def, fields, &form), 0);
        const HWND name = Child(form, FM_ID_FIELD0 + 1);
        win_->Run([&] { WinSetFocus(HWND_DESKTOP, name); });
        ASSERT_EQ(WinDrvType(name, "ab"), NO_ERROR);
        Settle();
        Events();
        ASSERT_EQ(WinDrvType(name, r.keys), NO_ERROR);
        Settle();
        const std::vector<Event> ev = Events();
        EXPECT_EQ(Count(ev, EV_BUTTON, r.button), 1u) << r.keys;
        EXPECT_EQ(Count(ev, EV_BUTTON, static_cast<USHORT>((r.button + 1) % 3)), 0u) << r.keys;
        EXPECT_EQ((Status(fields[1]) & FMS_MODIFIED) != 0, r.modifiedAfter) << r.keys;
        Disable(form);
    }
}

bool NoLetters(uint32_t id, std::string &out)
{
    char buf[DA_MESSAGE_SIZE] = {};
    if (id == 28028 || !GetMessage(id, buf, 0))
        return false;
    out = buf;
    return true;
}

// Without its national settings no form is built; once they can be read, the
// next form builds.
TEST_F(Forms, NoFormWithoutNationalSettings)
{
    ResetNls();
    SetStringSource(NoLetters);
    FMFIELDSTRUCT fields[1] = {Field("Class", FMT_CHAR, 10, 0)};
    HWND form = 7;
    EXPECT_EQ(Enable(Form(1, 0), fields, &form), FM_RC_NOSETUP);
    EXPECT_EQ(form, 0u);
    HWND any = 0;
    EXPECT_EQ(WinDrvFindWindow(0, FM_CLASS, WDRV_ANY_ID, nullptr, 0, 0, &any), WDRV_NOT_FOUND);
    SetStringSource(nullptr);
    EXPECT_EQ(Enable(Form(1, 0), fields, &form), 0);
    EXPECT_NE(pszValidCharsAlpha, nullptr);
}

// Right-to-left resources mirror the rows: the label stands right of its
// entry field. A read-only field's combination box is disabled.
TEST_F(Forms, MirroredRowsAndReadOnlyComboBox)
{
    char entries[FM_LIST_ENTRY_SIZE] = "Invoices";
    for (int32_t rtl : {0, 1}) {
        fRTLResources = rtl;
        FMFIELDSTRUCT fields[2] = {Field("Class", FMT_CHAR, 10, FMF_READONLY), Field("Name", FMT_VARCHAR, 20, 0)};
        fields[0].ulComboStyle = CBS_DROPDOWNLIST;
        fields[0].sListCount = 1;
        fields[0].pListEntries = entries;
        HWND form = 0;
        ASSERT_EQ(Enable(Form(2, 0), fields, &form), 0);
        SWP label{}, entry{};
        win_->Run([&] {
            Instance *inst = FindForm(form);
            WinQueryWindowPos(inst->labels[1], &label);
            WinQueryWindowPos(inst->entries[1], &entry);
        });
        EXPECT_EQ(label.x > entry.x, rtl == 1) << rtl;
        EXPECT_FALSE(Info(Child(form, FM_ID_FIELD0)).fEnabled);
        EXPECT_TRUE(Info(Child(form, FM_ID_FIELD0 + 1)).fEnabled);
        Disable(form);
    }
    fRTLResources = 0;
}

// An owner may rebuild or end its form while it is told of an edit during a
// button press: the press goes on without touching what was freed.
TEST_F(Forms, OwnerRebuildsOrEndsTheFormWhileToldOfAnEdit)
{
    for (bool end : {false, true}) {
        FMFIELDSTRUCT fields[2] = {Field("Class", FMT_CHAR, 10, 0), Field("Name", FMT_VARCHAR, 20, FMF_NOTIFY)};
        HWND form = 0;
        ASSERT_EQ(Enable(Form(2, 2), fields, &form), 0);
        const HWND name = Child(form, FM_ID_FIELD0 + 1);
        win_->Run([&] { WinSetFocus(HWND_DESKTOP, name); });
        ASSERT_EQ(WinDrvType(name, "x"), NO_ERROR);
        Settle();
        FMFIELDSTRUCT again[2] = {Field("Class", FMT_CHAR, 10, 0), Field("City", FMT_VARCHAR, 20, 0)};
        const FMFORMSTRUCT def = Form(2, 2);
        g_onEdit = [&, end] {
            static const char *const kButtons[] = {"~Search", "~Cancel"};
            if (end)
                DisableSession(form, nullptr);
            else
                RebuildSession(form, def, kButtons, again, nullptr);
        };
        ASSERT_EQ(WinDrvType(name, "{Enter}"), NO_ERROR);
        Settle();
        g_onEdit = nullptr;
        BOOL alive = FALSE;
        win_->Run([&] { alive = WinIsWindow(win_->Hab(), form); });
        EXPECT_EQ(alive, !end) << end;
        if (end)
            forms_.erase(std::remove(forms_.begin(), forms_.end(), form), forms_.end());
        else
            Disable(form);
    }
}

// A rejected value whose field lost the focus to another window is taken as
// it stands: no dialog, the owner is told, the field stays marked in error.
TEST_F(Forms, FocusLeavingTheFormAcceptsTheValue)
{
    Audited a = NumberForm(FMF_NOTIFY);
    HWND form = 0;
    ASSERT_EQ(Enable(Form(3, 0), a.fields, &form), 0);
    const HWND number = Child(form, FM_ID_FIELD0 + 1);
    HWND other = 0, otherClient = 0;
    win_->Run([&] {
        ULONG fl = FCF_TITLEBAR;
        other = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fl, nullptr, "Elsewhere", 0, 0, 0, &otherClient);
    });
    HWND field = 0;
    win_->Run([&] {
        field = WinCreateWindow(other, WC_ENTRYFIELD, "", WS_VISIBLE, 10, 10, 100, 20, other, HWND_TOP, 5, nullptr,
                                nullptr);
    });
    Settle(); // the other window is shown and active before the user turns to the form
    win_->Run([&] { WinSetFocus(HWND_DESKTOP, number); });
    ASSERT_EQ(WinDrvType(number, "9x"), NO_ERROR);
    Settle();
    Events();
    ASSERT_EQ(Focus(), number);
    win_->Run([&] { WinSetFocus(HWND_DESKTOP, field); });
    Settle();
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Count(Events(), EV_EDIT, 1), 1u);
    const uint32_t status = Status(a.fields[1]);
    EXPECT_FALSE(status & FMS_MODIFIED);
    EXPECT_TRUE(status & FMS_ERROR);
    win_->Run([&] { WinDestroyWindow(other); });
}

// A rebuild that fails takes the whole form down, frame included; one with a
// definition that cannot be a form is refused and leaves the form as it was.
TEST_F(Forms, FailedRebuild)
{
    FMFIELDSTRUCT fields[2] = {Field("Class", FMT_CHAR, 10, 0), Field("Name", FMT_VARCHAR, 20, 0)};
    HWND form = 0;
    ASSERT_EQ(Enable(Form(2, 0), fields, &form), 0);
    HWND frame = 0;
    win_->Run([&] { frame = WinQueryWindow(form, QW_PARENT); });
    uint16_t rc = 0;
    FMFORMSTRUCT none = Form(0, 0);
    win_->Run([&] { rc = RebuildSession(form, none, nullptr, fields, nullptr); });
    EXPECT_EQ(rc, FM_RC_BADFIELDS);
    BOOL alive = FALSE;
    win_->Run([&] { alive = WinIsWindow(win_->Hab(), form) && FindForm(form) != nullptr; });
    EXPECT_TRUE(alive);

    char noFirst[FM_LIST_ENTRY_SIZE] = {};
    FMFIELDSTRUCT bad[2] = {Field("Class", FMT_CHAR, 10, 0), Field("Name", FMT_VARCHAR, 20, 0)};
    bad[0].ulComboStyle = CBS_DROPDOWNLIST;
    bad[0].sListCount = 1;
    bad[0].pListEntries = noFirst;
    win_->Run([&] { rc = RebuildSession(form, Form(2, 0), nullptr, bad, nullptr); });
    EXPECT_EQ(rc, FM_RC_NOLISTENTRY);
    win_->Run([&] { alive = WinIsWindow(win_->Hab(), frame) || FindForm(form) != nullptr; });
    EXPECT_FALSE(alive);
    forms_.erase(std::remove(forms_.begin(), forms_.end(), form), forms_.end());
}

} // namespace
