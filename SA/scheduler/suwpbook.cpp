// The settings notebook of one utility object: its frame, and the Schedule
// and Parameter pages. OK applies the pages from the last to the first, so
// the Parameter page's text is in the record before the Schedule page
// stores it.
#include "suprog.h"

#include "kqz/win.h"

#include <cstdio>
#include <memory>
#include <new>

namespace kqz::su {
namespace {

// Shows one SuObject's settings in a Presentation Manager notebook and carries them between the
// controls and the object's pSettings. The frame's WM_INITDLG posts kMsgInitPages, which inserts
// the page dialogs; the Schedule and Parameter pages then fill themselves on a kMsgReload they
// post at their own start. Control notifications update a word of state bits in the Schedule page,
// and that word decides whether OK is enabled. OK sends each page DID_OK with a private mark in
// mp2, and a zero answer stops the run and leaves the notebook open. The frame and these two pages
// keep their state in a heap struct behind QWL_USER, so each handler has to cope with a null
// pointer there.
constexpr ULONG kBook = 505, kOk = 502, kCancel = 503, kHelp = 501;
// The string ids are bases for consecutive runs: tabs at 700 to 702, weekdays at 1001 to 1007, and
// the days right behind them at 1008 to 1038. Adding a string means keeping the runs unbroken.
constexpr ULONG kStrTitle = 507, kStrTabFirst = 700, kStrWeekdayFirst = 1001, kStrDayFirst = 1008;
constexpr ULONG kHelpGeneral = 40140, kHelpSchedule = 40170, kHelpParameter = 40250;
constexpr ULONG kMsgPageFailed = 8515;
// Schedule page controls.
constexpr ULONG kDaily = 1101;
constexpr ULONG kWeekly = 1102;
constexpr ULONG kMonthly = 1103;
constexpr ULONG kGroupFrequency = 1133;
constexpr ULONG kGroupWeekly = 1105;
// Ids in this range and in the week range follow the bit order of the record: id minus the first
// id is the bit number, so 1108 stands for bit 2 of weekdays.
constexpr ULONG kFirstWeekday = 1106;
constexpr ULONG kLastWeekday = 1112;
constexpr ULONG kGroupMonthly = 1113;
constexpr ULONG kFirstWeek = 1114;
constexpr ULONG kLastWeek = 1118;
constexpr ULONG kDayLabel = 1119;
constexpr ULONG kWeekdayList = 1120;
constexpr ULONG kDateLabel = 1134;
constexpr ULONG kDateList = 1135;
constexpr ULONG kStart = 1122;
constexpr ULONG kStop = 1124;
constexpr ULONG kGroupPeriod = 1125;
constexpr ULONG kRunOnce = 1126;
constexpr ULONG kRunEvery = 1127;
constexpr ULONG kMinutes = 1128;
constexpr ULONG kMinutesLabel = 1129;
constexpr ULONG kGroupDuration = 1130;
constexpr ULONG kToEnd = 1131;
constexpr ULONG kUntilStop = 1132;
constexpr ULONG kUndo = 500;
constexpr ULONG kWorkArea = 1201;
constexpr ULONG kDates = 31, kWeekdays = 7, kTimeChars = 5, kWorkAreaChars = 255;
// The notebook's own word: a command sent by the notebook to a page (apply
// or cancel), told apart from a page's own Enter.
constexpr LONG kFromNotebook = 0x5355;

// Allocated in the frame's WM_INITDLG and freed by CloseNotebook. The page handles stay 0 until
// kMsgInitPages has inserted the pages, and parameter stays 0 for an object whose flags give it no
// such page.
struct Notebook {
    SuObject *obj = nullptr;
    HWND frame = 0, general = 0, schedule = 0, parameter = 0;
};

struct SchedulePage {
    SuObject *obj = nullptr;
    // State bits changed through RecordPageBit and judged by ScheduleComplete; OK follows them.
    uint32_t word = 0;
    // Number of boxes now checked in each group. Loading sets them and later clicks add or take
    // one, so any code that changes a box must keep them in step.
    int weekdays = 0, weeks = 0;
    // While set, WM_CONTROL is ignored, so filling the controls does not count as editing.
    bool loading = false;
};

Notebook *NotebookOf(HWND frame)
{
    return static_cast<Notebook *>(WinQueryWindowPtr(frame, QWL_USER));
}

bool Checked(HWND page, ULONG id)
{
    return SHORT1FROMMR(WinSendDlgItemMsg(page, id, BM_QUERYCHECK, MPVOID, MPVOID)) != 0;
}

void Check(HWND page, ULONG id, bool on)
{
    WinSendDlgItemMsg(page, id, BM_SETCHECK, MPFROMSHORT(on ? 1 : 0), MPVOID);
}

void EnableItem(HWND page, ULONG id, bool on)
{
    WinEnableWindow(WinWindowFromID(page, id), on ? TRUE : FALSE);
}

bool Enabled(HWND page, ULONG id)
{
    return WinIsWindowEnabled(WinWindowFromID(page, id)) != 0;
}

// ---- notebook -------------------------------------------------------------

void CloseNotebook(HWND frame)
{
    Notebook *nb = NotebookOf(frame);
    if (nb && nb->obj) {
        // From here on the object no longer counts as having an open notebook; kMsgInitPages had
        // set this handle.
        nb->obj->hwndSettings = 0;
        // At the program's end the object goes right after its notebook: a
        // posted emphasis would reach the container after the record.
        if (g.cnr && !g.closing.load())
            WinPostMsg(g.cnr, CM_SETRECORDEMPHASIS, MPFROMP(nb->obj), MPFROM2SHORT(FALSE, CRA_INUSE));
    }
    // The pointer is cleared before the delete because WinDestroyWindow still sends messages to
    // NotebookProc, which must then find null and not freed memory.
    WinSetWindowPtr(frame, QWL_USER, nullptr);
    delete nb;
    WinDestroyWindow(frame);
}

void CancelNotebook(HWND frame)
{
    Notebook *nb = NotebookOf(frame);
    // A notebook whose General page never came up has no status word and goes straight to
    // CloseNotebook.
    StatusWord *sw = nb && nb->general ? SUStatusWordOf(WinWindowFromID(nb->general, 1001)) : nullptr;
    if (sw) {
        sw->bits |= kStatusClosing;
        // The query writes into the General page: the notebook only hides
        // now, and goes when the query has ended.
        if ((sw->bits & kStatusQuery) && !g.closing.load()) {
            // The mark in mp2 tells the General page that this cancel comes from the notebook.
            // Without it the page could not tell it from its own Cancel key.
            WinSendMsg(nb->general, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROMLONG(kFromNotebook));
            return;
        }
    }
    CloseNotebook(frame);
}

void ApplyAll(HWND frame)
{
    Notebook *nb = NotebookOf(frame);
    if (!nb)
        return;
    // A handle of 0 is skipped, which is the normal case for the Parameter page of objects without
    // one.
    for (HWND page : {nb->parameter, nb->schedule, nb->general}) {
        if (page && !LONGFROMMR(WinSendMsg(page, WM_COMMAND, MPFROMSHORT(DID_OK), MPFROMLONG(kFromNotebook))))
            return; // the page put the focus on the wrong field
    }
    // Reaches CancelNotebook through the queue, so the frame is destroyed after this handler has
    // returned and not underneath it.
    WinPostMsg(frame, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPVOID);
}

MRESULT SchedulePageProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT ParameterPageProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2);

// Adds a page at the end of the notebook, so the order of calls is the order of the tabs. Returns
// 0 if either the notebook page or its dialog cannot be made; the caller then closes the whole
// notebook.
HWND InsertPage(HWND frame, HWND book, ULONG dialog, PFNWP proc, ULONG tab, SuObject *obj)
{
    const ULONG style = BKA_MAJOR | BKA_STATUSTEXTON | BKA_AUTOPAGESIZE;
    const ULONG id = LONGFROMMR(WinSendMsg(book, BKM_INSERTPAGE, MPVOID, MPFROM2SHORT(style, BKA_LAST)));
    if (!id) {
        SUMessageBox(frame, MB_MOVEABLE | MB_ERROR | MB_CANCEL, kMsgPageFailed, 0, {"0"});
        return 0;
    }
    // The book is the parent and the frame the owner. The pages find the frame again through
    // QW_OWNER to reach its OK and Cancel buttons, so the owner must stay the frame. The object
    // arrives as mp2 of the page's WM_INITDLG.
    const HWND page = WinLoadDlg(book, frame, proc, g.res, dialog, obj);
    if (!page)
        return 0;
    WinSendMsg(book, BKM_SETPAGEWINDOWHWND, MPFROMLONG(id), MPFROMHWND(page));
    const std::string text = SULoadString(tab, 40);
    // Sent and not posted, because the text lives in a local string that is gone once this
    // function returns.
    WinSendMsg(book, BKM_SETTABTEXT, MPFROMLONG(id), MPFROMP(text.c_str()));
    WinSendMsg(book, BKM_SETSTATUSLINETEXT, MPFROMLONG(id), MPFROMP(""));
    return page;
}

MRESULT NotebookProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG: {
        auto *obj = static_cast<SuObject *>(PVOIDFROMMP(mp2));
        // If the allocation fails, null is stored, and kMsgInitPages answers that with a cancel.
        auto *nb = new (std::nothrow) Notebook{obj, h};
        WinSetWindowPtr(h, QWL_USER, nb);
        if (g.help)
            WinAssociateHelpInstance(g.help, h);
        std::string title = SULoadString(kStrTitle, 80);
        if (const size_t at = title.find("%1"); at != std::string::npos && obj)
            title.replace(at, 2, obj->szText);
        SUSetWindowText(h, title);
        RECTL desk{};
        WinQueryWindowRect(HWND_DESKTOP, &desk);
        SWP swp{};
        WinQueryWindowPos(h, &swp);
        // Centres the frame: on a desktop 1024 wide, a frame 400 wide starts at (1024 - 400) / 2 =
        // 312.
        WinSetWindowPos(h, HWND_TOP, (desk.xRight - swp.cx) / 2, (desk.yTop - swp.cy) / 2, 0, 0, SWP_MOVE);
        // Posted so that the pages are built after the dialog has finished its own start.
        WinPostMsg(h, kMsgInitPages, mp1, mp2);
        return MRFROMLONG(0);
    }
    case kMsgInitPages: {
        Notebook *nb = NotebookOf(h);
        if (!nb || !nb->obj) {
            WinPostMsg(h, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPVOID);
            return MRFROMLONG(0);
        }
        nb->obj->hwndSettings = h;
        const HWND book = WinWindowFromID(h, kBook);
        nb->general = InsertPage(h, book, kDlgGeneral, SUGeneralPageProc, kStrTabFirst, nb->obj);
        // Not tried once the General page has failed; ok below then turns false and the notebook
        // is cancelled.
        nb->schedule = nb->general ? InsertPage(h, book, kDlgSchedule, SchedulePageProc, kStrTabFirst + 1, nb->obj) : 0;
        bool ok = nb->general && nb->schedule;
        if (ok && HasParameterPage(nb->obj->flObject)) {
            nb->parameter = InsertPage(h, book, kDlgParameter, ParameterPageProc, kStrTabFirst + 2, nb->obj);
            ok = nb->parameter != 0;
            if (ok)
                WinSendMsg(nb->parameter, kMsgLinkPage, MPFROMHWND(nb->schedule), MPFROMLONG(1));
        }
        if (!ok) {
            WinPostMsg(h, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPVOID);
            return MRFROMLONG(0);
        }
        WinSendMsg(book, BKM_TURNTOPAGE,
                   MPFROMLONG(LONGFROMMR(WinSendMsg(book, BKM_QUERYPAGEID, MPVOID, MPFROM2SHORT(BKA_FIRST, 0)))),
                   MPVOID);
        // Shown last, when the pages are in place and the first one is on top.
        WinShowWindow(h, TRUE);
        return MRFROMLONG(0);
    }
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case kOk: ApplyAll(h); break;
        case kCancel:
        // DID_CANCEL is also what ApplyAll and PostCancel post, so a finished OK and a cancel from
        // a page close the notebook by the same path.
        case DID_CANCEL: CancelNotebook(h); break;
        case kHelp: SUHelp(HM_DISPLAY_HELP, MPFROMLONG(40060), MPFROMSHORT(HM_RESOURCEID)); break;
        default: break;
        }
        return MRFROMLONG(0);
    case WM_CONTROL:
        if (SHORT1FROMMP(mp1) == kBook && SHORT2FROMMP(mp1) == BKN_HELP) {
            Notebook *nb = NotebookOf(h);
            const HWND top = HWNDFROMMP(mp2);
            const ULONG panel = nb && top == nb->general    ? kHelpGeneral
                                : nb && top == nb->schedule ? kHelpSchedule
                                                            : kHelpParameter;
            SUHelp(HM_DISPLAY_HELP, MPFROMLONG(panel), MPFROMSHORT(HM_RESOURCEID));
        }
        return MRFROMLONG(0);
    case WM_CLOSE: CancelNotebook(h); return MRFROMLONG(0);
    default: break;
    }
    return WinDefDlgProc(h, msg, mp1, mp2);
}

