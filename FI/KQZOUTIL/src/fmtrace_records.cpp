// What the interface trace writes: the descriptions of the records, the
// argument block of each function number and the result records of each
// call's end. A record is added here by describing it and naming it in the
// tables below; the writer in fmtrace.cpp needs no change.
//
// Fields are listed in record order. A field that must never reach the file
// (a password, a password check value, a table private to the session) is
// described with fTraced 0 so that the description stays complete.
#include "kqzfmadmin.h"
#include "kqzfmcore.h"
#include "kqzfmdefs.h"
#include "kqzfmhist.h"
#include "kqzfmlogon.h"
#include "kqzfmsess.h"
#include "kqzfmitem.h"
#include "kqzfmlookup.h"
#include "kqzfmobj.h"
#include "kqzfmsearch.h"
#include "kqzfmsettings.h"
#include "kqzfmtoc.h"
#include "kqzfmtrace.h"
#include "kqzfmtrans.h"
#include "kqzfmwip.h"
#include "kqzfmwf.h"
#include "kqzfmusers.h"

#include <array>
#include <cstddef>
#include <iterator>

namespace {

// Holds the constant tables that tell the trace writer which bytes of a caller's record to print,
// under what name and in what form. Small helpers and macros turn a struct member into a field
// entry, field arrays are wrapped into records with their size, and records point at one another
// where a member is a pointer. FmTraceArgRecord finds the argument block of a function number,
// FmTraceResults lists what a finished call hands back, and two more functions say which calls get
// those parts at all. Nothing here changes at run time.
constexpr FMTRACEFIELD Field(const char *name, USHORT kind, size_t offset)
{
    return FMTRACEFIELD{name, kind, 1, static_cast<ULONG>(offset), 0, nullptr, nullptr};
}

// The array size goes into ulSize, where the writer uses it as the limit of its search for a NUL.
// An array filled to its last byte is therefore printed whole and not read beyond its end.
constexpr FMTRACEFIELD Chars(const char *name, size_t offset, size_t size)
{
    return FMTRACEFIELD{name,    FM_TRACE_CHARS, 1, static_cast<ULONG>(offset), static_cast<ULONG>(size),
                        nullptr, nullptr};
}

// Only the address of the record is kept, so the description must live as long as the program;
// namespace-scope constants do. The described member holds a pointer, which the writer prints and
// then follows for one record, however many the pointer leads to.
constexpr FMTRACEFIELD Nested(const char *name, size_t offset, const FMTRACERECORD &record)
{
    return FMTRACEFIELD{name, FM_TRACE_RECORD, 1, static_cast<ULONG>(offset), 0, &record, nullptr};
}

// The writer tests fTraced before it looks at the kind, so the kind given here has no effect. That
// is why arrays, numbers and pointers can all be hidden with the same sort of entry.
constexpr FMTRACEFIELD Hidden(const char *name, size_t offset)
{
    return FMTRACEFIELD{name, FM_TRACE_ADDRESS, 0, static_cast<ULONG>(offset), 0, nullptr, nullptr};
}

// The table length is deduced and stored in ulSize, so the writer can tell a value that has a name
// from one beyond the table. With five names, 4 is the last value that is looked up and 5 prints
// as (NULL).
template <size_t N>
constexpr FMTRACEFIELD Named(const char *name, size_t offset, const char *const (&names)[N])
{
    return FMTRACEFIELD{name, FM_TRACE_NAME, 1, static_cast<ULONG>(offset), static_cast<ULONG>(N), nullptr, names};
}

// The member name is used twice, as printed text and in offsetof, so a line cannot name one member
// and show another. The kind is given by hand and decides how many bytes are read, so it has to
// fit the declared type of the member.
#define FM_FIELD(rec, name, kind)  Field(#name, kind, offsetof(rec, name))
// For character arrays held in the record itself. A member that is a pointer to text needs
// FM_TRACE_TEXT instead, since sizeof would give the size of the pointer.
#define FM_CHARS(rec, name)        Chars(#name, offsetof(rec, name), sizeof(rec::name))
// The member has to be a pointer, because the writer reads an address at this offset. For a struct
// held by value, FM_OBJ_IN and FM_ANNOTATION_IN further down list the inner fields instead.
#define FM_NESTED(rec, name, sub)  Nested(#name, offsetof(rec, name), sub)
// Takes no kind because none is applied; the entry only keeps the member and its offset on the
// list.
#define FM_HIDDEN(rec, name)       Hidden(#name, offsetof(rec, name))
// The last argument must be a real array and not a pointer to one, because its length is taken
// from its type.
#define FM_NAMED(rec, name, names) Named(#name, offsetof(rec, name), names)

// Fills in the two numbers the writer depends on: the record size, which is copied in one piece
// before a field is read, and the field count, which comes from the array type and so follows when
// a field is added. The header-only mark is 0 here; session is 1 for a record that the option /P
// reduces to its header line.
template <size_t N>
constexpr FMTRACERECORD Record(const char *name, size_t size, const FMTRACEFIELD (&fields)[N], USHORT session = 0)
{
    return FMTRACERECORD{name, static_cast<ULONG>(size), 0, session, fields, static_cast<ULONG>(N)};
}

// Reached through the pRC member of the argument blocks, and again as the first block of an end
// record. ulParam1 and ulParam2 use the address kind, which reads a full pointer width, because
// results come back through them as pointers. What they lead to is written only through a matching
// rule in FmTraceResults.
constexpr FMTRACEFIELD rcFields[] = {
    FM_FIELD(RCSTRUCT, ulStruct, FM_TRACE_ADDRESS),   FM_FIELD(RCSTRUCT, ulRC, FM_TRACE_ULONG),
    FM_FIELD(RCSTRUCT, usReserved, FM_TRACE_USHORT),  FM_FIELD(RCSTRUCT, usParam, FM_TRACE_USHORT),
    FM_FIELD(RCSTRUCT, ulParam1, FM_TRACE_ADDRESS),   FM_FIELD(RCSTRUCT, ulParam2, FM_TRACE_ADDRESS),
    FM_FIELD(RCSTRUCT, ulExtRC, FM_TRACE_ULONG),      FM_FIELD(RCSTRUCT, ulExtReason, FM_TRACE_ADDRESS),
    FM_FIELD(RCSTRUCT, pApplData, FM_TRACE_ADDRESS),  FM_FIELD(RCSTRUCT, ulApplData, FM_TRACE_ADDRESS),
    FM_FIELD(RCSTRUCT, ulReserved, FM_TRACE_ADDRESS), FM_FIELD(RCSTRUCT, hErrLog, FM_TRACE_ULONG),
};

// Six plain values and no pointer that is followed. The two message parameters use the address
// kind, since the four-byte kind would cut off part of a pointer-sized value.
constexpr FMTRACEFIELD asyncFields[] = {
    FM_FIELD(ASYNCCTLSTRUCT, ulStruct, FM_TRACE_ULONG),     FM_FIELD(ASYNCCTLSTRUCT, fOptions, FM_TRACE_ULONG),
    FM_FIELD(ASYNCCTLSTRUCT, hSync, FM_TRACE_ULONG),        FM_FIELD(ASYNCCTLSTRUCT, ulMsgId, FM_TRACE_ULONG),
    FM_FIELD(ASYNCCTLSTRUCT, ulMsgparm1, FM_TRACE_ADDRESS), FM_FIELD(ASYNCCTLSTRUCT, ulMsgparm2, FM_TRACE_ADDRESS),
};

// pSession is printed but not followed, so the walk ends with the fields of this block. The two
// hidden members stay on the list without leaving a line.
constexpr FMTRACEFIELD sessionDataFields[] = {
    FM_FIELD(QX3SESSIONDATA, pSession, FM_TRACE_ADDRESS),
    FM_FIELD(QX3SESSIONDATA, bInTransaction, FM_TRACE_BOOL),
    FM_FIELD(QX3SESSIONDATA, hmtxTransactionSem, FM_TRACE_ULONG),
    FM_FIELD(QX3SESSIONDATA, bTransactionError, FM_TRACE_BOOL),
    FM_HIDDEN(QX3SESSIONDATA, ulUnused),
    FM_HIDDEN(QX3SESSIONDATA, hOwnerSession),
};

// The catalogue caches, the check-out list and the library session are
// written as addresses until their records are described here.
constexpr FMTRACEFIELD sessionFields[] = {
    FM_FIELD(QX3SESSION, fSessionType, FM_TRACE_ULONG),
    FM_FIELD(QX3SESSION, ulTimeout, FM_TRACE_ULONG),
    FM_FIELD(QX3SESSION, ulCheckOut, FM_TRACE_ULONG),
    FM_FIELD(QX3SESSION, pSession, FM_TRACE_ADDRESS),
    FM_CHARS(QX3SESSION, pszUserIDSession),
    FM_FIELD(QX3SESSION, usViewIDCC, FM_TRACE_USHORT),
    FM_FIELD(QX3SESSION, usNumIndexClass, FM_TRACE_USHORT),
    FM_FIELD(QX3SESSION, pClassInfo, FM_TRACE_ADDRESS),
    FM_FIELD(QX3SESSION, usMaxNbrAttrsPerView, FM_TRACE_USHORT),
    FM_FIELD(QX3SESSION, ulNumAttrs, FM_TRACE_ULONG),
    FM_FIELD(QX3SESSION, pAttrDataList, FM_TRACE_ADDRESS),
    FM_FIELD(QX3SESSION, bOKVReserve, FM_TRACE_BOOL),
    FM_FIELD(QX3SESSION, sFunctionCount, FM_TRACE_SHORT),
    FM_HIDDEN(QX3SESSION, pUserExitTable),
    FM_FIELD(QX3SESSION, hmtxUserExitSem, FM_TRACE_ULONG),
    FM_FIELD(QX3SESSION, pfnTimeoutFtn, FM_TRACE_ADDRESS),
    FM_FIELD(QX3SESSION, lThisFtn, FM_TRACE_LONG),
    // A table of one value per function number: its first is written.
    FM_FIELD(QX3SESSION, ulTimeoutValues, FM_TRACE_ULONG),
    FM_FIELD(QX3SESSION, hmtxTimeoutSem, FM_TRACE_ULONG),
    FM_FIELD(QX3SESSION, pItemCheckOutList, FM_TRACE_ADDRESS),
    FM_FIELD(QX3SESSION, hmtxCheckoutSem, FM_TRACE_ULONG),
    FM_CHARS(QX3SESSION, pszListMgrUserID),
    FM_FIELD(QX3SESSION, usNumContentClass, FM_TRACE_USHORT),
    FM_FIELD(QX3SESSION, pContentClassInfo, FM_TRACE_ADDRESS),
    FM_FIELD(QX3SESSION, ulKelvoHandle, FM_TRACE_ULONG),
    FM_FIELD(QX3SESSION, bKelvoInitialized, FM_TRACE_BOOL),
    FM_FIELD(QX3SESSION, usNumWorkBaskets, FM_TRACE_USHORT),
    FM_FIELD(QX3SESSION, pWBCacheInfo, FM_TRACE_ADDRESS),
    FM_FIELD(QX3SESSION, usNumWorkFlows, FM_TRACE_USHORT),
    FM_FIELD(QX3SESSION, pWFCacheInfo, FM_TRACE_ADDRESS),
    FM_FIELD(QX3SESSION, pWFWBItems, FM_TRACE_TEXT),
    FM_FIELD(QX3SESSION, pACLCacheInfo, FM_TRACE_ADDRESS),
    FM_FIELD(QX3SESSION, usNumACLs, FM_TRACE_USHORT),
    FM_FIELD(QX3SESSION, pRes1, FM_TRACE_ADDRESS),
    FM_FIELD(QX3SESSION, ulEventLogControl, FM_TRACE_ULONG),
    FM_CHARS(QX3SESSION, pszDefaultLanguageCode),
    FM_CHARS(QX3SESSION, szDBName),
    FM_CHARS(QX3SESSION, szApplName),
    FM_FIELD(QX3SESSION, hmtxPRCList, FM_TRACE_ULONG),
    FM_FIELD(QX3SESSION, lhPRCList, FM_TRACE_ADDRESS),
    FM_FIELD(QX3SESSION, hmtxDupSessionCounter, FM_TRACE_ULONG),
    FM_FIELD(QX3SESSION, lDupSessionCounter, FM_TRACE_LONG),
    FM_HIDDEN(QX3SESSION, szSearchFolderID),
    FM_HIDDEN(QX3SESSION, szOpenFolderID),
    FM_HIDDEN(QX3SESSION, pControlParams),
    FM_FIELD(QX3SESSION, LCMaxRetries, FM_TRACE_LONG),
    FM_FIELD(QX3SESSION, ulCheckoutPeriodPermanent, FM_TRACE_ULONG),
    FM_FIELD(QX3SESSION, ulCheckoutPeriodOther, FM_TRACE_ULONG),
};

} // namespace

// TraceResults writes this record with an empty path, so in an end record its header line reads
// RCSTRUCT. Inside an argument block the same description is headed pRC, after the member that
// points to it.
const FMTRACERECORD FmTraceRcStruct = Record("RCSTRUCT", sizeof(RCSTRUCT), rcFields);
// When pAsyncCtl is null, the writer prints 0 for the field and a (NULL) header line, and goes on
// with the next field of the outer block.
const FMTRACERECORD FmTraceAsyncCtlStruct = Record("ASYNCCTLSTRUCT", sizeof(ASYNCCTLSTRUCT), asyncFields);
// Carries no session mark, so the option /P leaves these fields in the trace.
const FMTRACERECORD FmTraceQx3SessionData = Record("QX3SESSIONDATA", sizeof(QX3SESSIONDATA), sessionDataFields);
// The last argument marks the session record, the only one here with that mark. With /P the writer
// stops after the header line, which saves the long list above in each argument block that has a
// session pointer.
const FMTRACERECORD FmTraceQx3Session = Record("QX3SESSION", sizeof(QX3SESSION), sessionFields, 1);

namespace {

// The check value is what LogoffPatron compares a password with: it never
// reaches the file.
const FMTRACEFIELD simSessionFields[] = {
    FM_CHARS(SIMSESSION, pszPlatformType),
    FM_NESTED(SIMSESSION, pPlatsession, FmTraceQx3Session),
    FM_NESTED(SIMSESSION, pvPlatformData, FmTraceQx3SessionData),
    FM_FIELD(SIMSESSION, ulCheckData, FM_TRACE_ULONG),
    FM_FIELD(SIMSESSION, fHalfOpen, FM_TRACE_ULONG),
    FM_CHARS(SIMSESSION, szUserID),
    FM_HIDDEN(SIMSESSION, achPasswordCheck),
};

} // namespace

// Leads on to two further records: where an argument block points to a SIMSESSION, that record is
// at depth 1 and its QX3SESSION at depth 2, inside the limit of 8. The option /P shortens only the
// inner QX3SESSION; the fields of this record stay.
const FMTRACERECORD FmTraceSimSession = Record("SIMSESSION", sizeof(SIMSESSION), simSessionFields);

namespace {

// For the two password members neither text nor address is printed, while the user, database and
// proxy names are written out. Keep to this when a member is added: the text kind puts whatever
// the pointer leads to into the file.
const FMTRACEFIELD logonFields[] = {
    FM_FIELD(LOGONDATA, cbStruct, FM_TRACE_SHORT),
    FM_FIELD(LOGONDATA, pszDBName, FM_TRACE_TEXT),
    FM_FIELD(LOGONDATA, pszApplicationName, FM_TRACE_TEXT),
    FM_FIELD(LOGONDATA, pszUserID, FM_TRACE_TEXT),
    FM_HIDDEN(LOGONDATA, pszPassword),
    FM_HIDDEN(LOGONDATA, pszNewPassword),
    FM_FIELD(LOGONDATA, pszProxyID, FM_TRACE_TEXT),
    FM_FIELD(LOGONDATA, pszProxyScope, FM_TRACE_TEXT),
    FM_FIELD(LOGONDATA, fSession, FM_TRACE_ULONG),
    FM_FIELD(LOGONDATA, ulKelvoHandle, FM_TRACE_ULONG),
    FM_NESTED(LOGONDATA, pAsyncCtl, FmTraceAsyncCtlStruct),
    FM_NESTED(LOGONDATA, pRC, FmTraceRcStruct),
};

// The last entry is built by hand because its printed name is not a member name. It starts at
// ucVer and covers four bytes, so this member and the three bytes after it are shown together as
// one dotted number.
constexpr FMTRACEFIELD logonInfoFields[] = {
    FM_FIELD(USERLOGONINFOSTRUCT, ulStruct, FM_TRACE_ULONG),
    FM_FIELD(USERLOGONINFOSTRUCT, ulUserType, FM_TRACE_ULONG),
    FM_FIELD(USERLOGONINFOSTRUCT, ulUserCCSID, FM_TRACE_ULONG),
    FM_FIELD(USERLOGONINFOSTRUCT, pszUserDescription, FM_TRACE_TEXT),
    FM_CHARS(USERLOGONINFOSTRUCT, szUserLanguage),
    FM_CHARS(USERLOGONINFOSTRUCT, szSessionType),
    FM_CHARS(USERLOGONINFOSTRUCT, tsPasswordExpire),
    FM_CHARS(USERLOGONINFOSTRUCT, szPrivString),
    Field("Ver.Rel.Mod.CSD", FM_TRACE_VERSION, offsetof(USERLOGONINFOSTRUCT, ucVer)),
};

// hSession is followed here, unlike the handles of the attribute calls, so the start record shows
// the session as it is when the logoff begins. The end record does not go back to the argument
// block, and no result rule exists for this call, so the session is not read again afterwards.
const FMTRACEFIELD logoffFields[] = {
    FM_FIELD(LOGOFFDATA, cbStruct, FM_TRACE_SHORT),
    FM_NESTED(LOGOFFDATA, hSession, FmTraceSimSession),
    FM_NESTED(LOGOFFDATA, pAsyncCtl, FmTraceAsyncCtlStruct),
    FM_NESTED(LOGOFFDATA, pRC, FmTraceRcStruct),
};

} // namespace

// The copy of the record includes the password pointers. They drop out when the fields are
// written, because their entries have fTraced 0, so a changed entry is enough to let them through.
const FMTRACERECORD FmTraceLogonData = Record("LOGONDATA", sizeof(LOGONDATA), logonFields);
const FMTRACERECORD FmTraceLogoffData = Record("LOGOFFDATA", sizeof(LOGOFFDATA), logoffFields);
// Found through ulParam2 of a logon, beside the SIMSESSION in ulParam1. Each has its own rule, so
// one can be written without the other.
const FMTRACERECORD FmTraceUserLogonInfo = Record("USERLOGONINFOSTRUCT", sizeof(USERLOGONINFOSTRUCT), logonInfoFields);

namespace {

// The session settings' blocks. The bytes a user-exit entry keeps for its
// caller are the caller's own and are not written.
constexpr FMTRACEFIELD userExitFields[] = {
    FM_FIELD(USEREXITENTRY, pfnExit, FM_TRACE_ADDRESS),
    FM_HIDDEN(USEREXITENTRY, abUser),
};

} // namespace

// Covers one entry of the exit table. The function address is shown as a number and nothing behind
// it is read.
const FMTRACERECORD FmTraceUserExitEntry = Record("USEREXITENTRY", sizeof(USEREXITENTRY), userExitFields);

