// The object server's configuration notebook: its name, count and time
// limits, its spans and amounts, and the schedule of each day of the week,
// on three pages; OK writes the configuration once every page is complete.
#include "sasmsent.h"
#include "sadlg.h"

#include "kqzsasmsdlg2.h"

#include "kqz/win.h"

#include <map>
#include <new>
#include <string>

namespace kqz::sa {
namespace {

// A hidden tabbed book is filled with three page dialogs that all point at one working
// configuration record in the notebook's data. Set-up inserts the pages, then fills the record
// with defaults or asks the server for the stored configuration, and the pages show it. When a
// checked field changes, its page works out which of its fields are valid and sends the notebook a
// single yes or no; OK is enabled while all three say yes. OK makes the pages write their fields
// back into the record and starts a create or update, whose reply closes the notebook or shows an
// error.
constexpr ULONG kTitle = 321, kStrStatus = 50, kStrFirstTab = 51, kStrScheduleTab = 58, kHelpPanel = 21180;
constexpr ULONG kBook = 151, kOk = 155, kHelp = 157, kApplyButton = 159, kUndo = 158;
// One number serves both ways: sent to a page it means store, sent by a page to the notebook it
// carries the completeness. The two do not mix, because pages and notebook have different window
// procedures.
constexpr ULONG kPageShow = WM_USER + 43, kPageStore = WM_USER + 44, kPageComplete = WM_USER + 44;
constexpr ULONG kPages[] = {2160, 2180, 2200};
constexpr uint32_t kAllPages = 0x7;
// The first page.
constexpr ULONG kName = 2162, kDescription = 2161, kCount = 2163, kFirstLimit = 2164, kFourthLimit = 2167,
                kLimitsValid = 2168;
constexpr size_t kNameChars = 16, kDescriptionChars = 80, kLimitChars = 15, kCountChars = 5;
// Name 0x1, count 0x2 and the four limits 0x4, 0x8, 0x10 and 0x20 add up to 0x3F. The description
// has no bit, so it may be left empty.
constexpr uint32_t kLimitsComplete = 0x3F;
// The second page: hours and minutes of the three spans, and the amounts.
constexpr ULONG kSpanHours[] = {2182, 2185, 2188}, kSpanMinutes[] = {2183, 2186, 2189};
constexpr ULONG kFirstAmount = 2190, kSecondAmount = 2191, kSpansValid = 2192;
constexpr uint32_t kSpansComplete = 0x3;
// The third page: a start, hours and minutes for each day.
constexpr ULONG kFirstStart = 2201, kFirstHours = 2208, kFirstMinutes = 2215, kScheduleValid = 2222;
constexpr size_t kDays = 7, kStartChars = 5;
// Bits 0 to 6, one for each day's start. The lengths come from spin buttons and have no bit.
constexpr uint32_t kScheduleComplete = 0x7F;
constexpr LONG kFullDayHours = 24;

struct CfgDlg : SmsEntityDlg {
    // The working copy. Each page keeps a pointer to it, so it is overwritten in place and must
    // stay at this address while the pages live.
    SMSCONFIG record{};
    // 0 until the page went in; showing and storing treat a 0 as failure.
    HWND pages[3] = {};
    // One bit a page. It starts empty, so OK stays off until every page has reported.
    uint32_t complete = 0;
};

// Which notebook a page belongs to.
std::map<HWND, HWND> &PageFrames()
{
    // Shared by all notebooks open at once. The map is needed because a page's parent and owner is
    // the book control, not the notebook dialog.
    static std::map<HWND, HWND> frames;
    return frames;
}

HWND Item(HWND dlg, ULONG id)
{
    return WinWindowFromID(dlg, id);
}

LONG SpinValue(HWND page, ULONG id)
{
    LONG v = 0;
    // A text length of 0 asks for the number itself, written into v, and not for its digits as
    // text.
    WinSendDlgItemMsg(page, id, SPBM_QUERYVALUE, MPFROMP(&v), MPFROM2SHORT(0, SPBQ_ALWAYSUPDATE));
    return v;
}

void SetSpin(HWND page, ULONG id, LONG v)
{
    WinSendDlgItemMsg(page, id, SPBM_SETCURRENTVALUE, MPFROMLONG(v), MPVOID);
}

SMSCONFIG *PageRecord(HWND page)
{
    // The pointer was left in the Undo button's user word at WM_INITDLG.
    return static_cast<SMSCONFIG *>(WinQueryWindowPtr(Item(page, kUndo), QWL_USER));
}

// The page tells its notebook whether it is complete.
void Report(HWND page, ULONG validControl, uint32_t bits, uint32_t all, uint32_t pageBit)
{
    WinSetWindowULong(Item(page, validControl), QWL_USER, bits);
    // A page not yet in the map, as during its own loading, tells nobody. Nothing is lost, because
    // showing the record later ends in a check that reports again.
    const auto it = PageFrames().find(page);
    if (it != PageFrames().end())
        WinSendMsg(it->second, kPageComplete, MPFROMLONG(bits == all ? 1 : 0), MPFROMLONG(pageBit));
}

// ---- the first page ---------------------------------------------------------

void CheckLimits(HWND page)
{
    uint32_t bits = 0;
    if (!SmsTrimmedName(SASmsText(page, kName, kNameChars), kNameChars).empty())
        bits |= 0x1;
    if (SmsIsCount(SASmsText(page, kCount, kCountChars)))
        bits |= 0x2;
    // The distance from the first limit gives the bit: control 2165 yields 0x4 << 1, which is 0x8.
    for (ULONG id = kFirstLimit; id <= kFourthLimit; ++id)
        if (SmsIsTimeLimit(SASmsText(page, id, kLimitChars), SASmsZeroDays(), id == kFourthLimit))
            bits |= 0x4u << (id - kFirstLimit);
    Report(page, kLimitsValid, bits, kLimitsComplete, 0x1);
}

uint32_t *Limit(SMSCONFIG *c, ULONG i)
{
    // The mount limit is signed in the record. It is reached through an unsigned pointer so that
    // all four go through the same code, with its bit pattern unchanged.
    uint32_t *limits[] = {&c->ulProcTimeout, &c->ulIsoTimeout, &c->ulPurgeTimeout,
                          reinterpret_cast<uint32_t *>(&c->lMountTimeout)};
    return limits[i];
}

void ShowLimits(HWND page, SMSCONFIG *c)
{
    SASetDlgItemText(page, kName, SATrimmedField(c->szConfigId, kNameChars));
    SASetDlgItemText(page, kDescription, SATrimmedField(c->szText, kDescriptionChars));
    SASetDlgItemText(page, kCount, std::to_string(c->usProcessors));
    for (ULONG i = 0; i < 4; ++i)
        SASetDlgItemText(page, kFirstLimit + i, SmsTimeLimitText(*Limit(c, i), SASmsZeroDays()));
    // Checked once more after all the writes, so the page reports even if setting the texts raised
    // no change message.
    CheckLimits(page);
}

void StoreLimits(HWND page, SMSCONFIG *c)
{
    SAPutField(c->szConfigId, SmsTrimmedName(SASmsText(page, kName, kNameChars), kNameChars));
    SAPutField(c->szText, SASmsText(page, kDescription, kDescriptionChars));
    // The 0 in front makes an empty field read as 0, where stoul would throw. Other values stay
    // the same, since the text is read as decimal: "012" is 12.
    c->usProcessors = static_cast<USHORT>(std::stoul("0" + SmsTrimmedName(SASmsText(page, kCount, kCountChars), 5)));
    for (ULONG i = 0; i < 4; ++i)
        *Limit(c, i) = SmsTimeLimitOf(SASmsText(page, kFirstLimit + i, kLimitChars), SASmsZeroDays());
}

// ---- the second page --------------------------------------------------------

USHORT *Span(SMSCONFIG *c, size_t i)
{
    // In the record the third span comes before the second.
    USHORT *spans[] = {&c->usPurgeInterval, &c->usDestageInterval, &c->usMigrateInterval};
    // Showing and storing both come through here with the index of the control arrays, so this
    // order decides which controls belong to which field.
    return spans[i];
}

void CheckSpans(HWND page)
{
    uint32_t bits = 0;
    if (SmsIsAmount(SASmsText(page, kFirstAmount, 4)))
        bits |= 0x1;
    if (SmsIsAmount(SASmsText(page, kSecondAmount, 4)))
        bits |= 0x2;
    Report(page, kSpansValid, bits, kSpansComplete, 0x2);
}

void ShowSpans(HWND page, SMSCONFIG *c)
{
    // The record holds a span in minutes: 90 is shown as 1 hour and 30 minutes, and stored again
    // as 1 * 60 + 30.
    for (size_t i = 0; i < 3; ++i) {
        SetSpin(page, kSpanHours[i], *Span(c, i) / 60);
        SetSpin(page, kSpanMinutes[i], *Span(c, i) % 60);
    }
    SASetDlgItemText(page, kFirstAmount, std::to_string(c->usBatchSize));
    SASetDlgItemText(page, kSecondAmount, std::to_string(c->usLimit2));
    CheckSpans(page);
}

void StoreSpans(HWND page, SMSCONFIG *c)
{
    for (size_t i = 0; i < 3; ++i)
        *Span(c, i) = static_cast<USHORT>(SpinValue(page, kSpanHours[i]) * 60 + SpinValue(page, kSpanMinutes[i]));
    c->usBatchSize = static_cast<USHORT>(std::stoul("0" + SmsTrimmedName(SASmsText(page, kFirstAmount, 4), 4)));
    c->usLimit2 = static_cast<USHORT>(std::stoul("0" + SmsTrimmedName(SASmsText(page, kSecondAmount, 4), 4)));
}

// ---- the third page ---------------------------------------------------------

void CheckSchedule(HWND page)
{
    uint32_t bits = 0;
    // Day i has bit i: with only the third start wrong the bits are 0x7B, and the page is
    // incomplete.
    for (ULONG i = 0; i < kDays; ++i)
        if (SmsIsTimeOfDay(SASmsText(page, kFirstStart + i, kStartChars)))
            bits |= 1u << i;
    Report(page, kScheduleValid, bits, kScheduleComplete, 0x4);
}

// A whole day takes no minutes.
void FollowHours(HWND page, ULONG day)
{
    // The minutes are set to 0 and not just disabled, because storing reads them whether they are
    // enabled or not: 30 left over beside 24 hours would go into the length. Any other hour
    // enables them again.
    const bool fullDay = SpinValue(page, kFirstHours + day) == kFullDayHours;
    if (fullDay)
        SetSpin(page, kFirstMinutes + day, 0);
    WinEnableWindow(Item(page, kFirstMinutes + day), !fullDay);
}

void ShowSchedule(HWND page, SMSCONFIG *c)
{
    for (ULONG i = 0; i < kDays; ++i) {
        const SMSSCHEDULE &day = c->aSchedule[i];
        SASetDlgItemText(page, kFirstStart + i, SmsStartText(day));
        SetSpin(page, kFirstHours + i, day.usDuration / 60);
        SetSpin(page, kFirstMinutes + i, day.usDuration % 60);
        // Comes after both values are in, since it looks at the hours and may overwrite the
        // minutes. A length of 1440 shows as 24 and 0 with the minutes disabled.
        FollowHours(page, i);
    }
    CheckSchedule(page);
}

void StoreSchedule(HWND page, SMSCONFIG *c)
{
    for (ULONG i = 0; i < kDays; ++i) {
        SMSSCHEDULE &day = c->aSchedule[i];
        day.usDuration = SmsLengthOf(SpinValue(page, kFirstHours + i), SpinValue(page, kFirstMinutes + i));
        SmsPutStart(SASmsText(page, kFirstStart + i, kStartChars), &day);
    }
}

// ---- the pages' procedure ---------------------------------------------------

size_t PageIndex(HWND page)
{
    // Each page is known by a control of its own, as WinWindowFromID gives 0 for an id the page
    // does not have. Whatever is neither of the first two counts as the schedule.
    if (Item(page, kName))
        return 0;
    return Item(page, kFirstAmount) ? 1 : 2;
}

void Show(HWND page, SMSCONFIG *c)
{
    switch (PageIndex(page)) {
    case 0: ShowLimits(page, c); return;
    case 1: ShowSpans(page, c); return;
    default: ShowSchedule(page, c); return;
    }
}

MRESULT PageProc(HWND page, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG:
        WinSetWindowPtr(Item(page, kUndo), QWL_USER, PVOIDFROMMP(mp2));
        if (Item(page, kName)) {
            WinSendDlgItemMsg(page, kName, EM_SETTEXTLIMIT, MPFROMSHORT(kNameChars), MPVOID);
            WinSendDlgItemMsg(page, kDescription, EM_SETTEXTLIMIT, MPFROMSHORT(kDescriptionChars), MPVOID);
            WinSendDlgItemMsg(page, kCount, EM_SETTEXTLIMIT, MPFROMSHORT(kCountChars), MPVOID);
            for (ULONG id = kFirstLimit; id <= kFourthLimit; ++id)
                WinSendDlgItemMsg(page, id, EM_SETTEXTLIMIT, MPFROMSHORT(kLimitChars), MPVOID);
        }
        // The test for the first start field keeps the loop from running on the other two pages.
        for (ULONG i = 0; Item(page, kFirstStart) && i < kDays; ++i)
            WinSendDlgItemMsg(page, kFirstStart + i, EM_SETTEXTLIMIT, MPFROMSHORT(kStartChars), MPVOID);
        return MRFROMLONG(FALSE);
    case kPageShow: {
        // The notebook passes the record; Undo posts the message without one, and the page falls
        // back on its own pointer. Undo therefore returns to the record as last read, filled with
        // defaults or stored by OK.
        SMSCONFIG *c = mp2 ? static_cast<SMSCONFIG *>(PVOIDFROMMP(mp2)) : PageRecord(page);
        if (!c)
            return MRFROMLONG(0);
        Show(page, c);
        return MRFROMLONG(1);
    }
    case kPageStore: {
        SMSCONFIG *c = PageRecord(page);
        if (!c)
            return MRFROMLONG(0);
        switch (PageIndex(page)) {
        case 0: StoreLimits(page, c); break;
        case 1: StoreSpans(page, c); break;
        default: StoreSchedule(page, c); break;
        }
        return MRFROMLONG(1);
    }
    case WM_CONTROL: {
        // Controls of one kind are numbered by day, so the distance from the first id is the day:
        // 2210 is the hours field of day 2, counted from 0.
        const ULONG id = SHORT1FROMMP(mp1), code = SHORT2FROMMP(mp1);
        if (code == EN_CHANGE && (id == kName || id == kCount || (id >= kFirstLimit && id <= kFourthLimit)))
            CheckLimits(page);
        else if (code == EN_CHANGE && (id == kFirstAmount || id == kSecondAmount))
            CheckSpans(page);
        else if (code == EN_CHANGE && id >= kFirstStart && id < kFirstStart + kDays)
            CheckSchedule(page);
        // The hours change by typing and by the arrows alike; each way the minutes follow.
        else if ((code == SPBN_CHANGE || code == SPBN_UPARROW || code == SPBN_DOWNARROW || code == SPBN_ENDSPIN) &&
                 id >= kFirstHours && id < kFirstHours + kDays && Item(page, kFirstStart))
            FollowHours(page, id - kFirstHours);
        return MRFROMLONG(0);
    }
    case WM_COMMAND:
        if (SHORT1FROMMP(mp1) == kUndo) {
            WinPostMsg(page, kPageShow, MPVOID, MPVOID);
        } else if (SHORT1FROMMP(mp1) == DID_CANCEL) {
            // A cancel raised inside a page arrives here and not at the notebook, so it is passed
            // on. Commands do not go to WinDefDlgProc, which would dismiss the page alone.
            const auto it = PageFrames().find(page);
            if (it != PageFrames().end())
                WinPostMsg(it->second, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPVOID);
        }
        return MRFROMLONG(0);
    // The system may give the handle to another window later, so the entry must not outlive the
    // page.
    case WM_DESTROY: PageFrames().erase(page); break;
    case WM_CHAR: return SAPageCharProc(page, msg, mp1, mp2);
    default: break;
    }
    return WinDefDlgProc(page, msg, mp1, mp2);
}

// ---- the notebook -------------------------------------------------------------

HWND InsertPage(HWND dlg, CfgDlg *d, size_t index)
{
    const HWND book = Item(dlg, kBook);
    // The second page gets no major tab: it lies behind the first under the same tab, and the
    // status lines count these two.
    const ULONG style = (index == 1 ? 0 : BKA_MAJOR) | BKA_STATUSTEXTON | BKA_AUTOPAGESIZE;
    const ULONG id = LONGFROMMR(WinSendMsg(book, BKM_INSERTPAGE, MPVOID, MPFROM2SHORT(style, BKA_LAST)));
    const HWND page = id ? WinLoadDlg(book, book, PageProc, g.res, kPages[index], &d->record) : 0;
    if (!page)
        return 0;
    // Entered before the record is shown, or the page's report would not find its notebook.
    PageFrames()[page] = dlg;
    WinSendMsg(book, BKM_SETPAGEWINDOWHWND, MPFROMLONG(id), MPFROMHWND(page));
    if (index != 1) {
        const std::string tab = SALoadString(index == 0 ? kStrFirstTab : kStrScheduleTab, kRecordNameChars);
        WinSendMsg(book, BKM_SETTABTEXT, MPFROMLONG(id), MPFROMP(tab.c_str()));
    }
    std::string status;
    if (index < 2) {
        status = SALoadString(kStrStatus, kRecordNameChars);
        // Both marks are two characters long, as the replacement below assumes. A text of "%1 /
        // %2" would read "2 / 2" on the second page.
        for (const auto &[mark, value] :
             {std::pair<const char *, std::string>{"%1", std::to_string(index + 1)}, {"%2", "2"}})
            if (const size_t at = status.find(mark); at != std::string::npos)
                status.replace(at, 2, value);
    }
    WinSendMsg(book, BKM_SETSTATUSLINETEXT, MPFROMLONG(id), MPFROMP(status.c_str()));
    return page;
}

// Every page shows the working record: false when one could not.
bool ShowPages(CfgDlg *d)
{
    // Sent, not posted, so each page has filled its fields and reported its completeness by the
    // time this returns.
    for (HWND page : d->pages)
        if (!page || !LONGFROMMR(WinSendMsg(page, kPageShow, MPVOID, MPFROMP(&d->record))))
            return false;
    return true;
}

void Load(HWND dlg, CfgDlg *d, ULONG, MPARAM, MPARAM mp2)
{
    // Keeps the notebook busy while the pages load. The matching -1 further down is reached on
    // success and failure alike.
    SASmsEntityBusy(dlg, d, 1);
    d->record.ulEntityType = SMS_ENTITY_CONFIG;
    d->record.usRecLength = SMS_RECLEN_CONFIG;
    bool ok = true;
    // Stops at the first page that fails; the handles after it stay 0.
    for (size_t i = 0; i < 3 && ok; ++i)
        ok = (d->pages[i] = InsertPage(dlg, d, i)) != 0;
    if (ok) {
        WinSendMsg(
            Item(dlg, kBook), BKM_TURNTOPAGE,
            MPFROMLONG(LONGFROMMR(WinSendMsg(Item(dlg, kBook), BKM_QUERYPAGEID, MPVOID, MPFROM2SHORT(BKA_FIRST, 0)))),
            MPVOID);
        WinShowWindow(Item(dlg, kBook), TRUE);
    }
    // A new configuration needs no answer from the server; an existing one is shown when its reply
    // reaches ConfigIn.
    if (ok && d->createMode) {
        SmsConfigDefaults(&d->record);
        ok = ShowPages(d);
    }
    SASmsEntityBusy(dlg, d, -1);
    // A page that did not go in has nothing to show: the notebook ends without a word.
    if (!ok) {
        SASmsEntityClose(dlg, d);
        return;
    }
    if (!d->createMode)
        SASmsEntityLoad(dlg, d, SASmsRecordName(mp2, kNameChars), {}, SMS_ENTITY_CONFIG);
}

void ConfigIn(HWND dlg, CfgDlg *d, ULONG, MPARAM, MPARAM mp2)
{
    // Stays true if the function below is not called, so the notebook is closed here only when the
    // pages could not show a record that came.
    bool shown = true;
    SASmsEntityIn(dlg, d, SASmsReplyOf(mp2), SMS_ENTITY_CONFIG, 0, [&](const void *e) {
        d->record = *static_cast<const SMSCONFIG *>(e);
        shown = ShowPages(d);
        return std::string();
    });
    if (!shown)
        SASmsEntityClose(dlg, d);
}

// Serves fields of the first page only: the book is turned there before the field gets the focus.
void TurnToField(HWND dlg, const CfgDlg *d, ULONG field)
{
    const HWND book = Item(dlg, kBook);
    WinSendMsg(book, BKM_TURNTOPAGE,
               MPFROMLONG(LONGFROMMR(WinSendMsg(book, BKM_QUERYPAGEID, MPVOID, MPFROM2SHORT(BKA_FIRST, 0)))), MPVOID);
    WinSetFocus(HWND_DESKTOP, Item(d->pages[0], field));
}

void ShowCode(HWND dlg, const CfgDlg *d, ULONG kind, ULONG code)
{
    if (kind != kSmsKindSms) {
        SASmsShowError(dlg, 0, kind, kind == kSmsKindWindow ? code : 0);
        return;
    }
    switch (code) {
    // Codes with a message of their own go in as the kind, with 0 as the code; the default passes
    // the code under the general storage-management kind.
    case SMSA_RC_NO_CONFIG_ID: SASmsShowError(dlg, 0, code, 0); return;
    case kSmsRcNameInUse:
        SASmsShowError(dlg, 0, code, 0);
        TurnToField(dlg, d, kName);
        return;
    case SMSA_RC_TIME_VALUE:
        SASmsShowError(dlg, 0, code, 0);
        TurnToField(dlg, d, kFourthLimit);
        return;
    case SMSA_RC_PROCESSORS:
        SASmsShowError(dlg, 0, code, 0);
        TurnToField(dlg, d, kCount);
        return;
    default: SASmsShowError(dlg, 0, kSmsKindSms, code); return;
    }
}

void Save(HWND dlg, CfgDlg *d)
{
    // All pages store, not just the visible one, and nothing is sent to the server when one
    // cannot.
    for (HWND page : d->pages)
        if (!page || !LONGFROMMR(WinSendMsg(page, kPageStore, MPVOID, MPVOID)))
            return;
    // None of the page functions stores this field, so it is written as 100 whatever was read.
    d->record.usPercent = 100;
    const SaCnrRecord *rec = SASmsEntityRecord(dlg);
    if (!d->createMode && !rec) {
        SASmsShowError(dlg, 0, kSmsKindWindow, 0);
        return;
    }
    ULONG code = 0;
    // The name passed is the record's, not the one typed, so a configuration whose name was edited
    // is still addressed by its old one.
    if (!SASmsEntityWrite(dlg, d, SMS_ENTITY_CONFIG, rec ? SATrimmedField(rec->name, kNameChars) : "", &d->record,
                          &code))
        ShowCode(dlg, d, kSmsKindSms, code);
}

void Saved(HWND dlg, CfgDlg *d, ULONG msg, MPARAM, MPARAM mp2)
{
    ULONG kind = 0, code = 0;
    // A refused write leaves the notebook open with its fields, for another try.
    if (!SASmsEntityWriteDone(dlg, d, SASmsReplyOf(mp2), &kind, &code)) {
        ShowCode(dlg, d, kind, code);
        return;
    }
    if (msg == kSmsReplyUpdate) {
        SASmsEntityRefreshRecord(SASmsEntityRecord(dlg), SMS_ENTITY_CONFIG, &d->record);
        SASmsEntityClose(dlg, d);
        return;
    }
    // Cleared before the record is inserted: the server holds the configuration now, even if the
    // insertion fails and the notebook stays open.
    d->createMode = false;
    if (!SASmsEntityInsertFrom(dlg, SMS_ENTITY_CONFIG, &d->record, true))
        return;
    SASmsEntityClose(dlg, d);
}

// Create and update share one handler, which tells them apart by the message number.
const SmsReplyRoute<CfgDlg> kRoutes[] = {
    {kSmsMsgSetUp, SmsRoute::Own, Load},
    {kSmsReplyEntity, SmsRoute::ReplyRc, ConfigIn},
    {kSmsReplyCreate, SmsRoute::ReplyRc, Saved},
    {kSmsReplyUpdate, SmsRoute::ReplyRc, Saved},
};

bool Init(HWND dlg, MPARAM mp2)
{
    SASmsZeroDays();
    auto *d = new (std::nothrow) CfgDlg;
    if (!SASmsEntityOpen(dlg, mp2, d, kTitle, kOk))
        return false;
    // Help takes Cancel's place and Cancel the one of the Apply it does not have.
    SASmsMoveButton(dlg, kHelp, kSmsCtlCancel);
    // The order counts: Help took Cancel's place before Cancel moves, and Cancel needs the Apply
    // button's place before that button is destroyed.
    SASmsMoveButton(dlg, kSmsCtlCancel, kApplyButton);
    WinDestroyWindow(Item(dlg, kApplyButton));
    WinShowWindow(Item(dlg, kBook), FALSE);
    return true;
}

} // namespace