// ---- keyboard in a page ---------------------------------------------------

// Enter that no control took presses OK when it may apply, else Cancel.
bool PageEnter(HWND page)
{
    const HWND frame = WinQueryWindow(page, QW_OWNER);
    const HWND ok = WinWindowFromID(frame, kOk);
    // The button's id doubles as the command, so Enter takes the same way through NotebookProc as
    // a click would: kOk leads to ApplyAll, kCancel to CancelNotebook.
    const ULONG button = WinIsWindowEnabled(ok) ? kOk : kCancel;
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(frame, button));
    WinPostMsg(frame, WM_COMMAND, MPFROMSHORT(button), MPVOID);
    return true;
}

// ---- Schedule page --------------------------------------------------------

void UpdateCompleteness(HWND page, SchedulePage *sp)
{
    const HWND frame = WinQueryWindow(page, QW_OWNER);
    const bool complete = ScheduleComplete(sp->word);
    const HWND ok = WinWindowFromID(frame, kOk), cancel = WinWindowFromID(frame, kCancel);
    WinEnableWindow(ok, complete ? TRUE : FALSE);
    // The default mark moves together with the enabled state, so that it does not stay on a
    // disabled OK.
    WinSendMsg(complete ? ok : cancel, BM_SETDEFAULT, MPFROMSHORT(TRUE), MPVOID);
    WinSendMsg(complete ? cancel : ok, BM_SETDEFAULT, MPFROMSHORT(FALSE), MPVOID);
    // A button that has just been disabled must not keep the focus, or the keyboard would have no
    // live control to go to.
    if (!complete && WinQueryFocus(HWND_DESKTOP) == ok)
        WinSetFocus(HWND_DESKTOP, cancel);
}