namespace {

// sUserExitCount is printed just before the table, but it does not steer the writer: a nested
// description stands for a single record, so the first entry is all that appears, whatever the
// count says.
const FMTRACEFIELD setUserExitsFields[] = {
    FM_FIELD(SETUSEREXITSDATA, cbStruct, FM_TRACE_USHORT),
    FM_NESTED(SETUSEREXITSDATA, pSession, FmTraceQx3Session),
    FM_FIELD(SETUSEREXITSDATA, sUserExitCount, FM_TRACE_SHORT),
    FM_NESTED(SETUSEREXITSDATA, pUserExitTable, FmTraceUserExitEntry),
    FM_NESTED(SETUSEREXITSDATA, pAsyncCtl, FmTraceAsyncCtlStruct),
    FM_NESTED(SETUSEREXITSDATA, pRC, FmTraceRcStruct),
};
// Beyond the size, the session and the control records there is nothing to show. The call has no
// rule in FmTraceResults either, so its end record stops after the fields of the RCSTRUCT.
const FMTRACEFIELD listUserExitsFields[] = {
    FM_FIELD(LISTUSEREXITSDATA, cbStruct, FM_TRACE_USHORT),
    FM_NESTED(LISTUSEREXITSDATA, pSession, FmTraceQx3Session),
    FM_NESTED(LISTUSEREXITSDATA, pAsyncCtl, FmTraceAsyncCtlStruct),
    FM_NESTED(LISTUSEREXITSDATA, pRC, FmTraceRcStruct),
};
// The function pointer pTimeAdjustFtn is written as a number, since the address kind does not read
// what lies behind it.
const FMTRACEFIELD setTimeoutFields[] = {
    FM_FIELD(SETUSERTIMEOUTADJUSTMENTDATA, cbStruct, FM_TRACE_USHORT),
    FM_NESTED(SETUSERTIMEOUTADJUSTMENTDATA, pSession, FmTraceQx3Session),
    FM_FIELD(SETUSERTIMEOUTADJUSTMENTDATA, pTimeAdjustFtn, FM_TRACE_ADDRESS),
    FM_NESTED(SETUSERTIMEOUTADJUSTMENTDATA, pAsyncCtl, FmTraceAsyncCtlStruct),
    FM_NESTED(SETUSERTIMEOUTADJUSTMENTDATA, pRC, FmTraceRcStruct),
};
// There is no pAsyncCtl entry in this list, so the lines of the session are followed directly by
// those of pRC.
const FMTRACEFIELD setReserveFields[] = {
    FM_FIELD(SETRESERVEDATA, cbStruct, FM_TRACE_USHORT),
    FM_NESTED(SETRESERVEDATA, pSession, FmTraceQx3Session),
    FM_NESTED(SETRESERVEDATA, pRC, FmTraceRcStruct),
};
// The end of this call is special: FmTraceHasEndRecords answers 0 for function 147, so only the
// line with the return code is written when it finishes.
const FMTRACEFIELD libSessionInfoFields[] = {
    FM_FIELD(GETLIBSESSIONINFODATA, cbStruct, FM_TRACE_USHORT),
    FM_NESTED(GETLIBSESSIONINFODATA, pSession, FmTraceQx3Session),
    FM_NESTED(GETLIBSESSIONINFODATA, pAsyncCtl, FmTraceAsyncCtlStruct),
    FM_NESTED(GETLIBSESSIONINFODATA, pRC, FmTraceRcStruct),
};
// The caller's ticket is a secret of its process: the trace shows nothing of it.
const FMTRACEFIELD configTicketFields[] = {
    FM_FIELD(GETCONFIGTICKETDATA, cbStruct, FM_TRACE_USHORT),
    FM_NESTED(GETCONFIGTICKETDATA, pSession, FmTraceQx3Session),
    FM_HIDDEN(GETCONFIGTICKETDATA, pTicket),
    FM_NESTED(GETCONFIGTICKETDATA, pRC, FmTraceRcStruct),
};
// pszWorkStationID shows the three outcomes of a text field: a null pointer leaves the value
// empty, an empty string prints as (NULL), and an unreadable pointer prints INVALID POINTER with
// its address.
const FMTRACEFIELD contentClassHandlerFields[] = {
    FM_FIELD(GETCONTENTCLASSHANDLERDATA, cbStruct, FM_TRACE_USHORT),
    FM_NESTED(GETCONTENTCLASSHANDLERDATA, pSession, FmTraceQx3Session),
    FM_FIELD(GETCONTENTCLASSHANDLERDATA, pszWorkStationID, FM_TRACE_TEXT),
    FM_NESTED(GETCONTENTCLASSHANDLERDATA, pAsyncCtl, FmTraceAsyncCtlStruct),
    FM_NESTED(GETCONTENTCLASSHANDLERDATA, pRC, FmTraceRcStruct),
};
// Used through pServrInfo of the list call, which is described in the start record only. The lines
// therefore show what the caller's buffer held at that moment, not the outcome of the call.
constexpr FMTRACEFIELD serverInfoFields[] = {
    FM_FIELD(SERVERINFOSTRUCT, ulStruct, FM_TRACE_ULONG),
    FM_CHARS(SERVERINFOSTRUCT, szServerName),
    FM_CHARS(SERVERINFOSTRUCT, szServerType),
};

} // namespace

const FMTRACERECORD FmTraceServerInfo = Record("SERVERINFOSTRUCT", sizeof(SERVERINFOSTRUCT), serverInfoFields);

namespace {
// This block has no session entry: after the size it goes straight to the caller's buffer. One
// SERVERINFOSTRUCT is copied from it, and ulServrInfoSize follows as a plain number that does not
// change how much is read.
const FMTRACEFIELD listServersFields[] = {
    FM_FIELD(LISTSERVERSDATA, cbStruct, FM_TRACE_USHORT),
    FM_NESTED(LISTSERVERSDATA, pServrInfo, FmTraceServerInfo),
    FM_FIELD(LISTSERVERSDATA, ulServrInfoSize, FM_TRACE_ULONG),
    FM_FIELD(LISTSERVERSDATA, fSrchfilter, FM_TRACE_ULONG),
    FM_NESTED(LISTSERVERSDATA, pRC, FmTraceRcStruct),
};
// pSession is an address here, so this block does not pull in the whole session record.
constexpr FMTRACEFIELD libInfoFields[] = {
    FM_FIELD(LIBSESSIONINFOSTRUCT, ulStruct, FM_TRACE_ULONG),
    FM_FIELD(LIBSESSIONINFOSTRUCT, pSession, FM_TRACE_ADDRESS),
    FM_CHARS(LIBSESSIONINFOSTRUCT, szDBName),
    FM_CHARS(LIBSESSIONINFOSTRUCT, szApplicationName),
    FM_CHARS(LIBSESSIONINFOSTRUCT, szUserIDSession),
};
// Apart from two numbers this is a row of character arrays, each limited by its own size. An empty
// one prints as (NULL), so each field leaves a line whatever the record holds.
constexpr FMTRACEFIELD contentClassFields[] = {
    FM_FIELD(CONTENTCLASSHANDLER, ulStruct, FM_TRACE_ULONG),
    FM_FIELD(CONTENTCLASSHANDLER, ulContentClassID, FM_TRACE_ULONG),
    FM_CHARS(CONTENTCLASSHANDLER, szContentClassName),
    FM_CHARS(CONTENTCLASSHANDLER, szContentClsDescription),
    FM_CHARS(CONTENTCLASSHANDLER, szLoadDll),
    FM_CHARS(CONTENTCLASSHANDLER, szImportParmString),
    FM_CHARS(CONTENTCLASSHANDLER, szExportParmString),
    FM_CHARS(CONTENTCLASSHANDLER, szDisplayDll),
    FM_CHARS(CONTENTCLASSHANDLER, szPathAndPgm),
    FM_CHARS(CONTENTCLASSHANDLER, szWorkDir),
    FM_CHARS(CONTENTCLASSHANDLER, szParmString),
    FM_CHARS(CONTENTCLASSHANDLER, szExtension),
};

} // namespace

// The string becomes the header line and the sizeof the number of bytes copied. All of these bytes
// must be readable: a shorter block that ends at an unmapped page gives INVALID POINTER and no
// fields. The cbStruct the caller filled in is printed but not consulted.
const FMTRACERECORD FmTraceSetUserExitsData = Record("SETUSEREXITSDATA", sizeof(SETUSEREXITSDATA), setUserExitsFields);
const FMTRACERECORD FmTraceListUserExitsData =
    Record("LISTUSEREXITSDATA", sizeof(LISTUSEREXITSDATA), listUserExitsFields);
const FMTRACERECORD FmTraceSetUserTimeoutAdjustmentData =
    Record("SETUSERTIMEOUTADJUSTMENTDATA", sizeof(SETUSERTIMEOUTADJUSTMENTDATA), setTimeoutFields);
// Entered under FM_FN_SETRESERVE. The call has no result rule, so its end record holds the
// RCSTRUCT and nothing after it.
const FMTRACERECORD FmTraceSetReserveData = Record("SETRESERVEDATA", sizeof(SETRESERVEDATA), setReserveFields);
const FMTRACERECORD FmTraceGetLibSessionInfoData =
    Record("GETLIBSESSIONINFODATA", sizeof(GETLIBSESSIONINFODATA), libSessionInfoFields);
const FMTRACERECORD FmTraceGetContentClassHandlerData =
    Record("GETCONTENTCLASSHANDLERDATA", sizeof(GETCONTENTCLASSHANDLERDATA), contentClassHandlerFields);
const FMTRACERECORD FmTraceListServersData = Record("LISTSERVERSDATA", sizeof(LISTSERVERSDATA), listServersFields);
const FMTRACERECORD FmTraceGetConfigTicketData =
    Record("GETCONFIGTICKETDATA", sizeof(GETCONFIGTICKETDATA), configTicketFields);
const FMTRACERECORD FmTraceLibSessionInfo = Record("LIBSESSIONINFOSTRUCT", sizeof(LIBSESSIONINFOSTRUCT), libInfoFields);
const FMTRACERECORD FmTraceContentClassHandler =
    Record("CONTENTCLASSHANDLER", sizeof(CONTENTCLASSHANDLER), contentClassFields);

namespace {

// The catalogue lookups' blocks: the session is the session record, the
// control records those of every call.
#define FM_LOOKUP_HEAD(rec) FM_FIELD(rec, cbStruct, FM_TRACE_USHORT), FM_NESTED(rec, pSession, FmTraceQx3Session)
// The tail is kept apart from the head so that a block's own members can stand between them in
// record order. Each macro expands to two entries with one comma between them, so the line that
// uses it supplies the commas around it.
#define FM_LOOKUP_TAIL(rec) FM_NESTED(rec, pAsyncCtl, FmTraceAsyncCtlStruct), FM_NESTED(rec, pRC, FmTraceRcStruct)

// Head, own member and tail give five entries: cbStruct, pSession, fClassOptions, pAsyncCtl and
// pRC. Record counts them from the array type, after the macros have been expanded.
const FMTRACEFIELD listClassesFields[] = {FM_LOOKUP_HEAD(LISTCLASSESDATA),
                                          FM_FIELD(LISTCLASSESDATA, fClassOptions, FM_TRACE_ULONG),
                                          FM_LOOKUP_TAIL(LISTCLASSESDATA)};
// usClassId is read as two bytes and printed without a sign, so 65535 stays 65535.
const FMTRACEFIELD listClassViewsFields[] = {FM_LOOKUP_HEAD(LISTCLASSVIEWSDATA),
                                             FM_FIELD(LISTCLASSVIEWSDATA, usClassId, FM_TRACE_USHORT),
                                             FM_LOOKUP_TAIL(LISTCLASSVIEWSDATA)};
// Head and tail alone, which makes four entries. The classes and attributes that the list calls
// find have no result rules, so the trace shows only the raw parameters of the RCSTRUCT.
const FMTRACEFIELD listAttrsFields[] = {FM_LOOKUP_HEAD(LISTATTRSDATA), FM_LOOKUP_TAIL(LISTATTRSDATA)};
// Both numbers are printed as stored. No name table is attached to usClassType, unlike
// ulMemListRequest in the search block, so a reader of the trace has to know the values.
const FMTRACEFIELD getClassInfoFields[] = {
    FM_LOOKUP_HEAD(GETCLASSINFODATA), FM_FIELD(GETCLASSINFODATA, usClassType, FM_TRACE_USHORT),
    FM_FIELD(GETCLASSINFODATA, usID, FM_TRACE_USHORT), FM_LOOKUP_TAIL(GETCLASSINFODATA)};
const FMTRACEFIELD getAttrInfoFields[] = {FM_LOOKUP_HEAD(GETATTRINFODATA),
                                          FM_FIELD(GETATTRINFODATA, usAttributeId, FM_TRACE_USHORT),
                                          FM_LOOKUP_TAIL(GETATTRINFODATA)};
// The same two members as in the class information block. This call is function 148, one of the
// two whose start lines are written but whose end is the return-code line alone.
const FMTRACEFIELD queryClassPrivFields[] = {
    FM_LOOKUP_HEAD(QUERYCLASSPRIVDATA), FM_FIELD(QUERYCLASSPRIVDATA, usClassType, FM_TRACE_USHORT),
    FM_FIELD(QUERYCLASSPRIVDATA, usID, FM_TRACE_USHORT), FM_LOOKUP_TAIL(QUERYCLASSPRIVDATA)};
const FMTRACEFIELD getIndexClassViewFields[] = {FM_LOOKUP_HEAD(GETINDEXCLASSVIEWDATA),
                                                FM_FIELD(GETINDEXCLASSVIEWDATA, usClassId, FM_TRACE_USHORT),
                                                FM_LOOKUP_TAIL(GETINDEXCLASSVIEWDATA)};
// Both ids are two-byte fields and are printed as separate lines in record order, usClassId before
// usClassViewId.
const FMTRACEFIELD setIndexClassViewFields[] = {
    FM_LOOKUP_HEAD(SETINDEXCLASSVIEWDATA), FM_FIELD(SETINDEXCLASSVIEWDATA, usClassId, FM_TRACE_USHORT),
    FM_FIELD(SETINDEXCLASSVIEWDATA, usClassViewId, FM_TRACE_USHORT), FM_LOOKUP_TAIL(SETINDEXCLASSVIEWDATA)};
// This list and the two after it share one shape and differ only in the id between head and tail:
// usClassId, usViewId or usAttributeId.
const FMTRACEFIELD listClassNamesFields[] = {FM_LOOKUP_HEAD(LISTCLASSNAMESDATA),
                                             FM_FIELD(LISTCLASSNAMESDATA, usClassId, FM_TRACE_USHORT),
                                             FM_LOOKUP_TAIL(LISTCLASSNAMESDATA)};
const FMTRACEFIELD listViewNamesFields[] = {FM_LOOKUP_HEAD(LISTVIEWNAMESDATA),
                                            FM_FIELD(LISTVIEWNAMESDATA, usViewId, FM_TRACE_USHORT),
                                            FM_LOOKUP_TAIL(LISTVIEWNAMESDATA)};
const FMTRACEFIELD listAttrNamesFields[] = {FM_LOOKUP_HEAD(LISTATTRNAMESDATA),
                                            FM_FIELD(LISTATTRNAMESDATA, usAttributeId, FM_TRACE_USHORT),
                                            FM_LOOKUP_TAIL(LISTATTRNAMESDATA)};
// The start shows only the common members. The session type itself comes back as a text through
// ulParam1 and is written by the rule for function 82.
const FMTRACEFIELD getSessionTypeFields[] = {FM_LOOKUP_HEAD(GETSESSIONTYPEDATA), FM_LOOKUP_TAIL(GETSESSIONTYPEDATA)};

// The writer has no count for a nested pointer, so it copies sizeof(CLASSATTRSTRUCT) bytes and
// stops. usNbrAttrIds, printed with the class information that points here, is the number to
// compare with.
constexpr FMTRACEFIELD classAttrFields[] = {
    FM_FIELD(CLASSATTRSTRUCT, ulStruct, FM_TRACE_ULONG),
    FM_FIELD(CLASSATTRSTRUCT, fAttrRequiredField, FM_TRACE_BOOL),
    FM_FIELD(CLASSATTRSTRUCT, fAttrAccess, FM_TRACE_ULONG),
    FM_FIELD(CLASSATTRSTRUCT, usAttrId, FM_TRACE_USHORT),
};

// The writer does not get as far as these fields: FmTraceAttrInfoStruct sets its header-only mark,
// and Record returns before it looks at the list. The list still has to fit the struct, because
// clearing that one mark is all it takes to bring the lines out.
constexpr FMTRACEFIELD attrInfoFields[] = {
    FM_FIELD(ATTRINFOSTRUCT, ulStruct, FM_TRACE_ULONG),
    FM_FIELD(ATTRINFOSTRUCT, fUseBidirectional, FM_TRACE_BOOL),
    FM_FIELD(ATTRINFOSTRUCT, fSymmetricSwapping, FM_TRACE_BOOL),
    FM_FIELD(ATTRINFOSTRUCT, fShaping, FM_TRACE_BOOL),
    FM_FIELD(ATTRINFOSTRUCT, lMin, FM_TRACE_LONG),
    FM_FIELD(ATTRINFOSTRUCT, lMax, FM_TRACE_LONG),
    FM_FIELD(ATTRINFOSTRUCT, fTypeFlags, FM_TRACE_ULONG),
    FM_FIELD(ATTRINFOSTRUCT, usAttrType, FM_TRACE_USHORT),
    FM_FIELD(ATTRINFOSTRUCT, usHorizontalOrientation, FM_TRACE_USHORT),
    FM_FIELD(ATTRINFOSTRUCT, usVerticalOrientation, FM_TRACE_USHORT),
    FM_FIELD(ATTRINFOSTRUCT, usMode, FM_TRACE_USHORT),
    FM_FIELD(ATTRINFOSTRUCT, usNumericSelectionDefault, FM_TRACE_USHORT),
    FM_CHARS(ATTRINFOSTRUCT, szAttributeName),
    FM_CHARS(ATTRINFOSTRUCT, achLanguageCode),
};

} // namespace

// The array, the name and the sizeof are three separate arguments, and the compiler does not
// notice if they belong to different records. The offsets of one struct would then be read in the
// bytes of another, so check all three when a line is copied.
const FMTRACERECORD FmTraceListClassesData = Record("LISTCLASSESDATA", sizeof(LISTCLASSESDATA), listClassesFields);
const FMTRACERECORD FmTraceListClassViewsData =
    Record("LISTCLASSVIEWSDATA", sizeof(LISTCLASSVIEWSDATA), listClassViewsFields);
const FMTRACERECORD FmTraceListAttrsData = Record("LISTATTRSDATA", sizeof(LISTATTRSDATA), listAttrsFields);
const FMTRACERECORD FmTraceGetClassInfoData = Record("GETCLASSINFODATA", sizeof(GETCLASSINFODATA), getClassInfoFields);
// Joined at the end by the rule for FM_FN_GETATTRINFO, which needs usParam to be 1 and writes the
// attribute information as a header line without fields.
const FMTRACERECORD FmTraceGetAttrInfoData = Record("GETATTRINFODATA", sizeof(GETATTRINFODATA), getAttrInfoFields);
const FMTRACERECORD FmTraceQueryClassPrivData =
    Record("QUERYCLASSPRIVDATA", sizeof(QUERYCLASSPRIVDATA), queryClassPrivFields);
// The view itself is not part of the trace: no rule in FmTraceResults names this call, so its end
// shows the RCSTRUCT only.
const FMTRACERECORD FmTraceGetIndexClassViewData =
    Record("GETINDEXCLASSVIEWDATA", sizeof(GETINDEXCLASSVIEWDATA), getIndexClassViewFields);
const FMTRACERECORD FmTraceSetIndexClassViewData =
    Record("SETINDEXCLASSVIEWDATA", sizeof(SETINDEXCLASSVIEWDATA), setIndexClassViewFields);
const FMTRACERECORD FmTraceListClassNamesData =
    Record("LISTCLASSNAMESDATA", sizeof(LISTCLASSNAMESDATA), listClassNamesFields);
const FMTRACERECORD FmTraceListViewNamesData =
    Record("LISTVIEWNAMESDATA", sizeof(LISTVIEWNAMESDATA), listViewNamesFields);
const FMTRACERECORD FmTraceListAttrNamesData =
    Record("LISTATTRNAMESDATA", sizeof(LISTATTRNAMESDATA), listAttrNamesFields);
const FMTRACERECORD FmTraceGetSessionTypeData =
    Record("GETSESSIONTYPEDATA", sizeof(GETSESSIONTYPEDATA), getSessionTypeFields);
// Used by nesting only; no function number has it as its argument block.
const FMTRACERECORD FmTraceClassAttrStruct = Record("CLASSATTRSTRUCT", sizeof(CLASSATTRSTRUCT), classAttrFields);
// Written as its header line only.
const FMTRACERECORD FmTraceAttrInfoStruct = {
    "ATTRINFOSTRUCT", sizeof(ATTRINFOSTRUCT), 1, 0, attrInfoFields, static_cast<ULONG>(std::size(attrInfoFields))};

namespace {

// The attributes of a definition are written as their first element.
const FMTRACEFIELD classInfoFields[] = {
    FM_FIELD(CLASSINFOSTRUCT, ulStruct, FM_TRACE_ULONG),
    FM_NESTED(CLASSINFOSTRUCT, pClassAttrStruct, FmTraceClassAttrStruct),
    FM_FIELD(CLASSINFOSTRUCT, usNbrAttrIds, FM_TRACE_USHORT),
    FM_FIELD(CLASSINFOSTRUCT, usMaxVersions, FM_TRACE_USHORT),
    FM_FIELD(CLASSINFOSTRUCT, usIndexClass, FM_TRACE_USHORT),
    FM_FIELD(CLASSINFOSTRUCT, usViewID, FM_TRACE_USHORT),
    FM_CHARS(CLASSINFOSTRUCT, szACLName),
    FM_CHARS(CLASSINFOSTRUCT, achLanguageCode),
    FM_CHARS(CLASSINFOSTRUCT, szClassName),
    FM_CHARS(CLASSINFOSTRUCT, szDescription),
    FM_CHARS(CLASSINFOSTRUCT, szCollectionName),
    FM_CHARS(CLASSINFOSTRUCT, szStoreSite),
};

} // namespace

// Kept for the blocks of the class definitions, which point at one.
extern const FMTRACERECORD FmTraceClassInfoStruct;
// The extern declaration just above is needed because a namespace-scope const object is otherwise
// local to its file.
const FMTRACERECORD FmTraceClassInfoStruct = Record("CLASSINFOSTRUCT", sizeof(CLASSINFOSTRUCT), classInfoFields);

// ---- document parts: their records and the argument blocks of their calls ----

