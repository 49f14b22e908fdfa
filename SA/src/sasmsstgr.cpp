// The staging area's settings dialog: where stored objects wait for the
// destager, how large the area is and how full it is, and the fill levels
// at which destaging starts and stops. The stop level is always kept below
// the start level by the limits of the two spin buttons.
#include "sasmsdlg1.h"

#include "kqz/win.h"

#include <cstring>
#include <new>

namespace kqz::sa {
namespace {

constexpr ULONG kPath = 2121, kSize = 2122, kUsedMb = 2123, kUsedPct = 2124, kStart = 2125, kStop = 2126;
constexpr ULONG kMsgNoReply = 8503, kRcNoPath = SMSA_RC_NO_STAGER_PATH, kRcTooLarge = 9996;
constexpr LONG kSizeChars = 5, kStartChars = 3, kStopChars = 2;
constexpr int32_t kStartLow = 1, kStartHigh = 100, kStopLow = 0, kStopHigh = 99;

struct StagerDlg : SmsDialog {
    SMSSTAGER stager{};
    bool read = false;
    uint32_t flags = 0;
};

StagerDlg *Data(HWND dlg)
{
    return SASmsDialogAs<StagerDlg>(dlg, kSmsDlgOk);
}

size_t PathChars()
{
    return gSms.platform == kSmsPlatformSwapped ? kStagerPathCharsSwapped : kStagerPathCharsOwn;
}

void SetLimits(HWND dlg, ULONG spin, SpinRange r)
{
    WinSendDlgItemMsg(dlg, spin, SPBM_SETLIMITS, MPFROMLONG(r.high), MPFROMLONG(r.low));
}

// A spin button's typed value, taken as its value when it is within its limits
// (so that a change of its limits keeps it).
bool SpinValue(HWND dlg, ULONG spin, LONG *value)
{
    return WinSendDlgItemMsg(dlg, spin, SPBM_QUERYVALUE, MPFROMP(value), MPFROM2SHORT(0, SPBQ_UPDATEIFVALID)) != 0;
}

void SetFlag(HWND dlg, StagerDlg *d, uint32_t flag, bool on)
{
    d->flags = on ? d->flags | flag : d->flags & ~flag;
    SASetOkButton(dlg, kSmsDlgOk, kSmsDlgCancel, d->flags == kStagerComplete);
}

bool Init(HWND dlg, SaCnrRecord *)
{
    // Opened from the main window: its record comes tied to it, not as the parameter.
    auto *d = SASmsNewDialog<StagerDlg>(dlg, nullptr, false);
    if (!d)
        return false;
    SACascadeWindow(dlg);
    if (gSms.platform == kSmsPlatformSwapped)
        WinSendDlgItemMsg(dlg, kPath, EM_SETTEXTLIMIT, MPFROMSHORT(kStagerPathCharsSwapped), MPVOID);
    WinSendDlgItemMsg(dlg, kSize, EM_SETTEXTLIMIT, MPFROMSHORT(kSizeChars), MPVOID);
    SetLimits(dlg, kStart, {kStartLow, kStartHigh});
    WinSendDlgItemMsg(dlg, kStart, SPBM_SETTEXTLIMIT, MPFROMSHORT(kStartChars), MPVOID);
    SetLimits(dlg, kStop, {kStopLow, kStopHigh});
    WinSendDlgItemMsg(dlg, kStop, SPBM_SETTEXTLIMIT, MPFROMSHORT(kStopChars), MPVOID);
    SASetOkButton(dlg, kSmsDlgOk, kSmsDlgCancel, false);
    SASmsDialogBusy(dlg, d, +1);
    WinPostMsg(dlg, kSmsMsgSetUp, MPVOID, MPVOID);
    return true;
}

void Query(HWND dlg, StagerDlg *d)
{
    const LONG r = SASmsStartCall(dlg, d, kSmsReplyRead, SMS_ENTITY_STAGER, [](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) {
        return Qx3SMSQueryEntityInfo(gSms.session, SMS_ENTITY_STAGER, nullptr, 1, 0, a, rc);
    });
    SASmsDialogBusy(dlg, d, -1);
    if (r == 0)
        return;
    SASmsShowError(dlg, 0, r == static_cast<LONG>(kSmsKindNoMemory) ? kSmsKindNoMemory : kSmsKindSms,
                   static_cast<ULONG>(r));
    SASmsCloseDialog(dlg, d);
}

void Show(HWND dlg, StagerDlg *d)
{
    const SMSSTAGER &s = d->stager;
    SASetDlgItemText(dlg, kPath, SATrimmedField(s.szPath, PathChars()));
    SASetDlgItemText(dlg, kUsedMb, std::to_string(SmsMegabytesUsed(s.dSpaceUsed)));
    if (const auto pct = SmsPercentUsed(s.dSpaceUsed, s.dSize))
        SASetDlgItemText(dlg, kUsedPct, std::to_string(*pct));
    SASetDlgItemText(dlg, kSize, std::to_string(s.dSize > 0 ? static_cast<uint32_t>(s.dSize) : 0u));
    WinSendDlgItemMsg(dlg, kStart, SPBM_SETCURRENTVALUE, MPFROMLONG(s.usStartPct), MPVOID);
    SetLimits(dlg, kStop, SmsStopRangeFor(s.usStartPct));
    WinSendDlgItemMsg(dlg, kStop, SPBM_SETCURRENTVALUE, MPFROMLONG(s.usStopPct), MPVOID);
    SetLimits(dlg, kStart, SmsStartRangeFor(s.usStopPct));
}

void Changed(HWND dlg, StagerDlg *d, ULONG id, ULONG code);

void Read(HWND dlg, StagerDlg *d, RCSTRUCT *rc)
{
    ULONG kind = 0, code = 0;
    if (!rc || (rc->ulRC == 0 && (!rc->ulParam1 || rc->ulParam2 == 0)))
        kind = kSmsKindNoData;
    else if (rc->ulRC != 0)
        kind = kSmsKindSms, code = rc->ulRC;
    if (!kind) {
        std::memcpy(&d->stager, reinterpret_cast<const void *>(rc->ulParam1), sizeof d->stager);
        d->read = true;
    }
    SASmsFreeReply(rc);
    if (kind) {
        SASmsShowError(dlg, 0, kind, code);
        SASmsCloseDialog(dlg, d);
        return;
    }
    Show(dlg, d);
    // What the dialog wrote itself is checked as if typed.
    Changed(dlg, d, kPath, EN_CHANGE);
    Changed(dlg, d, kSize, EN_CHANGE);
    Changed(dlg, d, kStart, SPBN_CHANGE);
    Changed(dlg, d, kStop, SPBN_CHANGE);
}

// The stager's codes that name a field: the message, and the field the person goes back to.
bool ShowFieldError(HWND dlg, const RCSTRUCT *rc, ULONG code)
{
    if (code == kRcNoPath) {
        SASmsShowError(dlg, 0, kRcNoPath, rc ? rc->ulExtRC : 0);
        SASmsTurnToPageControl(dlg, kPath, 0);
        return true;
    }
    if (code == kRcTooLarge) {
        SASmsShowError(dlg, 0, kRcTooLarge, 0);
        SASmsTurnToPageControl(dlg, kSize, 0);
        return true;
    }
    return false;
}

void Ok(HWND dlg, StagerDlg *d)
{
    if (!d->read) {
        SASmsShowError(dlg, 0, kSmsKindWindow, 0);
        return;
    }
    LONG start = 0, stop = 0;
    uint16_t size = 0;
    if (!SpinValue(dlg, kStart, &start) || !SpinValue(dlg, kStop, &stop) ||
        !ReadShortText(SASmsItemText(dlg, kSize, kSizeChars), false, &size)) {
        SASmsShowError(dlg, 0, kSmsKindWindow, 0);
        return;
    }
    SMSSTAGER &s = d->stager;
    SAPutField(s.szPath, SASmsItemText(dlg, kPath, static_cast<LONG>(PathChars())));
    s.usStartPct = static_cast<USHORT>(start);
    s.usStopPct = static_cast<USHORT>(stop);
    s.dSize = size;
    s.usStagingId = 1; // marks the record as changed
    const SMSSTAGER sent = s;
    auto *rc = new (std::nothrow) RCSTRUCT{};
    if (!rc) {
        SASmsShowError(dlg, 0, kSmsKindNoMemory, 0);
        return;
    }
    rc->ulStruct = RCSTRUCT_STRUCT;
    ASYNCCTLSTRUCT async = SAAsyncToWindow(dlg, kSmsReplyUpdate);
    const LONG r = Qx3SMSUpdateEntity(gSms.session, SMS_ENTITY_STAGER, nullptr, &sent, 0, &async, rc);
    if (!SAAsyncRefused(r)) {
        SASmsDialogBusy(dlg, d, +1);
        return;
    }
    // Refused before it started: the record says why.
    if (!ShowFieldError(dlg, rc, static_cast<ULONG>(r)))
        SASmsShowError(dlg, 0, kSmsKindSms, static_cast<ULONG>(r));
    delete rc;
}

void Updated(HWND dlg, StagerDlg *d, RCSTRUCT *rc)
{
    if (!rc) {
        SASmsShowError(dlg, 0, kMsgNoReply, 0);
        return;
    }
    const ULONG code = rc->ulRC;
    if (code == 0) {
        SASmsFreeReply(rc);
        SASmsCloseDialog(dlg, d);
        return;
    }
    if (!ShowFieldError(dlg, rc, code))
        SASmsShowError(dlg, 0, kSmsKindSms, code);
    SASmsFreeReply(rc);
}

// A spin button's value moved: typed, or spun by its arrows.
bool SpinChanged(ULONG code)
{
    return code == SPBN_CHANGE || code == SPBN_UPARROW || code == SPBN_DOWNARROW || code == SPBN_ENDSPIN;
}

void Changed(HWND dlg, StagerDlg *d, ULONG id, ULONG code)
{
    if (id == kPath && code == EN_CHANGE) {
        SetFlag(dlg, d, kStagerPathOk,
                SmsStagerPathOk(SASmsItemText(dlg, kPath, static_cast<LONG>(PathChars())), gSms.platform));
    } else if (id == kSize && code == EN_CHANGE) {
        SetFlag(dlg, d, kStagerSizeOk, SmsStagerSizeOk(SASmsItemText(dlg, kSize, kSizeChars)));
    } else if (id == kStart && SpinChanged(code)) {
        LONG v = 0;
        const bool ok = SpinValue(dlg, kStart, &v);
        if (ok)
            SetLimits(dlg, kStop, SmsStopRangeFor(v));
        SetFlag(dlg, d, kStagerStartOk, ok);
    } else if (id == kStop && SpinChanged(code)) {
        LONG v = 0;
        const bool ok = SpinValue(dlg, kStop, &v);
        if (ok)
            SetLimits(dlg, kStart, SmsStartRangeFor(v));
        SetFlag(dlg, d, kStagerStopOk, ok);
    }
}

} // namespace

MRESULT SAStagerDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    StagerDlg *d = Data(dlg);
    if (MRESULT r = 0; SASmsDialogMessage(dlg, d, msg, mp1, mp2, Init, &r))
        return r;
    switch (msg) {
    case kSmsMsgSetUp: return SASmsSetUpAs<StagerDlg, Query>(dlg, d);
    case kSmsReplyRead:
    case kSmsReplyUpdate:
        return SASmsOnReply(dlg, d, msg, mp1, mp2, [&](RCSTRUCT *rc) {
            if (msg == kSmsReplyRead)
                Read(dlg, d, rc);
            else
                Updated(dlg, d, rc);
        });
    case WM_CONTROL:
        if (d)
            Changed(dlg, d, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1));
        return MRFROMLONG(0);
    case WM_COMMAND:
        if (SHORT1FROMMP(mp1) == kSmsDlgOk && d && d->busy == 0 && d->flags == kStagerComplete)
            Ok(dlg, d);
        return MRFROMLONG(0);
    default: return WinDefDlgProc(dlg, msg, mp1, mp2);
    }
}

} // namespace kqz::sa