// Changes one bit and refreshes the buttons if the word really changed. During a load the refresh
// is left out, as LoadSchedulePage settles the buttons once at its end.
void Record(HWND page, SchedulePage *sp, uint32_t bit, bool on)
{
    const uint32_t before = sp->word;
    sp->word = RecordPageBit(sp->word, bit, on);
    if (sp->word != before && !sp->loading)
        UpdateCompleteness(page, sp);
}

// Week boxes and date list exclude each other. With nothing chosen both sides are open; a checked
// week closes the dates, a selected date closes the weeks, and if both are present the week wins.
// ApplySchedulePage reads the enabled state of kWeekdayList to decide which side to store, so this
// is more than appearance.
void EnableMonthly(HWND page, bool on)
{
    EnableItem(page, kGroupMonthly, on);
    bool week = false;
    for (ULONG id = kFirstWeek; id <= kLastWeek; ++id)
        week = week || Checked(page, id);
    const bool date =
        ListAnswer(WinSendDlgItemMsg(page, kDateList, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID)) != LIT_NONE;
    const bool weekSide = on && (week || !date), dateSide = on && !week;
    for (ULONG id = kFirstWeek; id <= kLastWeek; ++id)
        EnableItem(page, id, weekSide);
    EnableItem(page, kDayLabel, weekSide);
    EnableItem(page, kWeekdayList, weekSide);
    EnableItem(page, kDateLabel, dateSide);
    EnableItem(page, kDateList, dateSide);
}