namespace {

// FM_OBJ_IN below repeats these five members for an OBJ that is held by value, so a member added
// here has to be added there as well.
const FMTRACEFIELD objFields[] = {
    FM_FIELD(OBJ, ulStruct, FM_TRACE_ULONG),
    FM_FIELD(OBJ, ulPart, FM_TRACE_ULONG),
    FM_FIELD(OBJ, sVersion, FM_TRACE_SHORT),
    FM_CHARS(OBJ, szItemID),
    FM_CHARS(OBJ, chRepType),
};
// A pointer to an OBJ gives a header line and then its fields, while an OBJ held by value gives
// the fields alone. The names contain an arrow in both cases, so the missing header line is what
// tells them apart.
const FMTRACERECORD FmTraceObj = Record("OBJ", sizeof(OBJ), objFields);

// An OBJ held inside another record is written as the OBJ's fields under
// the member's name, without a header line of its own.
#define FM_OBJ_IN(rec, member)                                                                               \
    Field(#member "->ulStruct", FM_TRACE_ULONG, offsetof(rec, member) + offsetof(OBJ, ulStruct)),            \
        Field(#member "->ulPart", FM_TRACE_ULONG, offsetof(rec, member) + offsetof(OBJ, ulPart)),            \
        Field(#member "->sVersion", FM_TRACE_SHORT, offsetof(rec, member) + offsetof(OBJ, sVersion)),        \
        Chars(#member "->szItemID", offsetof(rec, member) + offsetof(OBJ, szItemID), sizeof(OBJ::szItemID)), \
        Chars(#member "->chRepType", offsetof(rec, member) + offsetof(OBJ, chRepType), sizeof(OBJ::chRepType))

// FM_OBJ_IN puts five entries into the middle of the list, named Obj->ulStruct and so on, each
// with the offset of Obj plus the offset inside OBJ. The file, buffer and memory pointers are
// printed as numbers and not followed, and the work file name is hidden, so this block shows
// neither data nor file name.
const FMTRACEFIELD objAccFields[] = {
    FM_FIELD(OBJACC, ulCheckValue, FM_TRACE_ULONG),
    FM_FIELD(OBJACC, pFile, FM_TRACE_ADDRESS),
    FM_HIDDEN(OBJACC, szWorkFileName),
    FM_FIELD(OBJACC, pBuff, FM_TRACE_ADDRESS),
    FM_OBJ_IN(OBJACC, Obj),
    Field("ucCmdAcc", FM_TRACE_USHORT, offsetof(OBJACC, ucCmdAcc)),
    FM_FIELD(OBJACC, hElement, FM_TRACE_ADDRESS),
    FM_FIELD(OBJACC, ulMemSize, FM_TRACE_ULONG),
    FM_FIELD(OBJACC, pMemLoc, FM_TRACE_ADDRESS),
    FM_FIELD(OBJACC, bCheckedOut, FM_TRACE_BOOL),
    FM_FIELD(OBJACC, bUserHasFile, FM_TRACE_BOOL),
    FM_FIELD(OBJACC, accessBlob, FM_TRACE_SHORT),
    FM_FIELD(OBJACC, hmtxItemSem, FM_TRACE_ULONG),
};
// ulCheckValue is printed like any other number; the writer does not judge the record by it. A
// pointer to memory that is no longer mapped gives INVALID POINTER instead of the fields.
const FMTRACERECORD FmTraceObjAcc = Record("OBJACC", sizeof(OBJACC), objAccFields);

// lSMSRetention keeps its sign. The seven members after it are arrays in the record, so no further
// pointer is read for them.
const FMTRACEFIELD smsFields[] = {
    FM_FIELD(SMS, ulStruct, FM_TRACE_ULONG),
    FM_FIELD(SMS, lSMSRetention, FM_TRACE_LONG),
    FM_CHARS(SMS, szCollectionName),
    FM_CHARS(SMS, szObjectName),
    FM_CHARS(SMS, szMgtCls),
    FM_CHARS(SMS, szStgCls),
    FM_CHARS(SMS, szDataCls),
    FM_CHARS(SMS, szStoreSite),
    FM_CHARS(SMS, szStoreHint),
};
// Five argument blocks below nest this record through their pSMS member, so a field added here
// appears in all of them.
const FMTRACERECORD FmTraceSms = Record("SMS", sizeof(SMS), smsFields);

// The members tsCreate to tsEnterSC are character arrays. They are printed as stored, without any
// conversion, up to a NUL or the end of the array.
const FMTRACEFIELD objInfoFields[] = {
    FM_FIELD(OBJINFOSTRUCT, ulStruct, FM_TRACE_ULONG),
    FM_FIELD(OBJINFOSTRUCT, ulObjSize, FM_TRACE_ULONG),
    FM_FIELD(OBJINFOSTRUCT, lSMSRetention, FM_TRACE_LONG),
    FM_FIELD(OBJINFOSTRUCT, lEstimateRetrieveTime, FM_TRACE_LONG),
    FM_FIELD(OBJINFOSTRUCT, ulAvail, FM_TRACE_ULONG),
    FM_FIELD(OBJINFOSTRUCT, ulObjConCls, FM_TRACE_ULONG),
    FM_FIELD(OBJINFOSTRUCT, usPageNum, FM_TRACE_USHORT),
    FM_CHARS(OBJINFOSTRUCT, tsCreate),
    FM_CHARS(OBJINFOSTRUCT, tsExpiration),
    FM_CHARS(OBJINFOSTRUCT, tsLastRef),
    FM_CHARS(OBJINFOSTRUCT, tsModify),
    FM_CHARS(OBJINFOSTRUCT, tsEnterSG),
    FM_CHARS(OBJINFOSTRUCT, tsEnterSC),
    FM_CHARS(OBJINFOSTRUCT, szCollectionName),
    FM_CHARS(OBJINFOSTRUCT, szObjectName),
    FM_CHARS(OBJINFOSTRUCT, szMgtCls),
    FM_CHARS(OBJINFOSTRUCT, szStgCls),
    FM_CHARS(OBJINFOSTRUCT, szDataCls),
    FM_CHARS(OBJINFOSTRUCT, szStoreSite),
};
// Not nested in any argument block: it is reached only through the rule for FM_FN_QUERYOBJECT,
// when ulParam1 is set, and so it appears in end records only.
const FMTRACERECORD FmTraceObjInfoStruct = Record("OBJINFOSTRUCT", sizeof(OBJINFOSTRUCT), objInfoFields);

// pAffiliatedData is printed as an address whatever ulAffiliatedType holds, so the data behind it
// stays out of the trace. pszFullFileName is followed, so the path the caller gives is readable.
const FMTRACEFIELD catalogObjectDataFields[] = {
    FM_FIELD(CATALOGOBJECTDATA, cbStruct, FM_TRACE_USHORT),
    FM_NESTED(CATALOGOBJECTDATA, pSession, FmTraceQx3Session),
    FM_NESTED(CATALOGOBJECTDATA, pObj, FmTraceObj),
    FM_FIELD(CATALOGOBJECTDATA, ulConCls, FM_TRACE_ULONG),
    FM_NESTED(CATALOGOBJECTDATA, pSMS, FmTraceSms),
    FM_FIELD(CATALOGOBJECTDATA, pszFullFileName, FM_TRACE_TEXT),
    FM_FIELD(CATALOGOBJECTDATA, ulPriority, FM_TRACE_ULONG),
    FM_FIELD(CATALOGOBJECTDATA, fCreateControl, FM_TRACE_ULONG),
    FM_FIELD(CATALOGOBJECTDATA, ulVersion, FM_TRACE_ULONG),
    FM_FIELD(CATALOGOBJECTDATA, lSeqAfterPart, FM_TRACE_LONG),
    FM_FIELD(CATALOGOBJECTDATA, ulAffiliatedType, FM_TRACE_ULONG),
    FM_FIELD(CATALOGOBJECTDATA, pAffiliatedData, FM_TRACE_ADDRESS),
    FM_NESTED(CATALOGOBJECTDATA, pRC, FmTraceRcStruct),
};
// Two rules belong to the end of this call: pObj from ulParam1 and pObjAcc from ulParam2, each
// written only when its parameter is not 0.
const FMTRACERECORD FmTraceCatalogObjectData =
    Record("CATALOGOBJECTDATA", sizeof(CATALOGOBJECTDATA), catalogObjectDataFields);

// The list of the catalogue call without pszFullFileName. The two lists are kept separately, so a
// change to a shared member has to be made in both.
const FMTRACEFIELD createObjectDataFields[] = {
    FM_FIELD(CREATEOBJECTDATA, cbStruct, FM_TRACE_USHORT),
    FM_NESTED(CREATEOBJECTDATA, pSession, FmTraceQx3Session),
    FM_NESTED(CREATEOBJECTDATA, pObj, FmTraceObj),
    FM_FIELD(CREATEOBJECTDATA, ulConCls, FM_TRACE_ULONG),
    FM_NESTED(CREATEOBJECTDATA, pSMS, FmTraceSms),
    FM_FIELD(CREATEOBJECTDATA, ulPriority, FM_TRACE_ULONG),
    FM_FIELD(CREATEOBJECTDATA, fCreateControl, FM_TRACE_ULONG),
    FM_FIELD(CREATEOBJECTDATA, ulVersion, FM_TRACE_ULONG),
    FM_FIELD(CREATEOBJECTDATA, lSeqAfterPart, FM_TRACE_LONG),
    FM_FIELD(CREATEOBJECTDATA, ulAffiliatedType, FM_TRACE_ULONG),
    FM_FIELD(CREATEOBJECTDATA, pAffiliatedData, FM_TRACE_ADDRESS),
    FM_NESTED(CREATEOBJECTDATA, pRC, FmTraceRcStruct),
};
// Its end record has the same two rules as the catalogue call, so the OBJ may appear twice in the
// trace: as passed in under pObj at the start, and as handed back under pObj at the end.
const FMTRACERECORD FmTraceCreateObjectData =
    Record("CREATEOBJECTDATA", sizeof(CREATEOBJECTDATA), createObjectDataFields);

// hObj is described as a pointer to an OBJ in spite of its prefix and is followed as one. pBuffer
// is not followed: its address and ulSize are written, the bytes are not.
const FMTRACEFIELD storeNewObjectDataFields[] = {
    FM_FIELD(STORENEWOBJECTDATA, cbStruct, FM_TRACE_USHORT),
    FM_NESTED(STORENEWOBJECTDATA, pSession, FmTraceQx3Session),
    FM_NESTED(STORENEWOBJECTDATA, hObj, FmTraceObj),
    FM_FIELD(STORENEWOBJECTDATA, ulConCls, FM_TRACE_ULONG),
    FM_NESTED(STORENEWOBJECTDATA, pSMS, FmTraceSms),
    FM_FIELD(STORENEWOBJECTDATA, pBuffer, FM_TRACE_ADDRESS),
    FM_FIELD(STORENEWOBJECTDATA, ulSize, FM_TRACE_ULONG),
    FM_FIELD(STORENEWOBJECTDATA, lSeqAfterPart, FM_TRACE_LONG),
    FM_FIELD(STORENEWOBJECTDATA, ulAffiliatedType, FM_TRACE_ULONG),
    FM_FIELD(STORENEWOBJECTDATA, pAffiliatedData, FM_TRACE_ADDRESS),
    FM_NESTED(STORENEWOBJECTDATA, pRC, FmTraceRcStruct),
};
const FMTRACERECORD FmTraceStoreNewObjectData =
    Record("STORENEWOBJECTDATA", sizeof(STORENEWOBJECTDATA), storeNewObjectDataFields);

// fConflict is read as a BOOL32, so any value other than 0 prints as TRUE. ulAccessLevel and
// fOpenControl are bare numbers without names.
const FMTRACEFIELD openObjectDataFields[] = {
    FM_FIELD(OPENOBJECTDATA, cbStruct, FM_TRACE_USHORT),
    FM_NESTED(OPENOBJECTDATA, pSession, FmTraceQx3Session),
    FM_NESTED(OPENOBJECTDATA, pObj, FmTraceObj),
    FM_FIELD(OPENOBJECTDATA, ulAccessLevel, FM_TRACE_ULONG),
    FM_FIELD(OPENOBJECTDATA, ulPriority, FM_TRACE_ULONG),
    FM_FIELD(OPENOBJECTDATA, fConflict, FM_TRACE_BOOL),
    FM_FIELD(OPENOBJECTDATA, fOpenControl, FM_TRACE_ULONG),
    FM_NESTED(OPENOBJECTDATA, pRC, FmTraceRcStruct),
};
// The rule for this call prints its result under the name pObj but with the OBJACC description. So
// pObj->Obj->ulPart in the end record of an open is the same kind of member as
// pObjAcc->Obj->ulPart in the start record of a read.
const FMTRACERECORD FmTraceOpenObjectData = Record("OPENOBJECTDATA", sizeof(OPENOBJECTDATA), openObjectDataFields);

// The part is given by a text and not by an OBJ, so there are no pObj lines. The remaining members
// are those of the ordinary open, in the same order.
const FMTRACEFIELD openObjectByUniqueNameDataFields[] = {
    FM_FIELD(OPENOBJECTBYUNIQUENAMEDATA, cbStruct, FM_TRACE_USHORT),
    FM_NESTED(OPENOBJECTBYUNIQUENAMEDATA, pSession, FmTraceQx3Session),
    FM_FIELD(OPENOBJECTBYUNIQUENAMEDATA, pszUniqueName, FM_TRACE_TEXT),
    FM_FIELD(OPENOBJECTBYUNIQUENAMEDATA, ulAccessLevel, FM_TRACE_ULONG),
    FM_FIELD(OPENOBJECTBYUNIQUENAMEDATA, ulPriority, FM_TRACE_ULONG),
    FM_FIELD(OPENOBJECTBYUNIQUENAMEDATA, fConflict, FM_TRACE_BOOL),
    FM_FIELD(OPENOBJECTBYUNIQUENAMEDATA, fOpenControl, FM_TRACE_ULONG),
    FM_NESTED(OPENOBJECTBYUNIQUENAMEDATA, pRC, FmTraceRcStruct),
};
// Unlike FM_FN_OPENOBJECT, this call has no rule in FmTraceResults, so its end record stops at the
// fields of the RCSTRUCT.
const FMTRACERECORD FmTraceOpenObjectByUniqueNameData =
    Record("OPENOBJECTBYUNIQUENAMEDATA", sizeof(OPENOBJECTBYUNIQUENAMEDATA), openObjectByUniqueNameDataFields);

// pObjAcc is followed, which puts the OBJACC at depth 1 with names like pObjAcc->Obj->ulPart. The
// second arrow adds no depth, since the OBJ lies inside the OBJACC and needs no copy of its own.
const FMTRACEFIELD reopenObjectDataFields[] = {
    FM_FIELD(REOPENOBJECTDATA, cbStruct, FM_TRACE_USHORT),    FM_NESTED(REOPENOBJECTDATA, pSession, FmTraceQx3Session),
    FM_NESTED(REOPENOBJECTDATA, pObjAcc, FmTraceObjAcc),      FM_FIELD(REOPENOBJECTDATA, ulAccessLevel, FM_TRACE_ULONG),
    FM_FIELD(REOPENOBJECTDATA, fConflict, FM_TRACE_BOOL),     FM_FIELD(REOPENOBJECTDATA, fCommit, FM_TRACE_BOOL),
    FM_FIELD(REOPENOBJECTDATA, fOpenControl, FM_TRACE_ULONG), FM_NESTED(REOPENOBJECTDATA, pRC, FmTraceRcStruct),
};
const FMTRACERECORD FmTraceReopenObjectData =
    Record("REOPENOBJECTDATA", sizeof(REOPENOBJECTDATA), reopenObjectDataFields);

// The buffer appears as an address and a byte count, here and in the write block, so the data that
// is read or written does not enter the trace through these two calls.
const FMTRACEFIELD readObjectDataFields[] = {
    FM_FIELD(READOBJECTDATA, cbStruct, FM_TRACE_USHORT),     FM_NESTED(READOBJECTDATA, pSession, FmTraceQx3Session),
    FM_NESTED(READOBJECTDATA, pObjAcc, FmTraceObjAcc),       FM_FIELD(READOBJECTDATA, pBuffer, FM_TRACE_ADDRESS),
    FM_FIELD(READOBJECTDATA, ulBytesToRead, FM_TRACE_ULONG), FM_NESTED(READOBJECTDATA, pRC, FmTraceRcStruct),
};
const FMTRACERECORD FmTraceReadObjectData = Record("READOBJECTDATA", sizeof(READOBJECTDATA), readObjectDataFields);

const FMTRACEFIELD writeObjectDataFields[] = {
    FM_FIELD(WRITEOBJECTDATA, cbStruct, FM_TRACE_USHORT),      FM_NESTED(WRITEOBJECTDATA, pSession, FmTraceQx3Session),
    FM_NESTED(WRITEOBJECTDATA, pObjAcc, FmTraceObjAcc),        FM_FIELD(WRITEOBJECTDATA, pBuffer, FM_TRACE_ADDRESS),
    FM_FIELD(WRITEOBJECTDATA, ulBytesToWrite, FM_TRACE_ULONG), FM_NESTED(WRITEOBJECTDATA, pRC, FmTraceRcStruct),
};
// pObjAcc of the read, write, seek, resize and close blocks leads to the same description, so the
// state of one open part can be followed through the trace by comparing the same field names.
const FMTRACERECORD FmTraceWriteObjectData = Record("WRITEOBJECTDATA", sizeof(WRITEOBJECTDATA), writeObjectDataFields);

// lOffset is signed and prints as such: an offset of -10 appears as -10. ulOrigin is a bare
// number.
const FMTRACEFIELD seekObjectDataFields[] = {
    FM_FIELD(SEEKOBJECTDATA, cbStruct, FM_TRACE_USHORT), FM_NESTED(SEEKOBJECTDATA, pSession, FmTraceQx3Session),
    FM_NESTED(SEEKOBJECTDATA, pObjAcc, FmTraceObjAcc),   FM_FIELD(SEEKOBJECTDATA, ulOrigin, FM_TRACE_ULONG),
    FM_FIELD(SEEKOBJECTDATA, lOffset, FM_TRACE_LONG),    FM_NESTED(SEEKOBJECTDATA, pRC, FmTraceRcStruct),
};
const FMTRACERECORD FmTraceSeekObjectData = Record("SEEKOBJECTDATA", sizeof(SEEKOBJECTDATA), seekObjectDataFields);

// ulSize goes through the four-byte kind, which prints with a sign. A size of 3000000000 would
// therefore show as -1294967296.
const FMTRACEFIELD resizeObjectDataFields[] = {
    FM_FIELD(RESIZEOBJECTDATA, cbStruct, FM_TRACE_USHORT), FM_NESTED(RESIZEOBJECTDATA, pSession, FmTraceQx3Session),
    FM_NESTED(RESIZEOBJECTDATA, pObjAcc, FmTraceObjAcc),   FM_FIELD(RESIZEOBJECTDATA, ulSize, FM_TRACE_ULONG),
    FM_NESTED(RESIZEOBJECTDATA, pRC, FmTraceRcStruct),
};
const FMTRACERECORD FmTraceResizeObjectData =
    Record("RESIZEOBJECTDATA", sizeof(RESIZEOBJECTDATA), resizeObjectDataFields);

// fKeepHandle is entered through the helper Hidden directly, with the same effect as FM_HIDDEN:
// the member is on the list but leaves no line.
const FMTRACEFIELD closeObjectDataFields[] = {
    FM_FIELD(CLOSEOBJECTDATA, cbStruct, FM_TRACE_USHORT),
    FM_NESTED(CLOSEOBJECTDATA, pSession, FmTraceQx3Session),
    FM_NESTED(CLOSEOBJECTDATA, pObjAcc, FmTraceObjAcc),
    FM_FIELD(CLOSEOBJECTDATA, fCommit, FM_TRACE_BOOL),
    Hidden("fKeepHandle", offsetof(CLOSEOBJECTDATA, fKeepHandle)),
    FM_NESTED(CLOSEOBJECTDATA, pRC, FmTraceRcStruct),
};
// The close has no result rule, so the OBJACC is read once, for the start record, and not again
// after the call has dealt with it.
const FMTRACERECORD FmTraceCloseObjectData = Record("CLOSEOBJECTDATA", sizeof(CLOSEOBJECTDATA), closeObjectDataFields);

// The start shows the OBJACC. The file name comes back as a text in ulParam1 and is written by the
// rule for function 35 when that parameter is set.
const FMTRACEFIELD getObjectFileNameDataFields[] = {
    FM_FIELD(GETOBJECTFILENAMEDATA, cbStruct, FM_TRACE_USHORT),
    FM_NESTED(GETOBJECTFILENAMEDATA, pSession, FmTraceQx3Session),
    FM_NESTED(GETOBJECTFILENAMEDATA, pObjAcc, FmTraceObjAcc),
    FM_NESTED(GETOBJECTFILENAMEDATA, pRC, FmTraceRcStruct),
};
const FMTRACERECORD FmTraceGetObjectFileNameData =
    Record("GETOBJECTFILENAMEDATA", sizeof(GETOBJECTFILENAMEDATA), getObjectFileNameDataFields);

// The start record shows which OBJ was asked for; its description follows at the end, from
// ulParam1, as pObjInfoStruct.
const FMTRACEFIELD queryObjectDataFields[] = {
    FM_FIELD(QUERYOBJECTDATA, cbStruct, FM_TRACE_USHORT),
    FM_NESTED(QUERYOBJECTDATA, pSession, FmTraceQx3Session),
    FM_NESTED(QUERYOBJECTDATA, pObj, FmTraceObj),
    FM_NESTED(QUERYOBJECTDATA, pRC, FmTraceRcStruct),
};
const FMTRACERECORD FmTraceQueryObjectData = Record("QUERYOBJECTDATA", sizeof(QUERYOBJECTDATA), queryObjectDataFields);

// Both ulPriority and fStageControl are printed as numbers only. With no result rule for the call,
// the return code and the RCSTRUCT are all that its end shows.
const FMTRACEFIELD stageObjectDataFields[] = {
    FM_FIELD(STAGEOBJECTDATA, cbStruct, FM_TRACE_USHORT),
    FM_NESTED(STAGEOBJECTDATA, pSession, FmTraceQx3Session),
    FM_NESTED(STAGEOBJECTDATA, pObj, FmTraceObj),
    FM_FIELD(STAGEOBJECTDATA, ulPriority, FM_TRACE_ULONG),
    FM_FIELD(STAGEOBJECTDATA, fStageControl, FM_TRACE_ULONG),
    FM_NESTED(STAGEOBJECTDATA, pRC, FmTraceRcStruct),
};
const FMTRACERECORD FmTraceStageObjectData = Record("STAGEOBJECTDATA", sizeof(STAGEOBJECTDATA), stageObjectDataFields);

// ulDeleteOption follows the lines of the OBJ, since nested blocks are written in place and the
// outer list goes on after them.
const FMTRACEFIELD deleteObjectDataFields[] = {
    FM_FIELD(DELETEOBJECTDATA, cbStruct, FM_TRACE_USHORT), FM_NESTED(DELETEOBJECTDATA, pSession, FmTraceQx3Session),
    FM_NESTED(DELETEOBJECTDATA, pObj, FmTraceObj),         FM_FIELD(DELETEOBJECTDATA, ulDeleteOption, FM_TRACE_ULONG),
    FM_NESTED(DELETEOBJECTDATA, pRC, FmTraceRcStruct),
};
const FMTRACERECORD FmTraceDeleteObjectData =
    Record("DELETEOBJECTDATA", sizeof(DELETEOBJECTDATA), deleteObjectDataFields);

// pszFullFileName is the name the caller passes in. The rule for function 72 can add another text
// at the end, pszFilename, taken from ulParam1 when it is set.
const FMTRACEFIELD deleteObjectReferenceDataFields[] = {
    FM_FIELD(DELETEOBJECTREFERENCEDATA, cbStruct, FM_TRACE_USHORT),
    FM_NESTED(DELETEOBJECTREFERENCEDATA, pSession, FmTraceQx3Session),
    FM_NESTED(DELETEOBJECTREFERENCEDATA, pObj, FmTraceObj),
    FM_FIELD(DELETEOBJECTREFERENCEDATA, pszFullFileName, FM_TRACE_TEXT),
    FM_NESTED(DELETEOBJECTREFERENCEDATA, pRC, FmTraceRcStruct),
};
const FMTRACERECORD FmTraceDeleteObjectReferenceData =
    Record("DELETEOBJECTREFERENCEDATA", sizeof(DELETEOBJECTREFERENCEDATA), deleteObjectReferenceDataFields);

// All fields of the SMS record are written whatever fChangeControl holds, so the trace does not
// tell by itself which of them the call will use.
const FMTRACEFIELD changeObjectSMSDataFields[] = {
    FM_FIELD(CHANGEOBJECTSMSDATA, cbStruct, FM_TRACE_USHORT),
    FM_NESTED(CHANGEOBJECTSMSDATA, pSession, FmTraceQx3Session),
    FM_NESTED(CHANGEOBJECTSMSDATA, pObj, FmTraceObj),
    FM_FIELD(CHANGEOBJECTSMSDATA, fChangeControl, FM_TRACE_ULONG),
    FM_NESTED(CHANGEOBJECTSMSDATA, pSMS, FmTraceSms),
    FM_NESTED(CHANGEOBJECTSMSDATA, pRC, FmTraceRcStruct),
};
const FMTRACERECORD FmTraceChangeObjectSMSData =
    Record("CHANGEOBJECTSMSDATA", sizeof(CHANGEOBJECTSMSDATA), changeObjectSMSDataFields);

// Two OBJ pointers use the same description. The path keeps them apart: pDestObj->szItemID for one
// and pSrcObj->szItemID for the other, with the destination first as in the list.
const FMTRACEFIELD copyObjectDataFields[] = {
    FM_FIELD(COPYOBJECTDATA, cbStruct, FM_TRACE_USHORT),
    FM_NESTED(COPYOBJECTDATA, pSession, FmTraceQx3Session),
    FM_NESTED(COPYOBJECTDATA, pDestObj, FmTraceObj),
    FM_NESTED(COPYOBJECTDATA, pSrcObj, FmTraceObj),
    FM_NESTED(COPYOBJECTDATA, pSMS, FmTraceSms),
    FM_FIELD(COPYOBJECTDATA, ulPriority, FM_TRACE_ULONG),
    Field("cmdPriority", FM_TRACE_USHORT, offsetof(COPYOBJECTDATA, cmdPriority)),
    FM_FIELD(COPYOBJECTDATA, fDelete, FM_TRACE_BOOL),
    FM_NESTED(COPYOBJECTDATA, pRC, FmTraceRcStruct),
};
const FMTRACERECORD FmTraceCopyObjectData = Record("COPYOBJECTDATA", sizeof(COPYOBJECTDATA), copyObjectDataFields);

// The argument blocks of the document-part calls by function number.
template <typename Table>
constexpr void AddPartRecords(Table &table)
{
    // Each line stores an address at its function number in the array that argRecords is building.
    // An index outside the array cannot slip through, because the table is computed by the
    // compiler, which rejects such an access.
    table[FM_FN_CATALOGOBJECT] = &FmTraceCatalogObjectData;
    table[FM_FN_CREATEOBJECT] = &FmTraceCreateObjectData;
    table[FM_FN_STORENEWOBJECT] = &FmTraceStoreNewObjectData;
    table[FM_FN_OPENOBJECT] = &FmTraceOpenObjectData;
    table[FM_FN_OPENOBJECTBYUNIQUENAME] = &FmTraceOpenObjectByUniqueNameData;
    table[FM_FN_REOPENOBJECT] = &FmTraceReopenObjectData;
    table[FM_FN_READOBJECT] = &FmTraceReadObjectData;
    table[FM_FN_WRITEOBJECT] = &FmTraceWriteObjectData;
    table[FM_FN_SEEKOBJECT] = &FmTraceSeekObjectData;
    table[FM_FN_RESIZEOBJECT] = &FmTraceResizeObjectData;
    table[FM_FN_CLOSEOBJECT] = &FmTraceCloseObjectData;
    table[FM_FN_GETOBJECTFILENAME] = &FmTraceGetObjectFileNameData;
    table[FM_FN_QUERYOBJECT] = &FmTraceQueryObjectData;
    table[FM_FN_STAGEOBJECT] = &FmTraceStageObjectData;
    table[FM_FN_DELETEOBJECT] = &FmTraceDeleteObjectData;
    table[FM_FN_DELETEOBJECTREFERENCE] = &FmTraceDeleteObjectReferenceData;
    table[FM_FN_CHANGEOBJECTSMS] = &FmTraceChangeObjectSMSData;
    table[FM_FN_COPYOBJECT] = &FmTraceCopyObjectData;
}

} // namespace

// ---- tables of contents, snapshots and folders ------------------------------

namespace {

// Expands to the same two entries as FM_LOOKUP_HEAD. The two macros are separate, so a change to
// the common members has to be made in both.
#define FM_TOC_HEAD(rec) FM_FIELD(rec, cbStruct, FM_TRACE_USHORT), FM_NESTED(rec, pSession, FmTraceQx3Session)
// The same two entries as FM_LOOKUP_TAIL and, further down, FM_ITEM_TAIL. All three put pRC last,
// so the lines of the RCSTRUCT close the block.
#define FM_TOC_TAIL(rec) FM_NESTED(rec, pAsyncCtl, FmTraceAsyncCtlStruct), FM_NESTED(rec, pRC, FmTraceRcStruct)

// The class list is shown as an address beside usNbrOfClasses, because the writer has no kind for
// an array of numbers. pLinkCriteria is an address as well, so the item id is the only member
// followed between head and tail.
const FMTRACEFIELD getTOCFields[] = {
    FM_TOC_HEAD(GETTOCDATA),
    FM_FIELD(GETTOCDATA, pszItemID, FM_TRACE_TEXT),
    FM_FIELD(GETTOCDATA, usItemType, FM_TRACE_USHORT),
    FM_FIELD(GETTOCDATA, usWipFilter, FM_TRACE_USHORT),
    FM_FIELD(GETTOCDATA, usSuspendFilter, FM_TRACE_USHORT),
    FM_FIELD(GETTOCDATA, usNbrOfClasses, FM_TRACE_USHORT),
    FM_FIELD(GETTOCDATA, pusClassIdList, FM_TRACE_ADDRESS),
    FM_FIELD(GETTOCDATA, pLinkCriteria, FM_TRACE_ADDRESS),
    FM_TOC_TAIL(GETTOCDATA),
};
// Close to the list of GETTOCDATA, but the item id is called pitemidItem here and there are no
// link criteria. A search of the trace for item ids has to allow for both names.
const FMTRACEFIELD countTOCFields[] = {
    FM_TOC_HEAD(COUNTTOCDATA),
    FM_FIELD(COUNTTOCDATA, pitemidItem, FM_TRACE_TEXT),
    FM_FIELD(COUNTTOCDATA, usItemType, FM_TRACE_USHORT),
    FM_FIELD(COUNTTOCDATA, usWipFilter, FM_TRACE_USHORT),
    FM_FIELD(COUNTTOCDATA, usSuspendFilter, FM_TRACE_USHORT),
    FM_FIELD(COUNTTOCDATA, usNbrOfClasses, FM_TRACE_USHORT),
    FM_FIELD(COUNTTOCDATA, pusClassIdList, FM_TRACE_ADDRESS),
    FM_TOC_TAIL(COUNTTOCDATA),
};
// hTOC is printed and not followed. A control record is described only where a call hands one
// back, through the rules for FM_FN_GETTOC and FM_FN_GETTOCUPDATES.
const FMTRACEFIELD tocStatusFields[] = {FM_TOC_HEAD(TOCSTATUSDATA), FM_FIELD(TOCSTATUSDATA, hTOC, FM_TRACE_ADDRESS),
                                        FM_FIELD(TOCSTATUSDATA, fCheck, FM_TRACE_USHORT), FM_TOC_TAIL(TOCSTATUSDATA)};
// The updated control record is not part of this block: it is written at the end as
// pTocControlStruct, when ulParam2 is set.
const FMTRACEFIELD tocUpdatesFields[] = {
    FM_TOC_HEAD(GETTOCUPDATESDATA), FM_FIELD(GETTOCUPDATESDATA, hTOC, FM_TRACE_ADDRESS),
    FM_FIELD(GETTOCUPDATESDATA, fUpdate, FM_TRACE_USHORT), FM_TOC_TAIL(GETTOCUPDATESDATA)};
// The address printed for hTOC can be matched with the pTOCControl address in an earlier end
// record only if the two are the same pointer; the trace itself makes no such comparison.
const FMTRACEFIELD closeTOCFields[] = {FM_TOC_HEAD(CLOSETOCDATA), FM_FIELD(CLOSETOCDATA, hTOC, FM_TRACE_ADDRESS),
                                       FM_TOC_TAIL(CLOSETOCDATA)};
// fReadAttrInd is printed as a number. What it asks for shows up at the end, where the snapshot is
// written with as many of its nested records as are present and within the depth limit.
const FMTRACEFIELD snapshotFields[] = {
    FM_TOC_HEAD(ITEMSNAPSHOTDATA), FM_FIELD(ITEMSNAPSHOTDATA, pszItemID, FM_TRACE_TEXT),
    FM_FIELD(ITEMSNAPSHOTDATA, fReadAttrInd, FM_TRACE_ULONG), FM_TOC_TAIL(ITEMSNAPSHOTDATA)};
// usAffiliatedType is shown as stored. The parts found are written at the end as one pAffTocEntry
// block, when usParam is not 0.
const FMTRACEFIELD affiliatedFields[] = {
    FM_TOC_HEAD(GETITEMAFFILIATEDTOCDATA), FM_FIELD(GETITEMAFFILIATEDTOCDATA, pszItemID, FM_TRACE_TEXT),
    FM_FIELD(GETITEMAFFILIATEDTOCDATA, usAffiliatedType, FM_TRACE_USHORT), FM_TOC_TAIL(GETITEMAFFILIATEDTOCDATA)};
// One item id goes in. No result rule names this call, so its answer can be read only from the
// plain fields of the RCSTRUCT.
const FMTRACEFIELD itemTypeFields[] = {
    FM_TOC_HEAD(GETITEMTYPEDATA), FM_FIELD(GETITEMTYPEDATA, pszItemID, FM_TRACE_TEXT), FM_TOC_TAIL(GETITEMTYPEDATA)};
// Folder and item are both followed as texts, so the trace shows the ids and not their addresses.
// Each must end in a NUL, since the text is read up to the first one.
const FMTRACEFIELD addFolderFields[] = {
    FM_TOC_HEAD(ADDFOLDERITEMDATA), FM_FIELD(ADDFOLDERITEMDATA, pszFolderID, FM_TRACE_TEXT),
    FM_FIELD(ADDFOLDERITEMDATA, pszItemID, FM_TRACE_TEXT), FM_TOC_TAIL(ADDFOLDERITEMDATA)};
const FMTRACEFIELD removeFolderFields[] = {
    FM_TOC_HEAD(REMOVEFOLDERITEMDATA), FM_FIELD(REMOVEFOLDERITEMDATA, pszFolderID, FM_TRACE_TEXT),
    FM_FIELD(REMOVEFOLDERITEMDATA, pszItemID, FM_TRACE_TEXT), FM_TOC_TAIL(REMOVEFOLDERITEMDATA)};
// ulFilter is a four-byte number and pszItemID a text; the references found have no rule and are
// not described.
const FMTRACEFIELD xrefFields[] = {FM_TOC_HEAD(GETITEMXREFDATA), FM_FIELD(GETITEMXREFDATA, pszItemID, FM_TRACE_TEXT),
                                   FM_FIELD(GETITEMXREFDATA, ulFilter, FM_TRACE_ULONG), FM_TOC_TAIL(GETITEMXREFDATA)};

// These records are in the unnamed namespace and need no declaration in a header: the writer
// reaches them through the pointer that FmTraceArgRecord returns.
const FMTRACERECORD traceGetTOC = Record("GETTOCDATA", sizeof(GETTOCDATA), getTOCFields);
const FMTRACERECORD traceCountTOC = Record("COUNTTOCDATA", sizeof(COUNTTOCDATA), countTOCFields);
const FMTRACERECORD traceTOCStatus = Record("TOCSTATUSDATA", sizeof(TOCSTATUSDATA), tocStatusFields);
const FMTRACERECORD traceTOCUpdates = Record("GETTOCUPDATESDATA", sizeof(GETTOCUPDATESDATA), tocUpdatesFields);
const FMTRACERECORD traceCloseTOC = Record("CLOSETOCDATA", sizeof(CLOSETOCDATA), closeTOCFields);
const FMTRACERECORD traceSnapshot = Record("ITEMSNAPSHOTDATA", sizeof(ITEMSNAPSHOTDATA), snapshotFields);
const FMTRACERECORD traceAffiliated =
    Record("GETITEMAFFILIATEDTOCDATA", sizeof(GETITEMAFFILIATEDTOCDATA), affiliatedFields);
const FMTRACERECORD traceItemType = Record("GETITEMTYPEDATA", sizeof(GETITEMTYPEDATA), itemTypeFields);
const FMTRACERECORD traceAddFolder = Record("ADDFOLDERITEMDATA", sizeof(ADDFOLDERITEMDATA), addFolderFields);
const FMTRACERECORD traceRemoveFolder =
    Record("REMOVEFOLDERITEMDATA", sizeof(REMOVEFOLDERITEMDATA), removeFolderFields);
// The last of the table-of-contents blocks. Its function number is entered near the others in
// argRecords; without that line the description would have no effect.
const FMTRACERECORD traceXref = Record("GETITEMXREFDATA", sizeof(GETITEMXREFDATA), xrefFields);

} // namespace

namespace {

// Items and open-attribute handles. A handle is written as its address: a
// closed or made-up handle is never read, not even by the trace.
#define FM_ITEM_TAIL(rec) FM_NESTED(rec, pAsyncCtl, FmTraceAsyncCtlStruct), FM_NESTED(rec, pRC, FmTraceRcStruct)

// useridCheckout and szItemID are arrays inside the record, so a single copy brings in everything
// that is printed.
const FMTRACEFIELD userAccessFields[] = {
    FM_FIELD(USERACCESSSTRUCT, ulStruct, FM_TRACE_ULONG),
    FM_FIELD(USERACCESSSTRUCT, ulAccessLevel, FM_TRACE_ULONG),
    FM_CHARS(USERACCESSSTRUCT, useridCheckout),
    FM_CHARS(USERACCESSSTRUCT, szItemID),
};
// The value of an attribute is shown as an address in this list, while WRITEATTRDATA writes its
// value as text. Creating an item therefore leaves the id, type and flags of the first attribute
// in the trace, but not its content.
const FMTRACEFIELD attrListFields[] = {
    FM_FIELD(ATTRLISTSTRUCT, ulStruct, FM_TRACE_ULONG),
    FM_FIELD(ATTRLISTSTRUCT, pszAttributeValue, FM_TRACE_ADDRESS),
    FM_FIELD(ATTRLISTSTRUCT, fAttrFlags, FM_TRACE_ULONG),
    FM_FIELD(ATTRLISTSTRUCT, usAttrId, FM_TRACE_USHORT),
    FM_FIELD(ATTRLISTSTRUCT, usAttrType, FM_TRACE_USHORT),
};
// fSuspended prints as TRUE or FALSE, while the status members around it are plain numbers without
// names.
const FMTRACEFIELD itemInfoFields[] = {
    FM_FIELD(ITEMINFOSTRUCT, ulStruct, FM_TRACE_ULONG),
    FM_FIELD(ITEMINFOSTRUCT, fSuspended, FM_TRACE_BOOL),
    FM_FIELD(ITEMINFOSTRUCT, usItemType, FM_TRACE_USHORT),
    FM_FIELD(ITEMINFOSTRUCT, usIndexClass, FM_TRACE_USHORT),
    FM_FIELD(ITEMINFOSTRUCT, usWipStatus, FM_TRACE_USHORT),
    FM_FIELD(ITEMINFOSTRUCT, ulOpenStatus, FM_TRACE_ULONG),
    FM_CHARS(ITEMINFOSTRUCT, useridCheckout),
    FM_CHARS(ITEMINFOSTRUCT, szLabel),
};

} // namespace

// Five rules in FmTraceResults share this record, check-in and check-out among them, and no
// argument block nests it. It appears in end records only.
const FMTRACERECORD FmTraceUserAccessStruct = Record("USERACCESSSTRUCT", sizeof(USERACCESSSTRUCT), userAccessFields);
// Nested by CREATEITEMDATA and by each view of a snapshot. In both places one element is written,
// and the count is printed as a field of the outer record.
const FMTRACERECORD FmTraceAttrListStruct = Record("ATTRLISTSTRUCT", sizeof(ATTRLISTSTRUCT), attrListFields);
// Used by one rule, for FM_FN_GETITEMINFO, and only when usParam is not 0.
const FMTRACERECORD FmTraceItemInfoStruct = Record("ITEMINFOSTRUCT", sizeof(ITEMINFOSTRUCT), itemInfoFields);

// ---- what the table-of-contents and snapshot calls hand back ----------------
// An array (the entries of a handle, the affiliated parts of an item) is
// written as its first element.

namespace {

// All members lie in the entry itself, so nothing is followed from here and the block ends the
// walk below a control record.
const FMTRACEFIELD tocEntryFields[] = {
    FM_FIELD(TOCENTRYSTRUCT, ulStruct, FM_TRACE_ULONG),
    FM_FIELD(TOCENTRYSTRUCT, usItemStatus, FM_TRACE_USHORT),
    FM_FIELD(TOCENTRYSTRUCT, usIndexClass, FM_TRACE_USHORT),
    FM_FIELD(TOCENTRYSTRUCT, usItemType, FM_TRACE_USHORT),
    FM_CHARS(TOCENTRYSTRUCT, szItemID),
    FM_CHARS(TOCENTRYSTRUCT, tsItemChanged),
};
const FMTRACERECORD traceTocEntry = Record("TOCENTRYSTRUCT", sizeof(TOCENTRYSTRUCT), tocEntryFields);
// pszItemID is treated as an array inside the record in spite of its prefix: FM_CHARS reads it in
// place, where the text kind would take its first bytes for an address. pTOCEntry is last and
// opens a nested block at depth 1.
const FMTRACEFIELD tocControlFields[] = {
    FM_FIELD(TOCCONTROLSTRUCT, ulCheckValue, FM_TRACE_ULONG),
    FM_CHARS(TOCCONTROLSTRUCT, tsItemChanged),
    FM_CHARS(TOCCONTROLSTRUCT, tsItemUser),
    FM_CHARS(TOCCONTROLSTRUCT, pszItemID),
    FM_FIELD(TOCCONTROLSTRUCT, usItemTypeFilter, FM_TRACE_USHORT),
    FM_FIELD(TOCCONTROLSTRUCT, usWipFilter, FM_TRACE_USHORT),
    FM_FIELD(TOCCONTROLSTRUCT, usSuspendFilter, FM_TRACE_USHORT),
    FM_FIELD(TOCCONTROLSTRUCT, usNbrOfClasses, FM_TRACE_USHORT),
    FM_FIELD(TOCCONTROLSTRUCT, pusClassIdList, FM_TRACE_ADDRESS),
    FM_FIELD(TOCCONTROLSTRUCT, ulNumOfTOCEntries, FM_TRACE_ULONG),
    FM_FIELD(TOCCONTROLSTRUCT, hmtxHTOCSem, FM_TRACE_ULONG),
    FM_NESTED(TOCCONTROLSTRUCT, pTOCEntry, traceTocEntry),
};
// Read from ulParam2 by the rules for FM_FN_GETTOC and FM_FN_GETTOCUPDATES, under the names
// pTOCControl and pTocControlStruct. The same fields thus appear under two different paths.
const FMTRACERECORD traceTocControl = Record("TOCCONTROLSTRUCT", sizeof(TOCCONTROLSTRUCT), tocControlFields);

const FMTRACEFIELD wmSnapshotFields[] = {
    FM_FIELD(WMSNAPSHOTSTRUCT, ulStruct, FM_TRACE_ULONG),
    FM_FIELD(WMSNAPSHOTSTRUCT, usWIPStatus, FM_TRACE_USHORT),
    FM_FIELD(WMSNAPSHOTSTRUCT, usReleaseType, FM_TRACE_USHORT),
    FM_FIELD(WMSNAPSHOTSTRUCT, usPriority, FM_TRACE_USHORT),
    FM_CHARS(WMSNAPSHOTSTRUCT, szWorkFlowID),
    FM_CHARS(WMSNAPSHOTSTRUCT, tsWFEntry),
    FM_CHARS(WMSNAPSHOTSTRUCT, tsEnteredWB),
    FM_CHARS(WMSNAPSHOTSTRUCT, szWorkBasketID),
};
// When pWmSnapshot is null, the trace shows the address 0 and a (NULL) header line, which tells an
// absent record from one that could not be read.
const FMTRACERECORD traceWmSnapshot = Record("WMSNAPSHOTSTRUCT", sizeof(WMSNAPSHOTSTRUCT), wmSnapshotFields);
// A view may point to a further view; the writer's depth limit ends a chain
// that loops.
extern const FMTRACERECORD traceIcView;
// The list refers to traceIcView, and traceIcView refers to this list; the extern declaration
// breaks the circle, and it is enough because only the address is stored. In a snapshot result the
// first view lies at depth 1 and the eighth at depth 8. The pointers of the eighth are printed as
// numbers and the walk stops there, even if more views follow.
const FMTRACEFIELD icViewFields[] = {
    FM_FIELD(ICVIEWSTRUCT, ulStruct, FM_TRACE_ULONG),
    FM_NESTED(ICVIEWSTRUCT, pNextICView, traceIcView),
    FM_NESTED(ICVIEWSTRUCT, PATTRLISTSTRUCT, FmTraceAttrListStruct),
    FM_FIELD(ICVIEWSTRUCT, usIndexClass, FM_TRACE_USHORT),
    FM_FIELD(ICVIEWSTRUCT, usViewId, FM_TRACE_USHORT),
    FM_FIELD(ICVIEWSTRUCT, usNumAttributes, FM_TRACE_USHORT),
};
const FMTRACERECORD traceIcView = Record("ICVIEWSTRUCT", sizeof(ICVIEWSTRUCT), icViewFields);
// The two nested blocks are written in place, so usNumViews and the other fields of the snapshot
// come below the lines of its views. Only the shorter path shows that they belong to the outer
// record.
const FMTRACEFIELD snapshotStructFields[] = {
    FM_FIELD(SNAPSHOTSTRUCT, ulStruct, FM_TRACE_ULONG),
    FM_NESTED(SNAPSHOTSTRUCT, pWmSnapshot, traceWmSnapshot),
    FM_NESTED(SNAPSHOTSTRUCT, pICView, traceIcView),
    FM_FIELD(SNAPSHOTSTRUCT, usNumViews, FM_TRACE_USHORT),
    FM_FIELD(SNAPSHOTSTRUCT, usItemType, FM_TRACE_USHORT),
    FM_FIELD(SNAPSHOTSTRUCT, ulOpenStatus, FM_TRACE_ULONG),
    FM_CHARS(SNAPSHOTSTRUCT, szItemID),
    FM_CHARS(SNAPSHOTSTRUCT, useridCheckout),
    FM_CHARS(SNAPSHOTSTRUCT, tsCreate),
    FM_CHARS(SNAPSHOTSTRUCT, tsModify),
};
// Written by the rule for FM_FN_GETITEMSNAPSHOT when usParam is 1. The rule's name starts the
// path, so its fields read pSnapShot->szItemID and those of the first view
// pSnapShot->pICView->usViewId.
const FMTRACERECORD traceSnapshotStruct = Record("SNAPSHOTSTRUCT", sizeof(SNAPSHOTSTRUCT), snapshotStructFields);

// The annotation position and the part are held in the entry itself.
#define FM_ANNOTATION_IN(rec, member, name, kind) \
    Field(#member "->" #name, kind, offsetof(rec, member) + offsetof(ANNOTATIONSTRUCT, name))
// AnnotationData and Obj lie in the entry by value, so their fields are listed with summed
// offsets. A name such as AnnotationData->ulPart looks like a followed pointer, but nothing is
// copied beyond the entry itself.
const FMTRACEFIELD affTocEntryFields[] = {
    FM_FIELD(AFFTOCENTRYSTRUCT, ulStruct, FM_TRACE_ULONG),
    FM_ANNOTATION_IN(AFFTOCENTRYSTRUCT, AnnotationData, ulStruct, FM_TRACE_ULONG),
    FM_ANNOTATION_IN(AFFTOCENTRYSTRUCT, AnnotationData, ulPart, FM_TRACE_ULONG),
    FM_ANNOTATION_IN(AFFTOCENTRYSTRUCT, AnnotationData, ulPageNumber, FM_TRACE_ULONG),
    FM_ANNOTATION_IN(AFFTOCENTRYSTRUCT, AnnotationData, usX, FM_TRACE_USHORT),
    FM_ANNOTATION_IN(AFFTOCENTRYSTRUCT, AnnotationData, usY, FM_TRACE_USHORT),
    FM_ANNOTATION_IN(AFFTOCENTRYSTRUCT, AnnotationData, usT, FM_TRACE_USHORT),
    FM_ANNOTATION_IN(AFFTOCENTRYSTRUCT, AnnotationData, usAnnotUnused, FM_TRACE_USHORT),
    FM_FIELD(AFFTOCENTRYSTRUCT, ulObjType, FM_TRACE_ULONG),
    FM_OBJ_IN(AFFTOCENTRYSTRUCT, Obj),
    FM_FIELD(AFFTOCENTRYSTRUCT, ulObjConCls, FM_TRACE_ULONG),
    FM_FIELD(AFFTOCENTRYSTRUCT, ulObjLength, FM_TRACE_ULONG),
    FM_FIELD(AFFTOCENTRYSTRUCT, ulPartSeqNumber, FM_TRACE_ULONG),
    FM_FIELD(AFFTOCENTRYSTRUCT, ulPartFlags, FM_TRACE_ULONG),
    FM_CHARS(AFFTOCENTRYSTRUCT, tsCreate),
    FM_CHARS(AFFTOCENTRYSTRUCT, tsModify),
};
// The rule for it asks only that usParam is not 0; one entry is shown whatever the number is.
const FMTRACERECORD traceAffTocEntry = Record("AFFTOCENTRYSTRUCT", sizeof(AFFTOCENTRYSTRUCT), affTocEntryFields);

} // namespace

namespace {

// Uses the head of the lookup blocks with the tail of the item blocks. This works because the
// macros refer only to the members cbStruct, pSession, pAsyncCtl and pRC of the record they are
// given; a record that lacks one of them would not compile.
const FMTRACEFIELD openItemAttrFields[] = {
    FM_LOOKUP_HEAD(OPENITEMATTRDATA), FM_FIELD(OPENITEMATTRDATA, pszItemID, FM_TRACE_TEXT),
    FM_FIELD(OPENITEMATTRDATA, usClassId, FM_TRACE_USHORT), FM_FIELD(OPENITEMATTRDATA, ulAccessLevel, FM_TRACE_ULONG),
    FM_ITEM_TAIL(OPENITEMATTRDATA)};
// The value comes back in ulParam1. The rule for function 96 writes it as a text, and only if
// usParam is 1 and the pointer is set, the one condition that tests both.
const FMTRACEFIELD readAttrFields[] = {FM_LOOKUP_HEAD(READATTRDATA), FM_FIELD(READATTRDATA, hItem, FM_TRACE_ADDRESS),
                                       FM_FIELD(READATTRDATA, usAttributeId, FM_TRACE_USHORT),
                                       FM_ITEM_TAIL(READATTRDATA)};
// pszAttributeValue is followed, so the new value itself lands in the trace, up to 32768 bytes of
// it.
const FMTRACEFIELD writeAttrFields[] = {FM_LOOKUP_HEAD(WRITEATTRDATA), FM_FIELD(WRITEATTRDATA, hItem, FM_TRACE_ADDRESS),
                                        FM_FIELD(WRITEATTRDATA, usAttributeId, FM_TRACE_USHORT),
                                        FM_FIELD(WRITEATTRDATA, pszAttributeValue, FM_TRACE_TEXT),
                                        FM_ITEM_TAIL(WRITEATTRDATA)};
// Shows only the handle between head and tail. The values being saved appear in the write blocks
// before it, which can be matched by the same hItem number.
const FMTRACEFIELD saveAttrFields[] = {FM_LOOKUP_HEAD(SAVEATTRDATA), FM_FIELD(SAVEATTRDATA, hItem, FM_TRACE_ADDRESS),
                                       FM_ITEM_TAIL(SAVEATTRDATA)};
// ulDisposition is printed as its number; no name table is attached to it.
const FMTRACEFIELD closeAttrFields[] = {FM_LOOKUP_HEAD(CLOSEATTRDATA), FM_FIELD(CLOSEATTRDATA, hItem, FM_TRACE_ADDRESS),
                                        FM_FIELD(CLOSEATTRDATA, ulDisposition, FM_TRACE_ULONG),
                                        FM_ITEM_TAIL(CLOSEATTRDATA)};
// The index class is the new one as the caller passes it; the handle before it is a number that is
// not followed.
const FMTRACEFIELD changeIndexClassFields[] = {
    FM_LOOKUP_HEAD(CHANGEINDEXCLASSDATA), FM_FIELD(CHANGEINDEXCLASSDATA, hItem, FM_TRACE_ADDRESS),
    FM_FIELD(CHANGEINDEXCLASSDATA, usClassId, FM_TRACE_USHORT), FM_ITEM_TAIL(CHANGEINDEXCLASSDATA)};
// pAttributeList shows its first element, with usNumOfAttrs printed before it. pchValueBuffer is
// hidden and the element prints its value as an address, so attribute values do not appear in this
// block.
const FMTRACEFIELD createItemFields[] = {FM_LOOKUP_HEAD(CREATEITEMDATA),
                                         FM_FIELD(CREATEITEMDATA, usItemType, FM_TRACE_USHORT),
                                         FM_FIELD(CREATEITEMDATA, usIndexClass, FM_TRACE_USHORT),
                                         FM_FIELD(CREATEITEMDATA, usNumOfAttrs, FM_TRACE_USHORT),
                                         FM_NESTED(CREATEITEMDATA, pAttributeList, FmTraceAttrListStruct),
                                         FM_FIELD(CREATEITEMDATA, ulAccessControl, FM_TRACE_ULONG),
                                         FM_HIDDEN(CREATEITEMDATA, pchValueBuffer),
                                         FM_ITEM_TAIL(CREATEITEMDATA)};
const FMTRACEFIELD deleteItemFields[] = {
    FM_LOOKUP_HEAD(DELETEITEMDATA), FM_FIELD(DELETEITEMDATA, pszItemID, FM_TRACE_TEXT), FM_ITEM_TAIL(DELETEITEMDATA)};
// Takes the item by id and not by handle, so the id is followed as text here.
const FMTRACEFIELD getItemInfoFields[] = {
    FM_LOOKUP_HEAD(GETITEMINFODATA), FM_FIELD(GETITEMINFODATA, pszItemID, FM_TRACE_TEXT),
    FM_FIELD(GETITEMINFODATA, usClassId, FM_TRACE_USHORT), FM_ITEM_TAIL(GETITEMINFODATA)};

} // namespace

// At the end of this call two rules divide on usParam: with 1 the pointer in ulParam1 is written
// as a user access record, with any other value as a text named pszItem.
const FMTRACERECORD FmTraceOpenItemAttrData = Record("OPENITEMATTRDATA", sizeof(OPENITEMATTRDATA), openItemAttrFields);
const FMTRACERECORD FmTraceReadAttrData = Record("READATTRDATA", sizeof(READATTRDATA), readAttrFields);
const FMTRACERECORD FmTraceWriteAttrData = Record("WRITEATTRDATA", sizeof(WRITEATTRDATA), writeAttrFields);
const FMTRACERECORD FmTraceSaveAttrData = Record("SAVEATTRDATA", sizeof(SAVEATTRDATA), saveAttrFields);
const FMTRACERECORD FmTraceCloseAttrData = Record("CLOSEATTRDATA", sizeof(CLOSEATTRDATA), closeAttrFields);
const FMTRACERECORD FmTraceChangeIndexClassData =
    Record("CHANGEINDEXCLASSDATA", sizeof(CHANGEINDEXCLASSDATA), changeIndexClassFields);
// The start record cannot show the id of the new item. It follows at the end as the text
// itemidItem, through the rule for function 68, when usParam is 1.
const FMTRACERECORD FmTraceCreateItemData = Record("CREATEITEMDATA", sizeof(CREATEITEMDATA), createItemFields);
const FMTRACERECORD FmTraceDeleteItemData = Record("DELETEITEMDATA", sizeof(DELETEITEMDATA), deleteItemFields);
const FMTRACERECORD FmTraceGetItemInfoData = Record("GETITEMINFODATA", sizeof(GETITEMINFODATA), getItemInfoFields);

// ---- search ----------------------------------------------------------------

namespace {

// The result form is written by its name, so that a trace reads as the
// program was written; the names stand at the index of their value.
constexpr const char *memListRequestNames[] = {
    "SIM_SEARCH_MAKE_FOLDER", "SIM_SEARCH_MEMLIST",          "SIM_SEARCH_MEMLIST_ONE",
    "SIM_SEARCH_USER_ATTR",   "SIM_SEARCH_USER_SYSTEM_ATTR",
};
// Ties each name to its position. If a value were renumbered, the table would print a wrong name
// without any sign of it; this way the compiler stops first.
static_assert(SIM_SEARCH_MAKE_FOLDER == 0 && SIM_SEARCH_MEMLIST == 1 && SIM_SEARCH_MEMLIST_ONE == 2 &&
              SIM_SEARCH_USER_ATTR == 3 && SIM_SEARCH_USER_SYSTEM_ATTR == 4);
// The highest value is 4, so five names are needed. A name added without a value, or one dropped
// from the table, changes the count and fails here.
static_assert(std::size(memListRequestNames) == SIM_SEARCH_USER_SYSTEM_ATTR + 1);

// pszSearchString is followed as text, so the search expression of the first criterion is readable
// in the trace.
const FMTRACEFIELD searchCriteriaFields[] = {
    FM_FIELD(LIBSEARCHCRITERIASTRUCT, ulStruct, FM_TRACE_ULONG),
    FM_FIELD(LIBSEARCHCRITERIASTRUCT, ulReturnLimit, FM_TRACE_ULONG),
    FM_FIELD(LIBSEARCHCRITERIASTRUCT, fSearch, FM_TRACE_ULONG),
    FM_FIELD(LIBSEARCHCRITERIASTRUCT, pszSearchString, FM_TRACE_TEXT),
    FM_FIELD(LIBSEARCHCRITERIASTRUCT, usViewID, FM_TRACE_USHORT),
    FM_FIELD(LIBSEARCHCRITERIASTRUCT, usSearchUnused, FM_TRACE_USHORT),
};
// Appears under pCriteria of the search block, right after usNumCriteria, the number of criteria
// that the writer prints but does not use.
const FMTRACERECORD traceSearchCriteria =
    Record("LIBSEARCHCRITERIASTRUCT", sizeof(LIBSEARCHCRITERIASTRUCT), searchCriteriaFields);

// The criteria are written as their first element.
const FMTRACEFIELD searchFields[] = {
    FM_LOOKUP_HEAD(SEARCHDATA),
    FM_FIELD(SEARCHDATA, pszItemFilter, FM_TRACE_TEXT),
    FM_FIELD(SEARCHDATA, pLinkCriteria, FM_TRACE_ADDRESS),
    FM_FIELD(SEARCHDATA, usStatDyn, FM_TRACE_USHORT),
    FM_FIELD(SEARCHDATA, usTypeFilter, FM_TRACE_USHORT),
    FM_FIELD(SEARCHDATA, fWipFilter, FM_TRACE_ULONG),
    FM_FIELD(SEARCHDATA, usSuspendFilter, FM_TRACE_USHORT),
    FM_FIELD(SEARCHDATA, usIndexClass, FM_TRACE_USHORT),
    FM_FIELD(SEARCHDATA, usNumCriteria, FM_TRACE_USHORT),
    FM_NESTED(SEARCHDATA, pCriteria, traceSearchCriteria),
    FM_NAMED(SEARCHDATA, ulMemListRequest, memListRequestNames),
    FM_LOOKUP_TAIL(SEARCHDATA),
};
// The only block with a name table: a ulMemListRequest of 1 prints as SIM_SEARCH_MEMLIST, while 9
// prints as (NULL). The call has no result rule, so what it finds is not described at the end.
const FMTRACERECORD traceSearch = Record("SEARCHDATA", sizeof(SEARCHDATA), searchFields);

} // namespace

// ---- check-in, check-out and transactions -----------------------------------

namespace {

// The open-attribute handle is written as its address, like every handle.
const FMTRACEFIELD changeItemAccessFields[] = {
    FM_LOOKUP_HEAD(CHANGEITEMACCESSDATA), FM_FIELD(CHANGEITEMACCESSDATA, hItem, FM_TRACE_ADDRESS),
    FM_FIELD(CHANGEITEMACCESSDATA, usAccessLevel, FM_TRACE_USHORT), FM_LOOKUP_TAIL(CHANGEITEMACCESSDATA)};
// The item is given by its id, which is followed as text, where the change of access above takes a
// handle and prints a number.
const FMTRACEFIELD checkInItemFields[] = {FM_LOOKUP_HEAD(CHECKINITEMDATA),
                                          FM_FIELD(CHECKINITEMDATA, pitemidItem, FM_TRACE_TEXT),
                                          FM_LOOKUP_TAIL(CHECKINITEMDATA)};
// The same single member as for check-in. At the end the two differ in their headings: check-in
// writes pUserAccess, while check-out has an empty rule name and is headed USERACCESSSTRUCT.
const FMTRACEFIELD checkOutItemFields[] = {FM_LOOKUP_HEAD(CHECKOUTITEMDATA),
                                           FM_FIELD(CHECKOUTITEMDATA, pitemidItem, FM_TRACE_TEXT),
                                           FM_LOOKUP_TAIL(CHECKOUTITEMDATA)};
// Head and tail alone. If ulParam1 is set at the end, the rule for this call writes a SIMSESSION
// from it, with its QX3SESSION and its session data nested below.
const FMTRACEFIELD startTransactionFields[] = {FM_LOOKUP_HEAD(STARTTRANSACTIONDATA),
                                               FM_LOOKUP_TAIL(STARTTRANSACTIONDATA)};
// usAction is printed as its number and is the only member besides the common ones.
const FMTRACEFIELD endTransactionFields[] = {FM_LOOKUP_HEAD(ENDTRANSACTIONDATA),
                                             FM_FIELD(ENDTRANSACTIONDATA, usAction, FM_TRACE_USHORT),
                                             FM_LOOKUP_TAIL(ENDTRANSACTIONDATA)};

// When usParam is 1 at the end, the user access record follows under the name pChangeItemAccess,
// which is the name of the rule and not of a member.
const FMTRACERECORD traceChangeItemAccess =
    Record("CHANGEITEMACCESSDATA", sizeof(CHANGEITEMACCESSDATA), changeItemAccessFields);
const FMTRACERECORD traceCheckInItem = Record("CHECKINITEMDATA", sizeof(CHECKINITEMDATA), checkInItemFields);
const FMTRACERECORD traceCheckOutItem = Record("CHECKOUTITEMDATA", sizeof(CHECKOUTITEMDATA), checkOutItemFields);
const FMTRACERECORD traceStartTransaction =
    Record("STARTTRANSACTIONDATA", sizeof(STARTTRANSACTIONDATA), startTransactionFields);
const FMTRACERECORD traceEndTransaction =
    Record("ENDTRANSACTIONDATA", sizeof(ENDTRANSACTIONDATA), endTransactionFields);

} // namespace

// ---- attribute, index-class, view and index definitions ---------------------

namespace {

// One pair of attribute id and sort order. ulStruct is printed before them like in the other
// records.
const FMTRACEFIELD classIndexAttrFields[] = {
    FM_FIELD(CLASSINDEXATTRSTRUCT, ulStruct, FM_TRACE_ULONG),
    FM_FIELD(CLASSINDEXATTRSTRUCT, usAttrId, FM_TRACE_USHORT),
    FM_FIELD(CLASSINDEXATTRSTRUCT, usIndexSortOrder, FM_TRACE_USHORT),
};
const FMTRACERECORD traceClassIndexAttr =
    Record("CLASSINDEXATTRSTRUCT", sizeof(CLASSINDEXATTRSTRUCT), classIndexAttrFields);

// An index's attributes are written as their first entry.
const FMTRACEFIELD classIndexFields[] = {
    FM_FIELD(CLASSINDEXSTRUCT, ulStruct, FM_TRACE_ULONG),
    FM_FIELD(CLASSINDEXSTRUCT, fIndexFlags, FM_TRACE_ULONG),
    FM_NESTED(CLASSINDEXSTRUCT, pClassIndexAttr, traceClassIndexAttr),
    FM_FIELD(CLASSINDEXSTRUCT, usNbrAttrIds, FM_TRACE_USHORT),
    FM_CHARS(CLASSINDEXSTRUCT, szIndexName),
};
// Reached from ADDINDEXDATA only, at depth 1; the index attribute nested in it is at depth 2.
const FMTRACERECORD traceClassIndex = Record("CLASSINDEXSTRUCT", sizeof(CLASSINDEXSTRUCT), classIndexFields);

// pAttrInfo yields two lines, the field with its address and the header line of the record. The
// fields of the attribute do not follow, because FmTraceAttrInfoStruct is marked header-only, but
// a null or unreadable pointer still shows on the second line.
const FMTRACEFIELD createAttrFields[] = {FM_LOOKUP_HEAD(CREATEATTRDATA),
                                         FM_NESTED(CREATEATTRDATA, pAttrInfo, FmTraceAttrInfoStruct),
                                         FM_LOOKUP_TAIL(CREATEATTRDATA)};
// fOperations is printed after the two lines of pAttrInfo. Since the attribute information has no
// field lines, the trace shows that a change was asked for but not the new settings.
const FMTRACEFIELD modifyAttrFields[] = {
    FM_LOOKUP_HEAD(MODIFYATTRDATA), FM_FIELD(MODIFYATTRDATA, usAttributeId, FM_TRACE_USHORT),
    FM_NESTED(MODIFYATTRDATA, pAttrInfo, FmTraceAttrInfoStruct), FM_FIELD(MODIFYATTRDATA, fOperations, FM_TRACE_ULONG),
    FM_LOOKUP_TAIL(MODIFYATTRDATA)};
const FMTRACEFIELD deleteAttrFields[] = {FM_LOOKUP_HEAD(DELETEATTRDATA),
                                         FM_FIELD(DELETEATTRDATA, usAttributeId, FM_TRACE_USHORT),
                                         FM_LOOKUP_TAIL(DELETEATTRDATA)};
// The cross references found are not described: the call has no rule, so the end shows the
// RCSTRUCT only.
const FMTRACEFIELD xrefAttrFields[] = {
    FM_LOOKUP_HEAD(XREFATTRDATA), FM_FIELD(XREFATTRDATA, usAttributeId, FM_TRACE_USHORT), FM_LOOKUP_TAIL(XREFATTRDATA)};
// Two pointers called pClassAttrStruct can appear: one inside the class information, as
// pClassInfo->pClassAttrStruct at depth 2, and the block's own at depth 1. Each shows one element.
const FMTRACEFIELD createClassFields[] = {FM_LOOKUP_HEAD(CREATECLASSDATA),
                                          FM_NESTED(CREATECLASSDATA, pClassInfo, FmTraceClassInfoStruct),
                                          FM_FIELD(CREATECLASSDATA, usIndexClass, FM_TRACE_USHORT),
                                          FM_FIELD(CREATECLASSDATA, usACL, FM_TRACE_USHORT),
                                          FM_NESTED(CREATECLASSDATA, pClassAttrStruct, FmTraceClassAttrStruct),
                                          FM_LOOKUP_TAIL(CREATECLASSDATA)};
// Unlike the create block, this one has no attribute pointer of its own, so an attribute can be
// seen only below pClassInfo.
const FMTRACEFIELD modifyClassFields[] = {FM_LOOKUP_HEAD(MODIFYCLASSDATA),
                                          FM_NESTED(MODIFYCLASSDATA, pClassInfo, FmTraceClassInfoStruct),
                                          FM_FIELD(MODIFYCLASSDATA, usClassType, FM_TRACE_USHORT),
                                          FM_FIELD(MODIFYCLASSDATA, usID, FM_TRACE_USHORT),
                                          FM_FIELD(MODIFYCLASSDATA, fClassOperations, FM_TRACE_ULONG),
                                          FM_FIELD(MODIFYCLASSDATA, usACL, FM_TRACE_USHORT),
                                          FM_LOOKUP_TAIL(MODIFYCLASSDATA)};
// usClassType and usID have to be read together, as in the class information lookup; both are bare
// numbers.
const FMTRACEFIELD deleteClassFields[] = {
    FM_LOOKUP_HEAD(DELETECLASSDATA), FM_FIELD(DELETECLASSDATA, usClassType, FM_TRACE_USHORT),
    FM_FIELD(DELETECLASSDATA, usID, FM_TRACE_USHORT), FM_LOOKUP_TAIL(DELETECLASSDATA)};
// pClassIndex brings a pClassIndexAttr of its own, so an index attribute can be written twice,
// once as pClassIndex->pClassIndexAttr and once as pClassIndexAttr. The path shows which pointer a
// line came from.
const FMTRACEFIELD addIndexFields[] = {
    FM_LOOKUP_HEAD(ADDINDEXDATA), FM_FIELD(ADDINDEXDATA, usIndexClass, FM_TRACE_USHORT),
    FM_NESTED(ADDINDEXDATA, pClassIndex, traceClassIndex),
    FM_NESTED(ADDINDEXDATA, pClassIndexAttr, traceClassIndexAttr), FM_LOOKUP_TAIL(ADDINDEXDATA)};
// The index is given by name, so pszIndexName is followed as text, while its class is a number.
const FMTRACEFIELD deleteIndexFields[] = {
    FM_LOOKUP_HEAD(DELETEINDEXDATA), FM_FIELD(DELETEINDEXDATA, usIndexClass, FM_TRACE_USHORT),
    FM_FIELD(DELETEINDEXDATA, pszIndexName, FM_TRACE_TEXT), FM_LOOKUP_TAIL(DELETEINDEXDATA)};
// The indexes found have no rule in FmTraceResults, so CLASSINDEXSTRUCT lines appear only when an
// index is added.
const FMTRACEFIELD getClassIndexesFields[] = {FM_LOOKUP_HEAD(GETCLASSINDEXESDATA),
                                              FM_FIELD(GETCLASSINDEXESDATA, usIndexClass, FM_TRACE_USHORT),
                                              FM_LOOKUP_TAIL(GETCLASSINDEXESDATA)};
// The member is spelled usIdxClassID here and usIndexClass in the blocks above. The macro prints
// the exact member name, so a search of the trace has to use both.
const FMTRACEFIELD indexClassStatusFields[] = {FM_LOOKUP_HEAD(GETINDEXCLASSSTATUSDATA),
                                               FM_FIELD(GETINDEXCLASSSTATUSDATA, usIdxClassID, FM_TRACE_USHORT),
                                               FM_LOOKUP_TAIL(GETINDEXCLASSSTATUSDATA)};

const FMTRACERECORD traceCreateAttr = Record("CREATEATTRDATA", sizeof(CREATEATTRDATA), createAttrFields);
const FMTRACERECORD traceModifyAttr = Record("MODIFYATTRDATA", sizeof(MODIFYATTRDATA), modifyAttrFields);
const FMTRACERECORD traceDeleteAttr = Record("DELETEATTRDATA", sizeof(DELETEATTRDATA), deleteAttrFields);
const FMTRACERECORD traceXrefAttr = Record("XREFATTRDATA", sizeof(XREFATTRDATA), xrefAttrFields);
const FMTRACERECORD traceCreateClass = Record("CREATECLASSDATA", sizeof(CREATECLASSDATA), createClassFields);
const FMTRACERECORD traceModifyClass = Record("MODIFYCLASSDATA", sizeof(MODIFYCLASSDATA), modifyClassFields);
const FMTRACERECORD traceDeleteClass = Record("DELETECLASSDATA", sizeof(DELETECLASSDATA), deleteClassFields);
const FMTRACERECORD traceAddIndex = Record("ADDINDEXDATA", sizeof(ADDINDEXDATA), addIndexFields);
const FMTRACERECORD traceDeleteIndex = Record("DELETEINDEXDATA", sizeof(DELETEINDEXDATA), deleteIndexFields);
const FMTRACERECORD traceGetClassIndexes =
    Record("GETCLASSINDEXESDATA", sizeof(GETCLASSINDEXESDATA), getClassIndexesFields);
const FMTRACERECORD traceIndexClassStatus =
    Record("GETINDEXCLASSSTATUSDATA", sizeof(GETINDEXCLASSSTATUSDATA), indexClassStatusFields);

// ---- work baskets and work flows ----------------------------------------------------
// A flow's work baskets are written as the first of their ids; a flow's
// information block leaves its count flag out.
const FMTRACEFIELD workBasketInfoFields[] = {
    FM_FIELD(WORKBASKETINFOSTRUCT, cbStruct, FM_TRACE_ULONG),
    FM_CHARS(WORKBASKETINFOSTRUCT, szWorkBasketName),
    FM_CHARS(WORKBASKETINFOSTRUCT, chAccessListName),
    FM_FIELD(WORKBASKETINFOSTRUCT, usWBLoadLimit, FM_TRACE_USHORT),
    FM_FIELD(WORKBASKETINFOSTRUCT, bRemoveAfterIndex, FM_TRACE_BOOL),
    FM_FIELD(WORKBASKETINFOSTRUCT, bSystemCntl, FM_TRACE_BOOL),
    FM_CHARS(WORKBASKETINFOSTRUCT, szWBUsrFun),
    FM_CHARS(WORKBASKETINFOSTRUCT, szWBUsrDLL),
    FM_CHARS(WORKBASKETINFOSTRUCT, szWorkBasketPrivString),
};
// Shared by the create and modify blocks as input and by the rule for FM_FN_GETWORKBASKETINFO as
// output. Member and rule have the same name, so the fields read pWorkBasketInfo-> in start and
// end records alike.
const FMTRACERECORD traceWorkBasketInfo =
    Record("WORKBASKETINFOSTRUCT", sizeof(WORKBASKETINFOSTRUCT), workBasketInfoFields);
// pWbIds is followed with the text kind, which stops at the first NUL or after 32768 bytes.
// usNbrWbIds just before it is printed but does not steer the read.
const FMTRACEFIELD wfInfoFields[] = {
    FM_FIELD(WFINFOSTRUCT, cbStruct, FM_TRACE_ULONG),
    FM_CHARS(WFINFOSTRUCT, szWorkFlowName),
    FM_CHARS(WFINFOSTRUCT, chAccessListName),
    FM_FIELD(WFINFOSTRUCT, cmdHistoryLogDisposition, FM_TRACE_USHORT),
    FM_FIELD(WFINFOSTRUCT, usNbrItemsinWf, FM_TRACE_USHORT),
    FM_FIELD(WFINFOSTRUCT, usNbrWbIds, FM_TRACE_USHORT),
    FM_FIELD(WFINFOSTRUCT, pWbIds, FM_TRACE_TEXT),
    FM_CHARS(WFINFOSTRUCT, szWorkFlowPrivString),
};
// The path depends on the direction: pwfInfo-> in the create and modify blocks, pWFInfo-> for the
// result of FM_FN_GETWORKFLOWINFO. A search that minds upper and lower case finds only one of
// them.
const FMTRACERECORD traceWfInfo = Record("WFINFOSTRUCT", sizeof(WFINFOSTRUCT), wfInfoFields);

// The id of the new basket is not in this block. It comes back as a text in ulParam1, and the rule
// for function 140 writes it as wbItem when usParam is 1.
const FMTRACEFIELD createWorkBasketFields[] = {FM_LOOKUP_HEAD(CREATEWORKBASKETDATA),
                                               FM_NESTED(CREATEWORKBASKETDATA, pWorkBasketInfo, traceWorkBasketInfo),
                                               FM_LOOKUP_TAIL(CREATEWORKBASKETDATA)};
// The basket to change is given by pWBitemID, and all described fields of pWorkBasketInfo are
// written, changed or not.
const FMTRACEFIELD modifyWorkBasketFields[] = {
    FM_LOOKUP_HEAD(MODIFYWORKBASKETDATA), FM_FIELD(MODIFYWORKBASKETDATA, pWBitemID, FM_TRACE_TEXT),
    FM_NESTED(MODIFYWORKBASKETDATA, pWorkBasketInfo, traceWorkBasketInfo), FM_LOOKUP_TAIL(MODIFYWORKBASKETDATA)};
const FMTRACEFIELD deleteWorkBasketFields[] = {FM_LOOKUP_HEAD(DELETEWORKBASKETDATA),
                                               FM_FIELD(DELETEWORKBASKETDATA, pWBitemID, FM_TRACE_TEXT),
                                               FM_LOOKUP_TAIL(DELETEWORKBASKETDATA)};
// Work-basket ids can show twice, from the block's own pWbIds and from pwfInfo->pWbIds. The id of
// the new flow follows at the end as wfItem, when usParam is 1.
const FMTRACEFIELD createWorkFlowFields[] = {
    FM_LOOKUP_HEAD(CREATEWORKFLOWDATA), FM_NESTED(CREATEWORKFLOWDATA, pwfInfo, traceWfInfo),
    FM_FIELD(CREATEWORKFLOWDATA, pWbIds, FM_TRACE_TEXT), FM_LOOKUP_TAIL(CREATEWORKFLOWDATA)};
// Has no pWbIds of its own, so basket ids appear only as pwfInfo->pWbIds.
const FMTRACEFIELD modifyWorkFlowFields[] = {
    FM_LOOKUP_HEAD(MODIFYWORKFLOWDATA), FM_FIELD(MODIFYWORKFLOWDATA, pitemidWF, FM_TRACE_TEXT),
    FM_NESTED(MODIFYWORKFLOWDATA, pwfInfo, traceWfInfo), FM_LOOKUP_TAIL(MODIFYWORKFLOWDATA)};
const FMTRACEFIELD deleteWorkFlowFields[] = {FM_LOOKUP_HEAD(DELETEWORKFLOWDATA),
                                             FM_FIELD(DELETEWORKFLOWDATA, pitemidWF, FM_TRACE_TEXT),
                                             FM_LOOKUP_TAIL(DELETEWORKFLOWDATA)};
// The baskets found have no result rule, and the same holds for the flows of the next block. Only
// the raw parameters of the RCSTRUCT hint at them.
const FMTRACEFIELD listWorkBasketFields[] = {FM_LOOKUP_HEAD(LISTWORKBASKETDATA), FM_LOOKUP_TAIL(LISTWORKBASKETDATA)};
const FMTRACEFIELD listWorkFlowsFields[] = {FM_LOOKUP_HEAD(LISTWORKFLOWSDATA), FM_LOOKUP_TAIL(LISTWORKFLOWSDATA)};
// One id goes in. The answer is written at the end when usParam is not 0, with the description the
// create block uses for its input.
const FMTRACEFIELD getWorkBasketInfoFields[] = {FM_LOOKUP_HEAD(GETWORKBASKETINFODATA),
                                                FM_FIELD(GETWORKBASKETINFODATA, pitemidWB, FM_TRACE_TEXT),
                                                FM_LOOKUP_TAIL(GETWORKBASKETINFODATA)};
// The flow id is called pszWorkflowItemID here and pitemidWF in the modify and delete blocks; the
// trace keeps each member's own name.
const FMTRACEFIELD getWorkFlowInfoFields[] = {FM_LOOKUP_HEAD(GETWORKFLOWINFODATA),
                                              FM_FIELD(GETWORKFLOWINFODATA, pszWorkflowItemID, FM_TRACE_TEXT),
                                              FM_LOOKUP_TAIL(GETWORKFLOWINFODATA)};
const FMTRACEFIELD xrefWorkFlowFields[] = {FM_LOOKUP_HEAD(XREFWORKFLOWDATA),
                                           FM_FIELD(XREFWORKFLOWDATA, pszWorkflowItemID, FM_TRACE_TEXT),
                                           FM_LOOKUP_TAIL(XREFWORKFLOWDATA)};

const FMTRACERECORD traceCreateWorkBasket =
    Record("CREATEWORKBASKETDATA", sizeof(CREATEWORKBASKETDATA), createWorkBasketFields);
const FMTRACERECORD traceModifyWorkBasket =
    Record("MODIFYWORKBASKETDATA", sizeof(MODIFYWORKBASKETDATA), modifyWorkBasketFields);
const FMTRACERECORD traceDeleteWorkBasket =
    Record("DELETEWORKBASKETDATA", sizeof(DELETEWORKBASKETDATA), deleteWorkBasketFields);
const FMTRACERECORD traceCreateWorkFlow =
    Record("CREATEWORKFLOWDATA", sizeof(CREATEWORKFLOWDATA), createWorkFlowFields);
const FMTRACERECORD traceModifyWorkFlow =
    Record("MODIFYWORKFLOWDATA", sizeof(MODIFYWORKFLOWDATA), modifyWorkFlowFields);
const FMTRACERECORD traceDeleteWorkFlow =
    Record("DELETEWORKFLOWDATA", sizeof(DELETEWORKFLOWDATA), deleteWorkFlowFields);
const FMTRACERECORD traceListWorkBaskets =
    Record("LISTWORKBASKETDATA", sizeof(LISTWORKBASKETDATA), listWorkBasketFields);
const FMTRACERECORD traceListWorkFlows = Record("LISTWORKFLOWSDATA", sizeof(LISTWORKFLOWSDATA), listWorkFlowsFields);
const FMTRACERECORD traceGetWorkBasketInfo =
    Record("GETWORKBASKETINFODATA", sizeof(GETWORKBASKETINFODATA), getWorkBasketInfoFields);
const FMTRACERECORD traceGetWorkFlowInfo =
    Record("GETWORKFLOWINFODATA", sizeof(GETWORKFLOWINFODATA), getWorkFlowInfoFields);
// The last record of this group. The argument tables name these constants by address, so they may
// stand in any order as long as they come before argRecords.
const FMTRACERECORD traceXrefWorkFlow = Record("XREFWORKFLOWDATA", sizeof(XREFWORKFLOWDATA), xrefWorkFlowFields);

} // namespace

// ---- work in process: work flows and work-basket items ----------------------

namespace {

// A negative sPriority is written as its unsigned 16-bit value.
const FMTRACEFIELD startWorkFlowFields[] = {FM_LOOKUP_HEAD(STARTWORKFLOWDATA),
                                            FM_FIELD(STARTWORKFLOWDATA, pitemidItem, FM_TRACE_TEXT),
                                            FM_FIELD(STARTWORKFLOWDATA, pszWorkflowItemID, FM_TRACE_TEXT),
                                            FM_FIELD(STARTWORKFLOWDATA, usInitialPriority, FM_TRACE_USHORT),
                                            FM_FIELD(STARTWORKFLOWDATA, pitemidWB, FM_TRACE_TEXT),
                                            FM_FIELD(STARTWORKFLOWDATA, fOverload, FM_TRACE_BOOL),
                                            FM_LOOKUP_TAIL(STARTWORKFLOWDATA)};
// With the unsigned kind a sPriority of -1 appears as 65535, and 5 as 5. The SHORT kind would
// print the sign.
const FMTRACEFIELD routeWipItemFields[] = {FM_LOOKUP_HEAD(ROUTEWIPITEMDATA),
                                           FM_FIELD(ROUTEWIPITEMDATA, pitemidWipItem, FM_TRACE_TEXT),
                                           FM_FIELD(ROUTEWIPITEMDATA, pitemidWB, FM_TRACE_TEXT),
                                           FM_FIELD(ROUTEWIPITEMDATA, fOverload, FM_TRACE_BOOL),
                                           FM_FIELD(ROUTEWIPITEMDATA, sPriority, FM_TRACE_USHORT),
                                           FM_LOOKUP_TAIL(ROUTEWIPITEMDATA)};
// Both the item and the new flow are ids that are followed as texts.
const FMTRACEFIELD changeWorkFlowFields[] = {
    FM_LOOKUP_HEAD(CHANGEWORKFLOWDATA), FM_FIELD(CHANGEWORKFLOWDATA, pitemidWipItem, FM_TRACE_TEXT),
    FM_FIELD(CHANGEWORKFLOWDATA, pszWorkflowItemID, FM_TRACE_TEXT), FM_LOOKUP_TAIL(CHANGEWORKFLOWDATA)};
// This list and the one for removal from a flow are alike, one item id each. The function name on
// the first line of the record and the type name on the header line tell them apart.
const FMTRACEFIELD completeWorkFlowFields[] = {FM_LOOKUP_HEAD(COMPLETEWORKFLOWDATA),
                                               FM_FIELD(COMPLETEWORKFLOWDATA, pitemidWipItem, FM_TRACE_TEXT),
                                               FM_LOOKUP_TAIL(COMPLETEWORKFLOWDATA)};
const FMTRACEFIELD removeFromWorkFlowFields[] = {FM_LOOKUP_HEAD(REMOVEFROMWORKFLOWDATA),
                                                 FM_FIELD(REMOVEFROMWORKFLOWDATA, pitemidWipItem, FM_TRACE_TEXT),
                                                 FM_LOOKUP_TAIL(REMOVEFROMWORKFLOWDATA)};
// The basket comes before the item, while STARTWORKFLOWDATA names the item first and the basket
// later. The lines follow each record's own order, so go by the names and not by the position.
const FMTRACEFIELD addWorkBasketItemFields[] = {FM_LOOKUP_HEAD(ADDWORKBASKETITEMDATA),
                                                FM_FIELD(ADDWORKBASKETITEMDATA, pitemidWB, FM_TRACE_TEXT),
                                                FM_FIELD(ADDWORKBASKETITEMDATA, pitemidItem, FM_TRACE_TEXT),
                                                FM_FIELD(ADDWORKBASKETITEMDATA, usInitialPriority, FM_TRACE_USHORT),
                                                FM_FIELD(ADDWORKBASKETITEMDATA, fOverload, FM_TRACE_BOOL),
                                                FM_LOOKUP_TAIL(ADDWORKBASKETITEMDATA)};
const FMTRACEFIELD removeWorkBasketItemFields[] = {
    FM_LOOKUP_HEAD(REMOVEWORKBASKETITEMDATA), FM_FIELD(REMOVEWORKBASKETITEMDATA, pitemidWB, FM_TRACE_TEXT),
    FM_FIELD(REMOVEWORKBASKETITEMDATA, pitemidItem, FM_TRACE_TEXT), FM_LOOKUP_TAIL(REMOVEWORKBASKETITEMDATA)};
// The item found comes back in ulParam2 and not in ulParam1, so the rule for function 34 tests and
// reads the second parameter. fOpen prints as TRUE or FALSE.
const FMTRACEFIELD nextWorkBasketItemFields[] = {
    FM_LOOKUP_HEAD(GETNEXTWORKBASKETITEMDATA), FM_FIELD(GETNEXTWORKBASKETITEMDATA, pitemidWB, FM_TRACE_TEXT),
    FM_FIELD(GETNEXTWORKBASKETITEMDATA, fOpen, FM_TRACE_BOOL),
    FM_FIELD(GETNEXTWORKBASKETITEMDATA, usAccessLevel, FM_TRACE_USHORT), FM_LOOKUP_TAIL(GETNEXTWORKBASKETITEMDATA)};
// usPriorityValue is unsigned by its kind, so values above 32767 print as they are.
const FMTRACEFIELD setPriorityFields[] = {FM_LOOKUP_HEAD(SETWORKBASKETITEMPRIORITYDATA),
                                          FM_FIELD(SETWORKBASKETITEMPRIORITYDATA, pitemidWBItem, FM_TRACE_TEXT),
                                          FM_FIELD(SETWORKBASKETITEMPRIORITYDATA, usPriorityValue, FM_TRACE_USHORT),
                                          FM_LOOKUP_TAIL(SETWORKBASKETITEMPRIORITYDATA)};
// Only the item id goes in. At the end the rule for function 39 writes the text at ulParam1 as
// pszTimestamp, when usParam is not 0.
const FMTRACEFIELD getPriorityFields[] = {FM_LOOKUP_HEAD(GETWORKBASKETITEMPRIORITYDATA),
                                          FM_FIELD(GETWORKBASKETITEMPRIORITYDATA, pitemidWBItem, FM_TRACE_TEXT),
                                          FM_LOOKUP_TAIL(GETWORKBASKETITEMPRIORITYDATA)};
// The basket id that comes back is a text in ulParam1, written as wbItem by the rule for function
// 46 when usParam is 1.
const FMTRACEFIELD nextWorkBasketFields[] = {FM_LOOKUP_HEAD(NEXTWORKBASKETINWORKFLOWDATA),
                                             FM_FIELD(NEXTWORKBASKETINWORKFLOWDATA, pitemidWipItem, FM_TRACE_TEXT),
                                             FM_LOOKUP_TAIL(NEXTWORKBASKETINWORKFLOWDATA)};

const FMTRACERECORD traceStartWorkFlow = Record("STARTWORKFLOWDATA", sizeof(STARTWORKFLOWDATA), startWorkFlowFields);
const FMTRACERECORD traceRouteWipItem = Record("ROUTEWIPITEMDATA", sizeof(ROUTEWIPITEMDATA), routeWipItemFields);
const FMTRACERECORD traceChangeWorkFlow =
    Record("CHANGEWORKFLOWDATA", sizeof(CHANGEWORKFLOWDATA), changeWorkFlowFields);
const FMTRACERECORD traceCompleteWorkFlow =
    Record("COMPLETEWORKFLOWDATA", sizeof(COMPLETEWORKFLOWDATA), completeWorkFlowFields);
const FMTRACERECORD traceRemoveFromWorkFlow =
    Record("REMOVEFROMWORKFLOWDATA", sizeof(REMOVEFROMWORKFLOWDATA), removeFromWorkFlowFields);
const FMTRACERECORD traceAddWorkBasketItem =
    Record("ADDWORKBASKETITEMDATA", sizeof(ADDWORKBASKETITEMDATA), addWorkBasketItemFields);
const FMTRACERECORD traceRemoveWorkBasketItem =
    Record("REMOVEWORKBASKETITEMDATA", sizeof(REMOVEWORKBASKETITEMDATA), removeWorkBasketItemFields);
const FMTRACERECORD traceNextWorkBasketItem =
    Record("GETNEXTWORKBASKETITEMDATA", sizeof(GETNEXTWORKBASKETITEMDATA), nextWorkBasketItemFields);
const FMTRACERECORD traceSetPriority =
    Record("SETWORKBASKETITEMPRIORITYDATA", sizeof(SETWORKBASKETITEMPRIORITYDATA), setPriorityFields);
const FMTRACERECORD traceGetPriority =
    Record("GETWORKBASKETITEMPRIORITYDATA", sizeof(GETWORKBASKETITEMPRIORITYDATA), getPriorityFields);
const FMTRACERECORD traceNextWorkBasket =
    Record("NEXTWORKBASKETINWORKFLOWDATA", sizeof(NEXTWORKBASKETINWORKFLOWDATA), nextWorkBasketFields);

} // namespace

// ---- suspension and history of items ------------------------------------------

namespace {

// The class list of the criteria is not written.
const FMTRACEFIELD relCriteriaFields[] = {
    FM_FIELD(RELCRITERIASTRUCT, ulStruct, FM_TRACE_ULONG),
    FM_FIELD(RELCRITERIASTRUCT, usReleaseType, FM_TRACE_USHORT),
    FM_CHARS(RELCRITERIASTRUCT, itemidDeadlineWB),
    FM_CHARS(RELCRITERIASTRUCT, tsExpDateTime),
    FM_CHARS(RELCRITERIASTRUCT, itemidReadyWB),
    FM_FIELD(RELCRITERIASTRUCT, usNumAwaitedClasses, FM_TRACE_USHORT),
};
// Serves both directions: nested in the suspend block as input, and written as pRelCriteriaStruct
// when the criteria are asked for. In both, usNumAwaitedClasses is all that shows of the awaited
// classes.
const FMTRACERECORD traceRelCriteria = Record("RELCRITERIASTRUCT", sizeof(RELCRITERIASTRUCT), relCriteriaFields);

// The criteria are followed to depth 1 and hold no further pointers that are described. A null
// pReleaseCriteria leaves a 0 and a (NULL) header line.
const FMTRACEFIELD suspendItemFields[] = {
    FM_LOOKUP_HEAD(SUSPENDITEMDATA), FM_FIELD(SUSPENDITEMDATA, pitemidItem, FM_TRACE_TEXT),
    FM_NESTED(SUSPENDITEMDATA, pReleaseCriteria, traceRelCriteria), FM_LOOKUP_TAIL(SUSPENDITEMDATA)};
// Only the item id goes in; the criteria are written at the end from ulParam1 when it is set.
const FMTRACEFIELD getSuspendCriteriaFields[] = {FM_LOOKUP_HEAD(GETSUSPENDCRITERIADATA),
                                                 FM_FIELD(GETSUSPENDCRITERIADATA, pitemidItem, FM_TRACE_TEXT),
                                                 FM_LOOKUP_TAIL(GETSUSPENDCRITERIADATA)};
const FMTRACEFIELD activateItemFields[] = {FM_LOOKUP_HEAD(ACTIVATEITEMDATA),
                                           FM_FIELD(ACTIVATEITEMDATA, pitemidItem, FM_TRACE_TEXT),
                                           FM_LOOKUP_TAIL(ACTIVATEITEMDATA)};
// fCurrentHistoryRequest is a number, and the history found has no result rule, so its entries do
// not appear in the trace.
const FMTRACEFIELD listHistoryFields[] = {
    FM_LOOKUP_HEAD(LISTHISTORYDATA), FM_FIELD(LISTHISTORYDATA, pitemidItem, FM_TRACE_TEXT),
    FM_FIELD(LISTHISTORYDATA, fCurrentHistoryRequest, FM_TRACE_ULONG), FM_LOOKUP_TAIL(LISTHISTORYDATA)};
// sEventCode uses the SHORT kind and keeps its sign, unlike the priorities of the work-flow calls.
// pszEvent and pszLocation are followed, so their wording appears in the trace.
const FMTRACEFIELD writeHistoryFields[] = {
    FM_LOOKUP_HEAD(WRITEHISTORYDATA),
    FM_FIELD(WRITEHISTORYDATA, pszItemID, FM_TRACE_TEXT),
    FM_FIELD(WRITEHISTORYDATA, sEventCode, FM_TRACE_SHORT),
    FM_FIELD(WRITEHISTORYDATA, pszEvent, FM_TRACE_TEXT),
    FM_FIELD(WRITEHISTORYDATA, pszLocation, FM_TRACE_TEXT),
    FM_LOOKUP_TAIL(WRITEHISTORYDATA),
};
const FMTRACEFIELD deleteHistoryFields[] = {FM_LOOKUP_HEAD(DELETEHISTORYDATA),
                                            FM_FIELD(DELETEHISTORYDATA, pitemidItem, FM_TRACE_TEXT),
                                            FM_LOOKUP_TAIL(DELETEHISTORYDATA)};

const FMTRACERECORD traceSuspendItem = Record("SUSPENDITEMDATA", sizeof(SUSPENDITEMDATA), suspendItemFields);
const FMTRACERECORD traceGetSuspendCriteria =
    Record("GETSUSPENDCRITERIADATA", sizeof(GETSUSPENDCRITERIADATA), getSuspendCriteriaFields);
const FMTRACERECORD traceActivateItem = Record("ACTIVATEITEMDATA", sizeof(ACTIVATEITEMDATA), activateItemFields);
const FMTRACERECORD traceListHistory = Record("LISTHISTORYDATA", sizeof(LISTHISTORYDATA), listHistoryFields);
const FMTRACERECORD traceWriteHistory = Record("WRITEHISTORYDATA", sizeof(WRITEHISTORYDATA), writeHistoryFields);
const FMTRACERECORD traceDeleteHistory = Record("DELETEHISTORYDATA", sizeof(DELETEHISTORYDATA), deleteHistoryFields);

// The argument blocks of the suspension and history calls by function number.
template <typename Table>
constexpr void AddHistoryRecords(Table &table)
{
    // Runs inside the initialiser of argRecords, so these assignments are made by the compiler.
    // The records above only have to be declared by then, since their addresses are stored and
    // their contents are not read.
    table[FM_FN_SUSPENDITEM] = &traceSuspendItem;
    table[FM_FN_GETSUSPENDCRITERIA] = &traceGetSuspendCriteria;
    table[FM_FN_ACTIVATEITEM] = &traceActivateItem;
    table[FM_FN_LISTHISTORY] = &traceListHistory;
    table[FM_FN_WRITEHISTORYEVENT] = &traceWriteHistory;
    table[FM_FN_DELETEHISTORY] = &traceDeleteHistory;
}

} // namespace

namespace {

// ---- users and groups, privilege sets and access lists ----------------------------
// A user record shows neither its names nor its password; a privilege set
// its flags only.
const FMTRACEFIELD userInfoFields[] = {FM_FIELD(USERINFOSTRUCT, ulStruct, FM_TRACE_ULONG),
                                       FM_FIELD(USERINFOSTRUCT, sPatronSecurity, FM_TRACE_SHORT),
                                       FM_FIELD(USERINFOSTRUCT, sDfltItemSecurity, FM_TRACE_SHORT)};
// The members that are left out are not entered as hidden fields either, so this list does not
// tell what else USERINFOSTRUCT holds. Its declaration does, and a member added to the list will
// be written.
const FMTRACERECORD traceUserInfo = Record("USERINFOSTRUCT", sizeof(USERINFOSTRUCT), userInfoFields);
const FMTRACEFIELD privilegeFields[] = {FM_FIELD(PRIVILEGESTRUCT, ulStruct, FM_TRACE_ULONG),
                                        FM_FIELD(PRIVILEGESTRUCT, usPrivID, FM_TRACE_USHORT),
                                        FM_CHARS(PRIVILEGESTRUCT, szPrivilege)};
// Nested by the blocks that add and modify a privilege set, through pPrivStruct in both, so their
// lines have the same names.
const FMTRACERECORD tracePrivilege = Record("PRIVILEGESTRUCT", sizeof(PRIVILEGESTRUCT), privilegeFields);
const FMTRACEFIELD accessDataFields[] = {FM_FIELD(ACCESSDATA, cbStruct, FM_TRACE_ULONG),
                                         FM_FIELD(ACCESSDATA, ulRowCommand, FM_TRACE_ULONG),
                                         FM_FIELD(ACCESSDATA, usPatronType, FM_TRACE_ULONG),
                                         FM_CHARS(ACCESSDATA, chPatron), FM_CHARS(ACCESSDATA, chPrivName)};
// One entry stands for the whole list: pAccessEntries is copied once, and usAccessEntryCount is
// printed after it.
const FMTRACERECORD traceAccessData = Record("ACCESSDATA", sizeof(ACCESSDATA), accessDataFields);

// Makes two constants for a block whose only member of its own is one text: the array var##Fields
// and the record var that points to it. #rec prints the struct's name as the heading. The final
// semicolon comes from the line that uses the macro.
#define FM_USERS_TEXT_RECORD(var, rec, field)                                                     \
    const FMTRACEFIELD var##Fields[] = {FM_LOOKUP_HEAD(rec), FM_FIELD(rec, field, FM_TRACE_TEXT), \
                                        FM_LOOKUP_TAIL(rec)};                                     \
    const FMTRACERECORD var = Record(#rec, sizeof(rec), var##Fields)
// Expands to traceDeleteUserFields and traceDeleteUser. Only the second is named in argRecords;
// the first is reached through it.
FM_USERS_TEXT_RECORD(traceDeleteUser, DELETEUSERDATA, pszUserName);
FM_USERS_TEXT_RECORD(traceListUser, LISTUSERDATA, pszUserName);
// This block is asked by user name, while traceUsersInGroup below is asked by group name. The
// member given as the third argument must exist in the struct, or offsetof does not compile.
FM_USERS_TEXT_RECORD(traceGroupsOfUser, LISTGROUPSOFUSERDATA, pszUserName);
FM_USERS_TEXT_RECORD(traceAddGroup, ADDGROUPDATA, pszGroupName);
FM_USERS_TEXT_RECORD(traceDeleteGroup, DELETEGROUPDATA, pszGroupName);
FM_USERS_TEXT_RECORD(traceListGroups, LISTGROUPSDATA, pszGroupName);
FM_USERS_TEXT_RECORD(traceUsersInGroup, LISTUSERSINGROUPDATA, pszGroupName);
FM_USERS_TEXT_RECORD(traceDeletePrivSet, DELPRIVILEGEDATA, pszPrivName);
FM_USERS_TEXT_RECORD(traceListPrivSet, LSTPRIVILEGEDATA, pszPrivName);
// The last use before the macro is undefined. Blocks with two texts or with a nested record are
// written out by hand below.
FM_USERS_TEXT_RECORD(traceListAccessLists, LISTACCESSLISTSDATA, pszAccessName);
#undef FM_USERS_TEXT_RECORD

const FMTRACEFIELD addUserFields[] = {FM_LOOKUP_HEAD(ADDUSERDATA), FM_NESTED(ADDUSERDATA, pUserInfo, traceUserInfo),
                                      FM_LOOKUP_TAIL(ADDUSERDATA)};
const FMTRACERECORD traceAddUser = Record("ADDUSERDATA", sizeof(ADDUSERDATA), addUserFields);
// fModFlag follows the lines of the user record. It is a bare number, and the user record prints
// the same three fields whatever it holds.
const FMTRACEFIELD modifyUserFields[] = {
    FM_LOOKUP_HEAD(MODIFYUSERDATA), FM_NESTED(MODIFYUSERDATA, pUserInfo, traceUserInfo),
    FM_FIELD(MODIFYUSERDATA, fModFlag, FM_TRACE_ULONG), FM_LOOKUP_TAIL(MODIFYUSERDATA)};
const FMTRACERECORD traceModifyUser = Record("MODIFYUSERDATA", sizeof(MODIFYUSERDATA), modifyUserFields);
// Old and new name are both followed as texts. If pszNewGroupName is null, nothing stands after
// its equals sign; an empty name prints as (NULL).
const FMTRACEFIELD modifyGroupFields[] = {
    FM_LOOKUP_HEAD(MODIFYGROUPDATA), FM_FIELD(MODIFYGROUPDATA, pszGroupName, FM_TRACE_TEXT),
    FM_FIELD(MODIFYGROUPDATA, pszNewGroupName, FM_TRACE_TEXT), FM_LOOKUP_TAIL(MODIFYGROUPDATA)};
const FMTRACERECORD traceModifyGroup = Record("MODIFYGROUPDATA", sizeof(MODIFYGROUPDATA), modifyGroupFields);
const FMTRACEFIELD addMemberFields[] = {
    FM_LOOKUP_HEAD(ADDUSERTOGROUPDATA), FM_FIELD(ADDUSERTOGROUPDATA, pszGroupName, FM_TRACE_TEXT),
    FM_FIELD(ADDUSERTOGROUPDATA, pszUserName, FM_TRACE_TEXT), FM_LOOKUP_TAIL(ADDUSERTOGROUPDATA)};
const FMTRACERECORD traceAddMember = Record("ADDUSERTOGROUPDATA", sizeof(ADDUSERTOGROUPDATA), addMemberFields);
// The user comes before the group here, while the block that adds a member lists the group first.
// The lines keep that order, so read them by name.
const FMTRACEFIELD removeMemberFields[] = {
    FM_LOOKUP_HEAD(REMOVEUSERFROMGROUPDATA), FM_FIELD(REMOVEUSERFROMGROUPDATA, pszUserName, FM_TRACE_TEXT),
    FM_FIELD(REMOVEUSERFROMGROUPDATA, pszGroupName, FM_TRACE_TEXT), FM_LOOKUP_TAIL(REMOVEUSERFROMGROUPDATA)};
const FMTRACERECORD traceRemoveMember =
    Record("REMOVEUSERFROMGROUPDATA", sizeof(REMOVEUSERFROMGROUPDATA), removeMemberFields);
const FMTRACEFIELD addPrivFields[] = {FM_LOOKUP_HEAD(ADDPRIVILEGEDATA),
                                      FM_NESTED(ADDPRIVILEGEDATA, pPrivStruct, tracePrivilege),
                                      FM_LOOKUP_TAIL(ADDPRIVILEGEDATA)};
const FMTRACERECORD traceAddPriv = Record("ADDPRIVILEGEDATA", sizeof(ADDPRIVILEGEDATA), addPrivFields);
// The same nested record as for adding a set, with fModFlag after it as a number.
const FMTRACEFIELD modPrivFields[] = {
    FM_LOOKUP_HEAD(MODPRIVILEGEDATA), FM_NESTED(MODPRIVILEGEDATA, pPrivStruct, tracePrivilege),
    FM_FIELD(MODPRIVILEGEDATA, fModFlag, FM_TRACE_ULONG), FM_LOOKUP_TAIL(MODPRIVILEGEDATA)};
const FMTRACERECORD traceModPriv = Record("MODPRIVILEGEDATA", sizeof(MODPRIVILEGEDATA), modPrivFields);
// Name and description of the list are texts, usACLAction is a number, and one entry of the list
// is shown before the count.
const FMTRACEFIELD updateAclFields[] = {FM_LOOKUP_HEAD(UPDATEACCESSLISTDATA),
                                        FM_FIELD(UPDATEACCESSLISTDATA, pszACLName, FM_TRACE_TEXT),
                                        FM_FIELD(UPDATEACCESSLISTDATA, pszACLDescription, FM_TRACE_TEXT),
                                        FM_FIELD(UPDATEACCESSLISTDATA, usACLAction, FM_TRACE_USHORT),
                                        FM_NESTED(UPDATEACCESSLISTDATA, pAccessEntries, traceAccessData),
                                        FM_FIELD(UPDATEACCESSLISTDATA, usAccessEntryCount, FM_TRACE_USHORT),
                                        FM_LOOKUP_TAIL(UPDATEACCESSLISTDATA)};
const FMTRACERECORD traceUpdateAcl = Record("UPDATEACCESSLISTDATA", sizeof(UPDATEACCESSLISTDATA), updateAclFields);

// These numbers agree with the positions in callNames of fmtrace.cpp: 13 is QX3CREATEWORKFLOW
// there and 148 is QX3QUERYCLASSPRIV. A number changed in one place has to be changed in the
// other.
constexpr ULONG fnCreateWorkFlow = 13;
constexpr ULONG fnGetNextWorkBasketItem = 34;
constexpr ULONG fnGetObjectFileName = 35;
constexpr ULONG fnGetWorkBasketItemPriority = 39;
constexpr ULONG fnGetNextWorkBasketInWorkFlow = 46;
constexpr ULONG fnCreateItem = 68;
constexpr ULONG fnDeleteObjectReference = 72;
constexpr ULONG fnGetSessionType = 82;
// Used for the argument block of the logon and for its two result rules, so the three stay
// together when the number changes.
constexpr ULONG fnLogon = 86;
constexpr ULONG fnLogoff = 87;
constexpr ULONG fnOpenItemAttr = 92;
constexpr ULONG fnReadAttr = 96;
constexpr ULONG fnCreateWorkBasket = 140;
constexpr ULONG fnListServers = 146;
// Used twice: to enter the argument block, and in FmTraceHasEndRecords to leave out the end
// records of the same call.
constexpr ULONG fnGetLibSessionInfo = 147;
// Serves FmTraceHasEndRecords and the range check below; the argument block of the call is entered
// under FM_FN_QUERYCLASSPRIV.
constexpr ULONG fnQueryClassPriv = 148;

// Content classes, object servers, collections and national languages.
const FMTRACEFIELD contentClassInfoFields[] = {FM_FIELD(CONTENTCLASSINFO, cbStruct, FM_TRACE_ULONG),
                                               FM_FIELD(CONTENTCLASSINFO, usContentClsID, FM_TRACE_USHORT)};
const FMTRACERECORD traceContentClassInfo =
    Record("CONTENTCLASSINFO", sizeof(CONTENTCLASSINFO), contentClassInfoFields);
// Nests the class information, of which cbStruct and usContentClsID are described, so no other
// member of it can appear.
const FMTRACEFIELD addContentClassFields[] = {FM_LOOKUP_HEAD(ADDCONTENTCLASSDATA),
                                              FM_NESTED(ADDCONTENTCLASSDATA, pContentClsInfo, traceContentClassInfo),
                                              FM_LOOKUP_TAIL(ADDCONTENTCLASSDATA)};
const FMTRACEFIELD modifyContentClassFields[] = {
    FM_LOOKUP_HEAD(MODIFYCONTENTCLASSDATA), FM_NESTED(MODIFYCONTENTCLASSDATA, pContentClsInfo, traceContentClassInfo),
    FM_LOOKUP_TAIL(MODIFYCONTENTCLASSDATA)};
// Carries the id in the block itself, so no CONTENTCLASSINFO is read for a deletion.
const FMTRACEFIELD deleteContentClassFields[] = {FM_LOOKUP_HEAD(DELETECONTENTCLASSDATA),
                                                 FM_FIELD(DELETECONTENTCLASSDATA, usContentClsID, FM_TRACE_USHORT),
                                                 FM_LOOKUP_TAIL(DELETECONTENTCLASSDATA)};
const FMTRACEFIELD listContentClassFields[] = {FM_LOOKUP_HEAD(LISTCONTENTCLASSDATA),
                                               FM_FIELD(LISTCONTENTCLASSDATA, usContentClsType, FM_TRACE_USHORT),
                                               FM_LOOKUP_TAIL(LISTCONTENTCLASSDATA)};
const FMTRACEFIELD listObjServFields[] = {FM_LOOKUP_HEAD(LISTOBJSERVDATA), FM_LOOKUP_TAIL(LISTOBJSERVDATA)};
// pszObjServName is followed as text. The collections found have no result rule, like the results
// of the other list calls of this group.
const FMTRACEFIELD listObjServCollFields[] = {FM_LOOKUP_HEAD(LISTOBJSERVCOLLDATA),
                                              FM_FIELD(LISTOBJSERVCOLLDATA, pszObjServName, FM_TRACE_TEXT),
                                              FM_LOOKUP_TAIL(LISTOBJSERVCOLLDATA)};
// action is printed as a number; the code and the name of the language are followed as texts.
const FMTRACEFIELD defineNatLangFields[] = {
    FM_LOOKUP_HEAD(DEFINENATLANGDATA), FM_FIELD(DEFINENATLANGDATA, action, FM_TRACE_ULONG),
    FM_FIELD(DEFINENATLANGDATA, pszLanguageCode, FM_TRACE_TEXT),
    FM_FIELD(DEFINENATLANGDATA, pszLanguageName, FM_TRACE_TEXT), FM_LOOKUP_TAIL(DEFINENATLANGDATA)};
const FMTRACEFIELD listNatLangFields[] = {FM_LOOKUP_HEAD(LISTNATLANGDATA), FM_LOOKUP_TAIL(LISTNATLANGDATA)};

const FMTRACERECORD traceAddContentClass =
    Record("ADDCONTENTCLASSDATA", sizeof(ADDCONTENTCLASSDATA), addContentClassFields);
const FMTRACERECORD traceModifyContentClass =
    Record("MODIFYCONTENTCLASSDATA", sizeof(MODIFYCONTENTCLASSDATA), modifyContentClassFields);
const FMTRACERECORD traceDeleteContentClass =
    Record("DELETECONTENTCLASSDATA", sizeof(DELETECONTENTCLASSDATA), deleteContentClassFields);
const FMTRACERECORD traceListContentClass =
    Record("LISTCONTENTCLASSDATA", sizeof(LISTCONTENTCLASSDATA), listContentClassFields);
const FMTRACERECORD traceListObjServ = Record("LISTOBJSERVDATA", sizeof(LISTOBJSERVDATA), listObjServFields);
const FMTRACERECORD traceListObjServColl =
    Record("LISTOBJSERVCOLLDATA", sizeof(LISTOBJSERVCOLLDATA), listObjServCollFields);
const FMTRACERECORD traceDefineNatLang = Record("DEFINENATLANGDATA", sizeof(DEFINENATLANGDATA), defineNatLangFields);
const FMTRACERECORD traceListNatLang = Record("LISTNATLANGDATA", sizeof(LISTNATLANGDATA), listNatLangFields);

// The function numbers whose start record has no argument lines and whose
// end record has no RCSTRUCT.
constexpr ULONG withoutArgBlock[] = {12, 16,  21,  22,  23,  24,  25,  26,  31,  58,  73, 85,
                                     88, 109, 110, 111, 112, 113, 114, 115, 116, 137, 138};

// The argument block of each function number; a call whose block is not
// described yet writes no argument lines.
constexpr auto argRecords = [] {
    // The empty braces set each entry to null. FmTraceArgRecord hands out that null for a number
    // without a line below, and TraceCallStart tests for it.
    std::array<const FMTRACERECORD *, FM_TRACE_FUNCTIONS> table{};
    // Only addresses are stored, which lets a constexpr table point at records that are const but
    // not constexpr.
    table[fnLogon] = &FmTraceLogonData;
    table[FM_FN_GETCONTENTCLASSHANDLERS] = &FmTraceGetContentClassHandlerData;
    table[FM_FN_LISTUSEREXITS] = &FmTraceListUserExitsData;
    table[FM_FN_SETUSEREXITS] = &FmTraceSetUserExitsData;
    table[FM_FN_SETUSERTIMEOUTADJUSTMENT] = &FmTraceSetUserTimeoutAdjustmentData;
    table[FM_FN_SETRESERVE] = &FmTraceSetReserveData;
    table[fnListServers] = &FmTraceListServersData;
    table[fnGetLibSessionInfo] = &FmTraceGetLibSessionInfoData;
    table[FM_FN_GETCONFIGTICKET] = &FmTraceGetConfigTicketData;
    table[FM_FN_LISTCLASSES] = &FmTraceListClassesData;
    table[FM_FN_LISTCLASSVIEWS] = &FmTraceListClassViewsData;
    table[FM_FN_LISTATTRS] = &FmTraceListAttrsData;
    table[FM_FN_GETCLASSINFO] = &FmTraceGetClassInfoData;
    table[FM_FN_GETATTRINFO] = &FmTraceGetAttrInfoData;
    table[FM_FN_QUERYCLASSPRIV] = &FmTraceQueryClassPrivData;
    table[FM_FN_GETINDEXCLASSVIEW] = &FmTraceGetIndexClassViewData;
    table[FM_FN_SETINDEXCLASSVIEW] = &FmTraceSetIndexClassViewData;
    table[FM_FN_LISTCLASSNAMES] = &FmTraceListClassNamesData;
    table[FM_FN_LISTVIEWNAMES] = &FmTraceListViewNamesData;
    table[FM_FN_LISTATTRNAMES] = &FmTraceListAttrNamesData;
    table[FM_FN_GETSESSIONTYPE] = &FmTraceGetSessionTypeData;
    table[fnLogoff] = &FmTraceLogoffData;
    table[FM_FN_OPENITEMATTR] = &FmTraceOpenItemAttrData;
    table[FM_FN_READATTR] = &FmTraceReadAttrData;
    table[FM_FN_WRITEATTR] = &FmTraceWriteAttrData;
    table[FM_FN_SAVEATTR] = &FmTraceSaveAttrData;
    table[FM_FN_CLOSEATTR] = &FmTraceCloseAttrData;
    table[FM_FN_CHANGEINDEXCLASS] = &FmTraceChangeIndexClassData;
    table[FM_FN_CREATEITEM] = &FmTraceCreateItemData;
    table[FM_FN_DELETEITEM] = &FmTraceDeleteItemData;
    table[FM_FN_GETITEMINFO] = &FmTraceGetItemInfoData;
    // The table is passed by reference, so the entries go into this same array. AddHistoryRecords
    // further down works in the same way.
    AddPartRecords(table);
    // Tables of contents, snapshots and folders.
    table[FM_FN_GETTOC] = &traceGetTOC;
    table[FM_FN_TOCCOUNT] = &traceCountTOC;
    table[FM_FN_TOCSTATUS] = &traceTOCStatus;
    table[FM_FN_GETTOCUPDATES] = &traceTOCUpdates;
    table[FM_FN_CLOSETOC] = &traceCloseTOC;
    table[FM_FN_GETITEMSNAPSHOT] = &traceSnapshot;
    table[FM_FN_GETITEMAFFILIATEDTOC] = &traceAffiliated;
    table[FM_FN_GETITEMTYPE] = &traceItemType;
    table[FM_FN_ADDFOLDERITEM] = &traceAddFolder;
    table[FM_FN_REMOVEFOLDERITEM] = &traceRemoveFolder;
    table[FM_FN_GETITEMXREF] = &traceXref;
    table[FM_FN_SEARCH] = &traceSearch;
    // Check-in, check-out and transactions.
    table[FM_FN_CHANGEITEMACCESS] = &traceChangeItemAccess;
    table[FM_FN_CHECKINITEM] = &traceCheckInItem;
    table[FM_FN_CHECKOUTITEM] = &traceCheckOutItem;
    table[FM_FN_STARTTRANSACTION] = &traceStartTransaction;
    table[FM_FN_ENDTRANSACTION] = &traceEndTransaction;
    // Definitions.
    table[FM_FN_CREATEATTR] = &traceCreateAttr;
    table[FM_FN_MODIFYATTR] = &traceModifyAttr;
    table[FM_FN_DELETEATTR] = &traceDeleteAttr;
    table[FM_FN_XREFATTR] = &traceXrefAttr;
    table[FM_FN_CREATECLASS] = &traceCreateClass;
    table[FM_FN_MODIFYCLASS] = &traceModifyClass;
    table[FM_FN_DELETECLASS] = &traceDeleteClass;
    table[FM_FN_ADDINDEX] = &traceAddIndex;
    table[FM_FN_DELETEINDEX] = &traceDeleteIndex;
    table[FM_FN_GETCLASSINDEXES] = &traceGetClassIndexes;
    table[FM_FN_GETINDEXCLASSSTATUS] = &traceIndexClassStatus;
    // Work in process.
    table[FM_FN_STARTWORKFLOW] = &traceStartWorkFlow;
    table[FM_FN_ROUTEWIPITEM] = &traceRouteWipItem;
    table[FM_FN_CHANGEWORKFLOW] = &traceChangeWorkFlow;
    table[FM_FN_COMPLETEWORKFLOW] = &traceCompleteWorkFlow;
    table[FM_FN_REMOVEFROMWORKFLOW] = &traceRemoveFromWorkFlow;
    table[FM_FN_ADDWORKBASKETITEM] = &traceAddWorkBasketItem;
    table[FM_FN_REMOVEWORKBASKETITEM] = &traceRemoveWorkBasketItem;
    table[FM_FN_GETNEXTWORKBASKETITEM] = &traceNextWorkBasketItem;
    table[FM_FN_SETWORKBASKETITEMPRIORITY] = &traceSetPriority;
    table[FM_FN_GETWORKBASKETITEMPRIORITY] = &traceGetPriority;
    table[FM_FN_GETNEXTWORKBASKETINWORKFLOW] = &traceNextWorkBasket;
    // Work baskets and work flows.
    table[FM_FN_CREATEWORKBASKET] = &traceCreateWorkBasket;
    table[FM_FN_MODIFYWORKBASKET] = &traceModifyWorkBasket;
    table[FM_FN_DELETEWORKBASKET] = &traceDeleteWorkBasket;
    table[FM_FN_CREATEWORKFLOW] = &traceCreateWorkFlow;
    table[FM_FN_MODIFYWORKFLOW] = &traceModifyWorkFlow;
    table[FM_FN_DELETEWORKFLOW] = &traceDeleteWorkFlow;
    table[FM_FN_LISTWORKBASKETS] = &traceListWorkBaskets;
    table[FM_FN_LISTWORKFLOWS] = &traceListWorkFlows;
    table[FM_FN_GETWORKBASKETINFO] = &traceGetWorkBasketInfo;
    table[FM_FN_GETWORKFLOWINFO] = &traceGetWorkFlowInfo;
    table[FM_FN_XREFWORKFLOW] = &traceXrefWorkFlow;
    // Users and groups, privilege sets and access lists.
    table[FM_FN_ADDUSER] = &traceAddUser;
    table[FM_FN_MODIFYUSER] = &traceModifyUser;
    table[FM_FN_DELETEUSER] = &traceDeleteUser;
    table[FM_FN_LISTUSER] = &traceListUser;
    table[FM_FN_LISTGROUPSOFUSER] = &traceGroupsOfUser;
    table[FM_FN_ADDGROUP] = &traceAddGroup;
    table[FM_FN_MODIFYGROUP] = &traceModifyGroup;
    table[FM_FN_DELETEGROUP] = &traceDeleteGroup;
    table[FM_FN_LISTGROUPS] = &traceListGroups;
    table[FM_FN_LISTUSERSINGROUP] = &traceUsersInGroup;
    table[FM_FN_ADDUSERTOGROUP] = &traceAddMember;
    table[FM_FN_REMOVEUSERFROMGROUP] = &traceRemoveMember;
    table[FM_FN_CREATEPRIVSET] = &traceAddPriv;
    table[FM_FN_MODIFYPRIVSET] = &traceModPriv;
    table[FM_FN_DELETEPRIVSET] = &traceDeletePrivSet;
    table[FM_FN_LISTPRIVSET] = &traceListPrivSet;
    table[FM_FN_UPDATEACCESSLIST] = &traceUpdateAcl;
    table[FM_FN_LISTACCESSLISTS] = &traceListAccessLists;
    // Suspension and history.
    AddHistoryRecords(table);
    // Content classes, object servers, collections and national languages.
    table[FM_FN_ADDCONTENTCLASS] = &traceAddContentClass;
    table[FM_FN_MODIFYCONTENTCLASS] = &traceModifyContentClass;
    table[FM_FN_DELETECONTENTCLASS] = &traceDeleteContentClass;
    table[FM_FN_LISTCONTENTCLASSES] = &traceListContentClass;
    table[FM_FN_LISTOBJSERV] = &traceListObjServ;
    table[FM_FN_LISTOBJSERVCOLL] = &traceListObjServColl;
    table[FM_FN_DEFINENATLANG] = &traceDefineNatLang;
    table[FM_FN_LISTNATLANG] = &traceListNatLang;
    // The finished array is the value of a lambda called on the spot. A second assignment to the
    // same function number would replace the first without a message, so look for the number
    // before adding a line.
    return table;
}();

// 148 is the highest of the fn constants above, so this one test covers all of them.
static_assert(fnQueryClassPriv < FM_TRACE_FUNCTIONS);

} // namespace

// Each entry gives function, condition, parameter, printed name and record; a null record means
// that the parameter points to a text. A logon with both parameters set matches two entries: it
// writes pSimSession from ulParam1 and then pUserLogonInfo from ulParam2. A rule's condition
// should imply that its pointer is usable, but a null or unreadable one is still only reported on
// its line.
const FMTRACERESULT FmTraceResults[] = {
    {FM_FN_CHANGEITEMACCESS, FM_TRACE_IF_USPARAM_1, FM_TRACE_AT_PARAM1, "pChangeItemAccess", &FmTraceUserAccessStruct},
    {FM_FN_CHECKINITEM, FM_TRACE_IF_USPARAM_1, FM_TRACE_AT_PARAM1, "pUserAccess", &FmTraceUserAccessStruct},
    {FM_FN_CHECKOUTITEM, FM_TRACE_IF_USPARAM_1, FM_TRACE_AT_PARAM1, "", &FmTraceUserAccessStruct},
    {fnCreateWorkFlow, FM_TRACE_IF_USPARAM_1, FM_TRACE_AT_PARAM1, "wfItem", nullptr},
    {fnGetNextWorkBasketItem, FM_TRACE_IF_PARAM2_SET, FM_TRACE_AT_PARAM2, "pszItem", nullptr},
    {fnGetObjectFileName, FM_TRACE_IF_PARAM1_SET, FM_TRACE_AT_PARAM1, "pszFilename", nullptr},
    {FM_FN_GETSUSPENDCRITERIA, FM_TRACE_IF_PARAM1_SET, FM_TRACE_AT_PARAM1, "pRelCriteriaStruct", &traceRelCriteria},
    {FM_FN_GETTOCUPDATES, FM_TRACE_IF_PARAM2_SET, FM_TRACE_AT_PARAM2, "pTocControlStruct", &traceTocControl},
    {FM_FN_GETWORKBASKETINFO, FM_TRACE_IF_USPARAM_SET, FM_TRACE_AT_PARAM1, "pWorkBasketInfo", &traceWorkBasketInfo},
    {fnGetWorkBasketItemPriority, FM_TRACE_IF_USPARAM_SET, FM_TRACE_AT_PARAM1, "pszTimestamp", nullptr},
    {FM_FN_GETWORKFLOWINFO, FM_TRACE_IF_USPARAM_SET, FM_TRACE_AT_PARAM1, "pWFInfo", &traceWfInfo},
    {fnGetNextWorkBasketInWorkFlow, FM_TRACE_IF_USPARAM_1, FM_TRACE_AT_PARAM1, "wbItem", nullptr},
    {FM_FN_STARTTRANSACTION, FM_TRACE_IF_PARAM1_SET, FM_TRACE_AT_PARAM1, "pSimSession", &FmTraceSimSession},
    {FM_FN_CATALOGOBJECT, FM_TRACE_IF_PARAM1_SET, FM_TRACE_AT_PARAM1, "pObj", &FmTraceObj},
    {FM_FN_CATALOGOBJECT, FM_TRACE_IF_PARAM2_SET, FM_TRACE_AT_PARAM2, "pObjAcc", &FmTraceObjAcc},
    {fnCreateItem, FM_TRACE_IF_USPARAM_1, FM_TRACE_AT_PARAM1, "itemidItem", nullptr},
    {FM_FN_CREATEOBJECT, FM_TRACE_IF_PARAM1_SET, FM_TRACE_AT_PARAM1, "pObj", &FmTraceObj},
    {FM_FN_CREATEOBJECT, FM_TRACE_IF_PARAM2_SET, FM_TRACE_AT_PARAM2, "pObjAcc", &FmTraceObjAcc},
    {FM_FN_DELETEITEM, FM_TRACE_IF_PARAM2_SET, FM_TRACE_AT_PARAM1, "pUserAccess", &FmTraceUserAccessStruct},
    {fnDeleteObjectReference, FM_TRACE_IF_PARAM1_SET, FM_TRACE_AT_PARAM1, "pszFilename", nullptr},
    {FM_FN_GETATTRINFO, FM_TRACE_IF_USPARAM_1, FM_TRACE_AT_PARAM1, "pAttrInfo", &FmTraceAttrInfoStruct},
    {FM_FN_GETITEMAFFILIATEDTOC, FM_TRACE_IF_USPARAM_SET, FM_TRACE_AT_PARAM1, "pAffTocEntry", &traceAffTocEntry},
    {FM_FN_GETITEMINFO, FM_TRACE_IF_USPARAM_SET, FM_TRACE_AT_PARAM1, "pItemInfo", &FmTraceItemInfoStruct},
    {fnGetSessionType, FM_TRACE_IF_PARAM1_SET, FM_TRACE_AT_PARAM1, "sessionType", nullptr},
    {FM_FN_GETTOC, FM_TRACE_IF_PARAM2_SET, FM_TRACE_AT_PARAM2, "pTOCControl", &traceTocControl},
    {FM_FN_GETITEMSNAPSHOT, FM_TRACE_IF_USPARAM_1, FM_TRACE_AT_PARAM1, "pSnapShot", &traceSnapshotStruct},
    {fnLogon, FM_TRACE_IF_PARAM1_SET, FM_TRACE_AT_PARAM1, "pSimSession", &FmTraceSimSession},
    {fnLogon, FM_TRACE_IF_PARAM2_SET, FM_TRACE_AT_PARAM2, "pUserLogonInfo", &FmTraceUserLogonInfo},
    {fnOpenItemAttr, FM_TRACE_IF_USPARAM_NOT_1, FM_TRACE_AT_PARAM1, "pszItem", nullptr},
    {FM_FN_OPENOBJECT, FM_TRACE_IF_PARAM1_SET, FM_TRACE_AT_PARAM1, "pObj", &FmTraceObjAcc},
    {FM_FN_QUERYOBJECT, FM_TRACE_IF_PARAM1_SET, FM_TRACE_AT_PARAM1, "pObjInfoStruct", &FmTraceObjInfoStruct},
    {fnReadAttr, FM_TRACE_IF_USPARAM_1_PARAM1, FM_TRACE_AT_PARAM1, "pszAttr", nullptr},
    {fnCreateWorkBasket, FM_TRACE_IF_USPARAM_1, FM_TRACE_AT_PARAM1, "wbItem", nullptr},
    {FM_FN_OPENITEMATTR, FM_TRACE_IF_USPARAM_1, FM_TRACE_AT_PARAM1, "pUserAccess", &FmTraceUserAccessStruct},
};
// Taken from the array itself, so a new rule is counted without further change. The loop in
// TraceResults runs up to this number.
const ULONG FmTraceResultCount = static_cast<ULONG>(std::size(FmTraceResults));

// A null answer means either a number outside the table or a call without a described block;
// TraceCallStart then writes its first line alone. The range test keeps the number from indexing
// past the array.
const FMTRACERECORD *FmTraceArgRecord(ULONG ulFunction)
{
    return ulFunction < FM_TRACE_FUNCTIONS ? argRecords[ulFunction] : nullptr;
}

// Answers 1 for a number in range that is not on the exception list, whether or not a block is
// described for it, so a 1 does not promise a record from FmTraceArgRecord. Number 12 gives 0, 13
// gives 1, and FM_TRACE_FUNCTIONS itself gives 0.
int FmTraceHasArgBlock(ULONG ulFunction)
{
    if (ulFunction >= FM_TRACE_FUNCTIONS)
        return 0;
    // The search goes through the list from the front until it finds the number, so the order of
    // the list does not matter.
    for (ULONG n : withoutArgBlock)
        if (n == ulFunction)
            return 0;
    return 1;
}

// A call without an argument block has no end records either. Functions 147 and 148 are the other
// case: their blocks are described at the start, but their end is the return-code line alone. So
// 146 gives 1, while 147 and 12 give 0.
int FmTraceHasEndRecords(ULONG ulFunction)
{
    return FmTraceHasArgBlock(ulFunction) && ulFunction != fnGetLibSessionInfo && ulFunction != fnQueryClassPriv;
}