MRESULT SASmsConfigNotebookProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    auto *d = msg == WM_INITDLG ? nullptr : SASmsEntityAs<CfgDlg>(dlg);
    switch (msg) {
    case WM_INITDLG: Init(dlg, mp2); return MRFROMLONG(FALSE);
    case kPageComplete:
        if (d) {
            const auto bit = static_cast<uint32_t>(LONGFROMMP(mp2));
            // From 0x7, an incomplete second page leaves 0x7 & ~0x2, which is 0x5, and OK goes off
            // until that page reports itself complete.
            d->complete = LONGFROMMP(mp1) ? d->complete | bit : d->complete & ~bit;
            SASetOkButton(dlg, kOk, kSmsCtlCancel, d->complete == kAllPages);
        }
        return MRFROMLONG(0);
    case WM_COMMAND:
        // Cancel and other commands, and all of them while the dialog takes none, go on to
        // SASmsEntityRest.
        if (SASmsTakesCommands(d)) {
            if (SHORT1FROMMP(mp1) == kOk) {
                Save(dlg, d);
                return MRFROMLONG(0);
            }
            if (SHORT1FROMMP(mp1) == kHelp) {
                SASmsHelp(HM_DISPLAY_HELP, MPFROMLONG(kHelpPanel), MPFROMSHORT(HM_RESOURCEID));
                return MRFROMLONG(0);
            }
        }
        break;
    default: break;
    }
    return SASmsEntityRest(dlg, d, msg, mp1, mp2, kRoutes);
}

} // namespace kqz::sa