void EnableWeekly(HWND page, bool on)
{
    EnableItem(page, kGroupWeekly, on);
    for (ULONG id = kFirstWeekday; id <= kLastWeekday; ++id)
        EnableItem(page, id, on);
}

// Serves both a click and a load. It reads the week boxes, the date list and the run and duration
// buttons, so their states should be set before it is called.
void FrequencyClicked(HWND page, SchedulePage *sp, ULONG id)
{
    EnableWeekly(page, id == kWeekly);
    EnableMonthly(page, id == kMonthly);
    for (ULONG c : {kGroupPeriod, kRunOnce, kRunEvery, kGroupDuration, kToEnd, kUntilStop, kStart})
        EnableItem(page, c, true);
    // The stop time is meaningless only for run once together with run to the end; in that case
    // the field is left as it is.
    if (!(Checked(page, kRunOnce) && Checked(page, kToEnd)))
        EnableItem(page, kStop, true);
    Record(page, sp, id == kWeekly ? kPageWeekly : id == kMonthly ? kPageMonthly : kPageDaily, true);
}

// The stop field is off only when kRunOnce and kToEnd hold together, the same test
// ApplySchedulePage uses to decide whether a stop time is read. The caller passes this half of the
// test, and the other is read from its button.
void RunOnceClicked(HWND page, SchedulePage *sp, bool once)
{
    EnableItem(page, kMinutes, !once);
    EnableItem(page, kMinutesLabel, !once);
    EnableItem(page, kStop, !once || !Checked(page, kToEnd));
    Record(page, sp, kPageRunEvery, !once);
}

// The other half of the stop field rule: here the duration is passed in and the run mode is read
// from its button.
void DurationClicked(HWND page, SchedulePage *sp, bool toEnd)
{
    EnableItem(page, kStop, !toEnd || !Checked(page, kRunOnce));
    Record(page, sp, kPageUntilStop, !toEnd);
}

