// The settings dialog of a remote storage class: a class whose objects are
// sent to a collection of another object server. The servers it may point
// at are those the managed server knows; their collections come from the
// library server.
#include "sasmsdlg1.h"

#include "kqz/alarm.h"
#include "kqz/win.h"

#include <cstring>
#include <new>

namespace kqz::sa {
namespace {

// Edits or creates a remote storage class. Init starts a read of an existing class and a listing
// of the known servers, and the code accepts the two replies in either order. Choosing a server
// makes FillCollections ask the library server directly, without a reply message. OK gathers the
// fields into the working record cls and sends it; Stored then brings the container up to date
// from cls and closes the dialog. A taken name or another refusal from the server leaves the
// dialog open.
constexpr ULONG kName = 2011, kServer = 2012, kCollection = 2013, kFirstName = 2014, kSecondName = 2015, kNumber = 2016;
constexpr ULONG kStrTitle = 316;
constexpr ULONG kMsgNoServers = 8537, kRcExists = 9983;
constexpr LONG kNameChars = sizeof(SMSSTGCLASS::szStgClassName) - 1,
               kServerChars = sizeof(SMSSTGCLASS::szServerName) - 1, kCollChars = sizeof(SMSSTGCLASS::szRemoteColl) - 1,
               kFurtherChars = sizeof(SMSSTGCLASS::szRemoteMgtClass) - 1, kNumberChars = 5;
constexpr const char *kSource = "SAWPSRSC";

struct RemoteDlg : SmsDialog {
    // The working record. ClassRead fills the whole of it and Ok writes only the edited fields and
    // the attributes, so the rest goes back to the server as it was read.
    SMSSTGCLASS cls{};
    bool isNew = false;
};

RemoteDlg *Data(HWND dlg)
{
    return SASmsDialogAs<RemoteDlg>(dlg, kSmsDlgOk);
}

// rc is null when a call could not even be started, so the code is passed separately; line tells
// the places of failure apart.
void ShowApiError(HWND dlg, const RCSTRUCT *rc, ULONG code, ULONG line)
{
    SAShowApiError(dlg, rc, kSource, line, code);
}

void FillCollections(HWND dlg);

void ShowClass(HWND dlg, RemoteDlg *d)
{
    SASetDlgItemText(dlg, kName, SATrimmedField(d->cls.szStgClassName, kNameChars));
    const std::string server = SATrimmedField(d->cls.szServerName, kServerChars);
    // A negative result means the server is not in the list, either because the listing has not
    // arrived yet or because the managed server does not know it. The name is then shown as plain
    // text.
    if (SAListSelectString(WinWindowFromID(dlg, kServer), server) < 0)
        SASetDlgItemText(dlg, kServer, server);
    // The collections of the class's server, then its own collection shown.
    FillCollections(dlg);
    // Set after the fill, which puts back whatever text the field held before.
    SASetDlgItemText(dlg, kCollection, SATrimmedField(d->cls.szRemoteColl, kCollChars));
    SASetDlgItemText(dlg, kFirstName, SATrimmedField(d->cls.szRemoteMgtClass, kFurtherChars));
    SASetDlgItemText(dlg, kSecondName, SATrimmedField(d->cls.szRemoteStgClass, kFurtherChars));
    // The low sixteen bits are read as signed: 65535 shows as -1, and 7 as 7.
    SASetDlgItemText(dlg, kNumber, std::to_string(static_cast<int16_t>(d->cls.ulValue)));
    SASetOkButton(dlg, kSmsDlgOk, kSmsDlgCancel, !SASmsItemText(dlg, kName, kNameChars).empty());
}

// The target server's collections, as the library server lists them.
void FillCollections(HWND dlg)
{
    std::string server = SASmsItemText(dlg, kServer, kServerChars);
    if (server.empty())
        return;
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    // No control structure is passed, so the call returns with rc already filled in, and the
    // dialog waits for it.
    const LONG r = Qx3ListObjServColl(g.session, server.data(), nullptr, &rc);
    if (SASyncFailed(r, rc)) {
        ShowApiError(dlg, &rc, rc.ulRC ? rc.ulRC : static_cast<ULONG>(r), __LINE__);
        SAFreeListing(rc);
        return;
    }
    const HWND list = WinWindowFromID(dlg, kCollection);
    // The text is saved across the rebuild, so a collection typed by hand stays in the field even
    // if the new list lacks it.
    const std::string shown = SASmsItemText(dlg, kCollection, kCollChars);
    WinSendMsg(list, LM_DELETEALL, MPVOID, MPVOID);
    const auto *colls = reinterpret_cast<const COLLINFOSTRUCT *>(rc.ulParam1);
    for (uintptr_t i = 0; colls && i < rc.ulParam2; ++i)
        SAListInsertItem(list, LIT_END, SATrimmedField(colls[i].szSMSCollName, sizeof colls[i].szSMSCollName - 1), 0);
    SASetDlgItemText(dlg, kCollection, shown);
    SAFreeListing(rc);
}

bool Init(HWND dlg, SaCnrRecord *rec)
{
    auto *d = SASmsNewDialog<RemoteDlg>(dlg, rec);
    if (!d)
        return false;
    d->isNew = (rec->type & kTypeTemplateBit) != 0;
    d->cls.ulEntityType = SMS_ENTITY_STGCLASS;
    d->cls.ulAttributes = kSmsClassRemote;
    SASmsDialogTitle(dlg, kStrTitle, rec->name);
    if (!d->isNew) {
        const std::string name = rec->name;
        const LONG r = SASmsStartCall(dlg, d, kSmsReplyRead, SMS_ENTITY_STGCLASS, [&](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) {
            return Qx3SMSQueryEntityInfo(gSms.session, SMS_ENTITY_STGCLASS, name.c_str(), 1, 0, a, rc);
        });
        if (r != 0) {
            ShowApiError(dlg, nullptr, static_cast<ULONG>(r), __LINE__);
            return true;
        }
    }
    const LONG r = SASmsStartCall(dlg, d, kSmsReplyTargets, SMS_ENTITY_OBJSERVER, [](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) {
        return Qx3SMSQueryEntityInfo(gSms.session, SMS_ENTITY_OBJSERVER, nullptr, SMSA_COUNT_ALL, 0, a, rc);
    });
    if (r != 0) {
        ShowApiError(dlg, nullptr, static_cast<ULONG>(r), __LINE__);
        return true;
    }
    SACascadeWindow(dlg);
    for (const auto &[id, chars] :
         {std::pair{kName, kNameChars}, std::pair{kCollection, kCollChars}, std::pair{kFirstName, kFurtherChars},
          std::pair{kSecondName, kFurtherChars}, std::pair{kNumber, kNumberChars}})
        WinSendDlgItemMsg(dlg, id, EM_SETTEXTLIMIT, MPFROMSHORT(chars), MPVOID);
    SASetOkButton(dlg, kSmsDlgOk, kSmsDlgCancel, false);
    return true;
}

void ClassRead(HWND dlg, RemoteDlg *d, RCSTRUCT *rc)
{
    // A reply with no error but no record either counts as not found and is reported as
    // SMSA_RC_NO_NAME.
    if (rc->ulRC != 0 || !rc->ulParam1 || rc->ulParam2 == 0) {
        ShowApiError(dlg, rc, rc->ulRC ? rc->ulRC : SMSA_RC_NO_NAME, __LINE__);
        SASmsFreeReply(rc);
        SASmsCloseDialog(dlg, d);
        return;
    }
    std::memcpy(&d->cls, reinterpret_cast<const void *>(rc->ulParam1), sizeof d->cls);
    SASmsFreeReply(rc);
    ShowClass(dlg, d);
}

void ServersListed(HWND dlg, RemoteDlg *d, RCSTRUCT *rc)
{
    // SMSA_RC_NO_NAME is not a failure here: it counts as an empty list and leads to the message
    // below.
    if (rc->ulRC != 0 && rc->ulRC != SMSA_RC_NO_NAME) {
        ShowApiError(dlg, rc, rc->ulRC, __LINE__);
        SASmsFreeReply(rc);
        SASmsCloseDialog(dlg, d);
        return;
    }
    const auto *servers = reinterpret_cast<const SMSSERVER *>(rc->ulParam1);
    const uintptr_t count = rc->ulRC == 0 && servers ? rc->ulParam2 : 0;
    if (count == 0) {
        SASmsFreeReply(rc);
        // A remote class needs a server to point to.
        SAMessageBox(dlg, kSmsBoxStyle, kMsgNoServers, kMsgNoServers, {});
        SASmsCloseDialog(dlg, d);
        return;
    }
    const HWND list = WinWindowFromID(dlg, kServer);
    // Text already here, as when ClassRead came first, is kept and selected now that the list has
    // entries. With no text, a new class starts on the first server, while an existing one is left
    // for ShowClass to fill in.
    const std::string shown = SASmsItemText(dlg, kServer, kServerChars);
    for (uintptr_t i = 0; i < count; ++i)
        SAListInsertItem(list, LIT_END, SATrimmedField(servers[i].szServerName, kServerChars), 0);
    SASmsFreeReply(rc);
    if (!shown.empty())
        SAListSelectString(list, shown);
    else if (d->isNew && d->cls.szStgClassName[0] == 0)
        WinSendMsg(list, LM_SELECTITEM, MPFROMSHORT(0), MPFROMSHORT(TRUE));
}

void Ok(HWND dlg, RemoteDlg *d)
{
    // Checked before any field is copied, so a refused number leaves cls unchanged and turns the
    // dialog to that control.
    const auto number = SmsReadSignedShort(SASmsItemText(dlg, kNumber, kNumberChars));
    if (!number) {
        WinAlarm(HWND_DESKTOP, WA_ERROR);
        SASmsTurnToPageControl(dlg, kNumber, 0);
        return;
    }
    SAPutField(d->cls.szStgClassName, SASmsItemText(dlg, kName, kNameChars));
    SAPutField(d->cls.szServerName, SASmsItemText(dlg, kServer, kServerChars));
    SAPutField(d->cls.szRemoteColl, SASmsItemText(dlg, kCollection, kCollChars));
    SAPutField(d->cls.szRemoteMgtClass, SASmsItemText(dlg, kFirstName, kFurtherChars));
    SAPutField(d->cls.szRemoteStgClass, SASmsItemText(dlg, kSecondName, kFurtherChars));
    // Widened through LONG to keep the sign: -1 sets every bit of ulValue, which ShowClass reads
    // back as -1.
    d->cls.ulValue = static_cast<ULONG>(static_cast<LONG>(*number));
    d->cls.ulAttributes = kSmsClassRemote;
    const SMSSTGCLASS cls = d->cls;
    // The update finds the class by the name in the container record, while cls carries the new
    // one: renaming RC1 to RC2 sends RC1 as the key and RC2 inside the record.
    const std::string before = d->rec ? d->rec->name : "";
    const LONG r =
        d->isNew ? SASmsStartCall(dlg, d, kSmsReplyCreate, 0,
                                  [&](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) {
                                      return Qx3SMSCreateEntity(gSms.session, SMS_ENTITY_STGCLASS, &cls, a, rc);
                                  })
                 : SASmsStartCall(dlg, d, kSmsReplyUpdate, 0, [&](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) {
                       return Qx3SMSUpdateEntity(gSms.session, SMS_ENTITY_STGCLASS, before.c_str(), &cls, 0, a, rc);
                   });
    if (r != 0)
        ShowApiError(dlg, nullptr, static_cast<ULONG>(r), __LINE__);
}

void Stored(HWND dlg, RemoteDlg *d, ULONG msg, RCSTRUCT *rc)
{
    const ULONG code = rc ? rc->ulRC : kSmsKindNoData;
    SASmsFreeReply(rc);
    if (code == kRcExists) {
        SASmsShowError(dlg, 0, kRcExists, 0);
        SASmsTurnToPageControl(dlg, kName, 0);
        return;
    }
    if (code != 0) {
        SASmsShowError(dlg, 0, code, 0);
        return;
    }
    // Taken from cls, which holds what was sent, and not from the field, which may have been
    // edited since.
    const std::string name = SATrimmedField(d->cls.szStgClassName, kNameChars);
    if (msg == kSmsReplyCreate) {
        SaCnrRecord t{};
        t.type = kSmsRecRemoteClass;
        t.extra = kSmsClassRemote;
        SAPutField(t.name, name);
        if (!SASmsInsertNewRecord(dlg, t, true))
            return;
    } else if (d->rec) {
        SAPutField(d->rec->name, name);
        SARedrawCnr(d->rec->owningCnr);
    }
    SASmsCloseDialog(dlg, d);
}

} // namespace

MRESULT SARemoteStgClassDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    RemoteDlg *d = Data(dlg);
    // The shared handling comes first and is given Init to run; when it returns true the message
    // is finished and r is the answer.
    if (MRESULT r = 0; SASmsDialogMessage(dlg, d, msg, mp1, mp2, Init, &r))
        return r;
    switch (msg) {
    case kSmsReplyRead:
    case kSmsReplyTargets:
    case kSmsReplyCreate:
    case kSmsReplyUpdate: {
        if (!SASmsTakeReply(dlg, d, msg, mp1, mp2))
            return MRFROMLONG(0);
        auto *rc = static_cast<RCSTRUCT *>(PVOIDFROMMP(mp2));
        if (msg == kSmsReplyRead || msg == kSmsReplyTargets) {
            // ClassRead and ServersListed both dereference rc, so a missing reply has to end here;
            // Stored tests for null itself.
            if (!rc) {
                SASmsShowError(dlg, 0, kSmsKindNoData, 0);
                SASmsCloseDialog(dlg, d);
            } else if (msg == kSmsReplyRead) {
                ClassRead(dlg, d, rc);
            } else {
                ServersListed(dlg, d, rc);
            }
        } else {
            Stored(dlg, d, msg, rc);
        }
        return MRFROMLONG(0);
    }
    case WM_CONTROL:
        // Controls can notify while there is no dialog state; the button and the collections are
        // then left alone.
        if (!d)
            return MRFROMLONG(0);
        if (SHORT1FROMMP(mp1) == kName && SHORT2FROMMP(mp1) == EN_CHANGE)
            SASetOkButton(dlg, kSmsDlgOk, kSmsDlgCancel, !SASmsItemText(dlg, kName, kNameChars).empty());
        else if (SHORT1FROMMP(mp1) == kServer &&
                 (SHORT2FROMMP(mp1) == CBN_EFCHANGE || SHORT2FROMMP(mp1) == CBN_LBSELECT))
            FillCollections(dlg);
        return MRFROMLONG(0);
    case WM_COMMAND:
        // While a reply is owed busy is nonzero, so OK can neither run before the class has been
        // read nor send the same store twice.
        if (SHORT1FROMMP(mp1) == kSmsDlgOk && d && d->busy == 0)
            Ok(dlg, d);
        return MRFROMLONG(0);
    default: return WinDefDlgProc(dlg, msg, mp1, mp2);
    }
}

} // namespace kqz::sa