// Fills the page from the record, at the start and again on Undo, which thereby drops what was
// typed. The state word is rebuilt from 0.
void LoadSchedulePage(HWND page, SchedulePage *sp)
{
    SuObject *obj = sp->obj;
    if (!obj || !obj->pSettings)
        return;
    const UtilSettings &s = *obj->pSettings;
    sp->loading = true;
    sp->word = 0;
    // One loop clears both sets of boxes; it runs from 1106 to 1118 and passes the group box id
    // 1113 on the way.
    for (ULONG id = kFirstWeekday; id <= kLastWeek; ++id)
        Check(page, id, false);
    WinSendDlgItemMsg(page, kDateList, LM_SELECTITEM, MPFROMSHORT(LIT_NONE), MPFROMSHORT(FALSE));
    sp->weekdays = sp->weeks = 0;
    // Any frequency other than weekly or monthly is shown as daily.
    const ULONG freq = s.frequency == kFrequencyWeekly ? kWeekly : s.frequency == kFrequencyMonthly ? kMonthly : kDaily;
    Check(page, freq, true);
    // Bit b belongs to box kFirstWeekday + b: a value of 0x05 checks 1106 and 1108 and leaves the
    // count at 2.
    if (s.weekdays) {
        for (ULONG b = 0; b < kWeekdays; ++b)
            if (s.weekdays & (1u << b)) {
                Check(page, kFirstWeekday + b, true);
                ++sp->weekdays;
            }
        sp->word = RecordPageBit(sp->word, kPageWeekdayChecked, sp->weekdays > 0);
    }
    // Weeks come before dates: a record holding both shows its weeks, and the dates stay
    // unselected.
    if (s.weeks) {
        for (ULONG b = 0; b < 5; ++b)
            if (s.weeks & (1u << b)) {
                Check(page, kFirstWeek + b, true);
                ++sp->weeks;
            }
        WinSendDlgItemMsg(page, kWeekdayList, LM_SELECTITEM, MPFROMSHORT(s.weekday), MPFROMSHORT(TRUE));
        sp->word = RecordPageBit(sp->word, kPageWeekChecked, true);
    } else if (s.dates) {
        for (ULONG b = 0; b < kDates; ++b)
            if (s.dates & (1u << b))
                WinSendDlgItemMsg(page, kDateList, LM_SELECTITEM, MPFROMSHORT(b), MPFROMSHORT(TRUE));
        sp->word = RecordPageBit(sp->word, kPageDateSelected, true);
    }
    // Has to follow the boxes and the list above, since EnableMonthly looks at them to choose the
    // open side.
    FrequencyClicked(page, sp, freq);
    SUSetDlgItemText(page, kStart, FormatTime(s.startTime));
    SUSetDlgItemText(page, kStop, FormatTime(s.stopTime));
    uint16_t m = 0;
    // The valid bits are set by hand, because the EN_CHANGE that would set them is ignored while
    // loading.
    sp->word = RecordPageBit(sp->word, kPageStartValid, ParseTime(FormatTime(s.startTime), &m));
    sp->word = RecordPageBit(sp->word, kPageStopValid, ParseTime(FormatTime(s.stopTime), &m));
    Check(page, s.runOnce == 1 ? kRunOnce : kRunEvery, true);
    RunOnceClicked(page, sp, s.runOnce == 1);
    WinSendDlgItemMsg(page, kMinutes, SPBM_SETCURRENTVALUE, MPFROMLONG(s.interval), MPVOID);
    // A stop time of 0 counts as no stop time: untilStop 1 with stopTime 0 is shown as running to
    // the end.
    const bool untilStop = s.untilStop && s.stopTime;
    Check(page, untilStop ? kUntilStop : kToEnd, true);
    // Comes after RunOnceClicked, which may still have seen the old duration button; this call
    // sees both new states and gives the stop field its final one.
    DurationClicked(page, sp, !untilStop);
    sp->word = RecordPageBit(sp->word, kPageLoaded, true);
    sp->loading = false;
    // The page is locked while the utility runs or when the record has an owner other than
    // g.lockKey. An empty owner locks nobody out.
    const bool readOnly = s.Running() || (!s.owner.empty() && s.owner != g.lockKey);
    if (readOnly) {
        for (ULONG id : {kGroupFrequency, kDaily, kWeekly, kMonthly, kGroupPeriod, kRunOnce, kRunEvery, kMinutes,
                         kGroupDuration, kToEnd, kUntilStop, kStart, kStop, kUndo})
            EnableItem(page, id, false);
        EnableWeekly(page, false);
        EnableMonthly(page, false);
        // OK is switched off directly and the function returns, because UpdateCompleteness would
        // enable it again for a complete schedule.
        WinEnableWindow(WinWindowFromID(WinQueryWindow(page, QW_OWNER), kOk), FALSE);
        return;
    }
    // A disabled Undo is the sign that the page is still locked from a read-only load. The
    // controls which the steps above do not reopen are enabled here.
    if (!Enabled(page, kUndo)) {
        for (ULONG id : {kUndo, kGroupFrequency, kDaily, kWeekly, kMonthly})
            EnableItem(page, id, true);
        FrequencyClicked(page, sp, freq);
        sp->word = RecordPageBit(sp->word, kPageLoaded, true);
    }
    UpdateCompleteness(page, sp);
}

// Writes the controls straight into the object's record, stores it, and passes it on if the
// schedule is active. False keeps the notebook open.
bool ApplySchedulePage(HWND page, SchedulePage *sp)
{
    SuObject *obj = sp->obj;
    if (!obj || !obj->pSettings)
        return true;
    UtilSettings &s = *obj->pSettings;
    // All three are cleared first, so that choices left over from another frequency do not survive
    // in the record.
    s.weekdays = s.weeks = 0;
    s.dates = 0;
    if (Checked(page, kWeekly)) {
        s.frequency = kFrequencyWeekly;
        for (ULONG b = 0; b < kWeekdays; ++b)
            if (Checked(page, kFirstWeekday + b))
                s.weekdays |= static_cast<uint16_t>(1u << b);
    } else if (Checked(page, kMonthly)) {
        s.frequency = kFrequencyMonthly;
        // The enabled side is the chosen one, see EnableMonthly. First and third week checked
        // gives weeks 0x05 and dates stays 0.
        if (Enabled(page, kWeekdayList)) {
            for (ULONG b = 0; b < 5; ++b)
                if (Checked(page, kFirstWeek + b))
                    s.weeks |= static_cast<uint16_t>(1u << b);
            const LONG sel =
                ListAnswer(WinSendDlgItemMsg(page, kWeekdayList, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID));
            // 0xFFFF marks that no weekday was selected; otherwise this is the position in the
            // list, counted from 0.
            s.weekday = sel == LIT_NONE ? 0xFFFF : static_cast<uint16_t>(sel);
        } else {
            s.weekday = 0;
            LONG sel = LIT_FIRST;
            // Each query starts behind the item found last, until LIT_NONE. Items 0 and 14 give
            // dates 0x4001. The range test keeps the shift between 0 and 30.
            while ((sel = ListAnswer(
                        WinSendDlgItemMsg(page, kDateList, LM_QUERYSELECTION, MPFROMSHORT(sel), MPVOID))) != LIT_NONE &&
                   sel >= 0 && sel < static_cast<LONG>(kDates))
                s.dates |= 1u << sel;
        }
    } else {
        s.frequency = kFrequencyDaily;
    }
    uint16_t start = 0;
    // Parsed into a local, so a bad entry leaves the stored start time as it was.
    if (!ParseTime(SUQueryDlgItemText(page, kStart, kTimeChars), &start)) {
        WinSetFocus(HWND_DESKTOP, WinWindowFromID(page, kStart));
        return false;
    }
    s.startTime = start;
    s.untilStop = Checked(page, kToEnd) ? 0 : 1;
    s.runOnce = Checked(page, kRunOnce) ? 1 : 0;
    // Needed in all cases but run once to the end, where 0 is stored and the next load shows it as
    // having no stop.
    if (s.untilStop == 1 || s.runOnce == 0) {
        uint16_t stop = 0;
        if (!ParseTime(SUQueryDlgItemText(page, kStop, kTimeChars), &stop)) {
            WinSetFocus(HWND_DESKTOP, WinWindowFromID(page, kStop));
            return false;
        }
        s.stopTime = stop;
    } else {
        s.stopTime = 0;
    }
    // For run once the interval already in the record is kept.
    if (s.runOnce == 0) {
        LONG v = 0;
        WinSendDlgItemMsg(page, kMinutes, SPBM_QUERYVALUE, MPFROMP(&v), MPVOID);
        s.interval = static_cast<uint32_t>(v);
    }
    (void)SUWriteSettings(obj, s);
    // An active schedule must reach the utility as well as the record. The connection is opened
    // first if there is none, and a nonzero result from that ends the apply with false.
    if (s.active == 1) {
        if (!obj->hUtil && SUConnectUtility(&obj->hUtil) != 0)
            return false;
        (void)SUApplySchedule(obj);
    }
    return true;
}

// Posted, since the cancel destroys the frame and this page with it, and the page's procedure is
// still running.
void PostCancel(HWND page)
{
    WinPostMsg(WinQueryWindow(page, QW_OWNER), WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPVOID);
}

SchedulePage *SchedulePageOf(HWND page)
{
    return static_cast<SchedulePage *>(WinQueryWindowPtr(page, QWL_USER));
}

MRESULT SchedulePageProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    SchedulePage *sp = SchedulePageOf(h);
    switch (msg) {
    case WM_INITDLG: {
        sp = new (std::nothrow) SchedulePage{static_cast<SuObject *>(PVOIDFROMMP(mp2))};
        WinSetWindowPtr(h, QWL_USER, sp);
        // The names are the resource module's, loaded once per run.
        static std::vector<std::string> weekdays, days;
        if (weekdays.empty()) {
            for (ULONG i = 0; i < kWeekdays; ++i)
                weekdays.push_back(SULoadString(kStrWeekdayFirst + i, 30));
            for (ULONG i = 0; i < kDates; ++i)
                days.push_back(SULoadString(kStrDayFirst + i, 30));
        }
        // Names are added at the end in order, so that an item's position equals the weekday
        // number or date bit in the record.
        for (const std::string &w : weekdays)
            WinSendDlgItemMsg(h, kWeekdayList, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(w.c_str()));
        for (const std::string &d : days)
            WinSendDlgItemMsg(h, kDateList, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(d.c_str()));
        WinSendDlgItemMsg(h, kStart, EM_SETTEXTLIMIT, MPFROMSHORT(kTimeChars), MPVOID);
        WinSendDlgItemMsg(h, kStop, EM_SETTEXTLIMIT, MPFROMSHORT(kTimeChars), MPVOID);
        // The upper limit comes first: the interval runs from 1 to 1439.
        WinSendDlgItemMsg(h, kMinutes, SPBM_SETLIMITS, MPFROMLONG(1439), MPFROMLONG(1));
        WinPostMsg(h, kMsgReload, MPVOID, MPVOID);
        return MRFROMLONG(0);
    }
    case kMsgReload:
        if (sp)
            LoadSchedulePage(h, sp);
        return MRFROMLONG(0);
    case kMsgLinkPage: // the Parameter page changed or was loaded
        if (sp) {
            // 1 means the text was loaded, 0 that it was edited. The buttons are refreshed for an
            // edit alone; a load notice leaves them be, so OK stays off on a locked page.
            sp->word = RecordPageBit(sp->word, kPageLoaded, LONGFROMMP(mp1) == 1);
            if (LONGFROMMP(mp1) != 1)
                UpdateCompleteness(h, sp);
        }
        return MRFROMLONG(0);
    case WM_CONTROL: {
        if (!sp || sp->loading)
            return MRFROMLONG(0);
        const ULONG id = SHORT1FROMMP(mp1), code = SHORT2FROMMP(mp1);
        if ((id == kDaily || id == kWeekly || id == kMonthly) && code == BN_CLICKED) {
            FrequencyClicked(h, sp, id);
        } else if (id >= kFirstWeekday && id <= kLastWeekday && code == BN_CLICKED) {
            // The box already shows its new state here, so it tells the direction. With two boxes
            // checked, clearing one leaves 1 and the bit stays set; it goes off at 0.
            sp->weekdays += Checked(h, id) ? 1 : -1;
            Record(h, sp, kPageWeekdayChecked, sp->weekdays > 0);
        } else if (id >= kFirstWeek && id <= kLastWeek && code == BN_CLICKED) {
            sp->weeks += Checked(h, id) ? 1 : -1;
            EnableItem(h, kDateLabel, sp->weeks == 0);
            EnableItem(h, kDateList, sp->weeks == 0);
            Record(h, sp, kPageWeekChecked, sp->weeks > 0);
        } else if (id == kWeekdayList && code == CBN_SHOWLIST) {
            // Opening the list is what gets recorded, not which weekday is picked.
            Record(h, sp, kPageWeekdayOpened, true);
        } else if (id == kDateList && code == LN_SELECT) {
            const bool any = ListAnswer(WinSendDlgItemMsg(h, kDateList, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST),
                                                          MPVOID)) != LIT_NONE;
            // Taking back the last date reopens the week side. The first date closes it, and for
            // further dates the Enabled test finds it closed and does nothing.
            if (!any) {
                for (ULONG c = kFirstWeek; c <= kLastWeek; ++c)
                    EnableItem(h, c, true);
                EnableItem(h, kDayLabel, true);
                EnableItem(h, kWeekdayList, true);
            } else if (Enabled(h, kWeekdayList)) {
                for (ULONG c = kFirstWeek; c <= kLastWeek; ++c)
                    EnableItem(h, c, false);
                EnableItem(h, kDayLabel, false);
                EnableItem(h, kWeekdayList, false);
            }
            Record(h, sp, kPageDateSelected, any);
        } else if ((id == kStart || id == kStop) && code == EN_CHANGE) {
            uint16_t m = 0;
            // Runs at every change of the field, so a half-typed time that does not parse clears
            // the bit until it does.
            Record(h, sp, id == kStart ? kPageStartValid : kPageStopValid,
                   ParseTime(SUQueryDlgItemText(h, id, kTimeChars), &m));
        } else if ((id == kRunOnce || id == kRunEvery) && code == BN_CLICKED) {
            RunOnceClicked(h, sp, id == kRunOnce);
        } else if (id == kMinutes && code == SPBN_CHANGE) {
            Record(h, sp, kPageCounterChanged, true);
        } else if ((id == kToEnd || id == kUntilStop) && code == BN_CLICKED) {
            DurationClicked(h, sp, id == kToEnd);
        }
        return MRFROMLONG(0);
    }
    case WM_COMMAND:
        // With the mark the command comes from ApplyAll, which needs an answer: 1 to go on, 0 to
        // stay open. Without it, Enter goes to the frame first and comes back here marked.
        if (LONGFROMMP(mp2) == kFromNotebook) {
            if (SHORT1FROMMP(mp1) == DID_OK)
                return MRFROMLONG(sp && !ApplySchedulePage(h, sp) ? 0 : 1);
            PostCancel(h);
            return MRFROMLONG(0);
        }
        switch (SHORT1FROMMP(mp1)) {
        case kUndo: WinPostMsg(h, kMsgReload, MPVOID, MPVOID); break;
        case DID_OK: PageEnter(h); break;
        case DID_CANCEL: PostCancel(h); break;
        default: break;
        }
        return MRFROMLONG(0);
    case WM_CLOSE: PostCancel(h); return MRFROMLONG(0);
    case WM_DESTROY:
        WinSetWindowPtr(h, QWL_USER, nullptr);
        delete sp;
        break;
    default: break;
    }
    return WinDefDlgProc(h, msg, mp1, mp2);
}

// ---- Parameter page -------------------------------------------------------

struct ParameterPage {
    SuObject *obj = nullptr;
    // 0 until kMsgLinkPage has delivered it; the messages to the Schedule page depend on it.
    HWND schedule = 0;
    bool loading = false;
};

// Holds one text field and has no say over OK itself: it reports loads and edits to the Schedule
// page, whose state word decides.
MRESULT ParameterPageProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    auto *pp = static_cast<ParameterPage *>(WinQueryWindowPtr(h, QWL_USER));
    switch (msg) {
    case WM_INITDLG:
        pp = new (std::nothrow) ParameterPage{static_cast<SuObject *>(PVOIDFROMMP(mp2))};
        WinSetWindowPtr(h, QWL_USER, pp);
        WinSendDlgItemMsg(h, kWorkArea, EM_SETTEXTLIMIT, MPFROMSHORT(kWorkAreaChars), MPVOID);
        WinPostMsg(h, kMsgReload, MPVOID, MPVOID);
        return MRFROMLONG(0);
    case kMsgLinkPage:
        if (pp && LONGFROMMP(mp2) == 1) {
            pp->schedule = HWNDFROMMP(mp1);
            WinSendMsg(pp->schedule, kMsgLinkPage, MPFROMLONG(1), MPVOID);
        }
        return MRFROMLONG(0);
    case kMsgReload:
        if (pp && pp->obj && pp->obj->pSettings) {
            const UtilSettings &s = *pp->obj->pSettings;
            pp->loading = true;
            SUSetDlgItemText(h, kWorkArea, s.workArea);
            pp->loading = false;
            // The text matches the record again, so after an Undo here the Schedule page gets its
            // loaded bit back.
            if (pp->schedule)
                WinSendMsg(pp->schedule, kMsgLinkPage, MPFROMLONG(1), MPVOID);
            const bool readOnly = s.Running() || (!s.owner.empty() && s.owner != g.lockKey);
            EnableItem(h, kWorkArea, !readOnly);
            EnableItem(h, kUndo, !readOnly);
        }
        return MRFROMLONG(0);
    case WM_CONTROL:
        // Setting the text in kMsgReload also raises EN_CHANGE; the loading flag keeps that from
        // being reported as an edit.
        if (pp && !pp->loading && SHORT1FROMMP(mp1) == kWorkArea && SHORT2FROMMP(mp1) == EN_CHANGE && pp->schedule)
            WinSendMsg(pp->schedule, kMsgLinkPage, MPFROMLONG(0), MPVOID);
        return MRFROMLONG(0);
    case WM_COMMAND:
        if (LONGFROMMP(mp2) == kFromNotebook) {
            if (SHORT1FROMMP(mp1) == DID_OK) {
                if (pp && pp->obj && pp->obj->pSettings)
                    pp->obj->pSettings->workArea = SUQueryDlgItemText(h, kWorkArea, kWorkAreaChars);
                // No text is refused, so this page never holds up ApplyAll.
                return MRFROMLONG(1);
            }
            PostCancel(h);
            return MRFROMLONG(0);
        }
        switch (SHORT1FROMMP(mp1)) {
        case kUndo: WinPostMsg(h, kMsgReload, MPVOID, MPVOID); break;
        case DID_OK: PageEnter(h); break;
        case DID_CANCEL: PostCancel(h); break;
        default: break;
        }
        return MRFROMLONG(0);
    case WM_DESTROY:
        WinSetWindowPtr(h, QWL_USER, nullptr);
        delete pp;
        break;
    default: break;
    }
    return WinDefDlgProc(h, msg, mp1, mp2);
}

} // namespace

// Returns the frame's window, with the pages still to come through the queue. The notebook keeps
// the bare object pointer, so the object has to outlive it.
HWND SUCreateNotebook(SuObject *obj)
{
    return WinLoadDlg(HWND_DESKTOP, g.frame, NotebookProc, g.res, kDlgNotebook, obj);
}

// The General page's Enter and its close: shared with SUWPGEN.
bool SUPageEnter(HWND page)
{
    return PageEnter(page);
}

// ApplyAll and CancelNotebook send this value in mp2 to the General page too. Its procedure has to
// answer a marked DID_OK with nonzero, or the notebook stays open.
LONG SUNotebookMark()
{
    return kFromNotebook;
}

} // namespace kqz::su
