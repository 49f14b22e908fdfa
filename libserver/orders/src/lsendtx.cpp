// The object servers a transaction uses, and the end of the transaction:
// the library's own commit or rollback and the word to every object server
// that took part.
//
// The order matters when something fails half-way. The library commits
// first and only then tells the servers to commit, so a server is never told
// to keep work the catalogue has lost; a rollback is told to the servers
// before the library rolls back. A server that cannot be told, or does not
// confirm, is reported and written to the reconciliation file, and the
// order's answer says so: it is never answered as a clean end.
//
// A unit of work is never left split between the two catalogues. A server
// that was to keep the unit's work but could not be told may have lost it
// (its processor ended before it settled, and whoever breaks that
// processor's claims undoes its work), or kept it (the answer alone was
// lost). What the unit changed there is therefore settled on a session of
// its own, whose end of the transaction the server answers only after it
// has undone what the ended processor left undecided:
//  - a new part is taken back on both sides: the server is asked to discard
//    it (one it no longer holds is as good), and the catalogue deletes its row;
//  - a part given new content over old keeps its new row when the server,
//    asked after that end, names its content by the stamp the replace gave
//    (it kept the replace: only the answer was lost), and gets its row back as
//    it was otherwise, matching the old content the server put back; a part
//    that had no content gets its row back and its new object discarded there;
//  - a discarded part stays discarded: its row is gone already, and the
//    server is asked again to discard the object it put back. A unit of
//    discards alone is then whole on both sides and is answered as such.
// A server that cannot be reached at all is taken to have lost the session's
// new parts with it, so their rows go. It may have kept the work all the same
// (it took the commit, and only its answer was lost), so what it would then
// hold without a row waits to be discarded there: a discard of the unit, and
// the object of each new part, stay in the record for whichever child next
// has a session to that server (never one that a later store of the same part
// owns by then). A replaced part's row stays as the unit left it, and that
// child asks the server what it holds, as above. Only when the server is
// reached and refuses a discard do the rows stay as the unit left them, for
// now. The client then sends the unit again.
//
// The take-back must not depend on the child that committed: one killed
// between its commit and the servers' answers would leave the unit split.
// So the unit's changes on each server it tells are recorded in the unit
// itself (KQZUNSETTLED), and a server's lines go only once it confirmed the
// end, or with the rows the take-back changed. Whatever is left there is
// settled by the same take-back in another child: at a child's start, and at
// the end of each transaction for the servers it told.
#include "kqzcmn.h"
#include "kqzldb.h"
#include "kqzllcm.h"
#include "lsint.h"
#include "lspart.h"

#include "kqz/dos_proc.h"
#include "kqz/instfile.h"
#include "kqz/kqzroot.h"
#include "kqz/stopat.h"
#include "kqz/sql.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <unistd.h>

namespace {

using kqz::ls::Get32;

constexpr const char *kSourceObj = "KQZPLLOB";
constexpr const char *kSourceEnd = "KQZPLLET";
constexpr uint32_t kReplyLength = LS_GENERIC_REPLY_LENGTH;
// The end-transaction order's one character, "1" to commit, follows its header.
constexpr uint32_t kCommitAt = sizeof(LS_ORDER_HEADER);
// The shortest object-server answer read further: its isolator header and
// the end-transaction answer up to its result.
constexpr ULONG kLeastAnswer = sizeof(ISOMSGHDR) + offsetof(LBS_ENDTRANS_REPLY, lResult) + sizeof(int32_t);
constexpr int32_t kDefaultWaitMs = 480000;

HLOG Log(const LS_SESSION_DATA *s)
{
    return static_cast<HLOG>(s->hLog);
}

void CopyName(char *dst, std::size_t cb, const std::string &v)
{
    std::memset(dst, 0, cb);
    std::memcpy(dst, v.data(), std::min(v.size(), cb - 1));
}

LS_OBJSERV_CACHE *FindEntry(LS_SESSION_DATA *s, int16_t code)
{
    for (PLNK l = s->pObjServSessions; l; l = l->pNext) {
        auto *e = reinterpret_cast<LS_OBJSERV_CACHE *>(l);
        if (e->sCode == code)
            return e;
    }
    return nullptr;
}

// The entry of a server in the session's list, added when the list lacks it.
APIRET Entry(LS_SESSION_DATA *s, int16_t code, const std::string &name, const char *value, int16_t flags,
             LS_OBJSERV_CACHE **out)
{
    if (LS_OBJSERV_CACHE *e = FindEntry(s, code)) {
        *out = e;
        return 0;
    }
    auto *e = static_cast<LS_OBJSERV_CACHE *>(std::calloc(1, sizeof(LS_OBJSERV_CACHE)));
    if (!e) {
        return kqz::ls::Fail(kSourceObj, LS_RC_OS_NO_MEMORY, 0, s, __LINE__, "calloc",
                             std::to_string(sizeof(LS_OBJSERV_CACHE)));
    }
    e->sCode = code;
    CopyName(e->szName, sizeof e->szName, name);
    std::memcpy(e->achValue, value, sizeof e->achValue);
    e->sFlags = flags;
    // The list is kept in ascending order of the code; the key is the first field after the link.
    static_assert(offsetof(LS_OBJSERV_CACHE, sCode) == sizeof(LNK));
    // Codes are never negative, so their unsigned order is theirs.
    if (LnkInsertUniqueDataLink(&s->pObjServSessions, e, 0, LnkCompareUShorts) != 0) {
        std::free(e);
        return kqz::ls::Fail(kSourceObj, LS_RC_INTERNAL, 0, s, __LINE__, "LnkInsertUniqueDataLink",
                             std::to_string(code));
    }
    *out = e;
    return 0;
}

// A session to a server kept for the next unit of work of the same client.
struct KeptSession {
    int16_t code = 0;
    std::string name;
    ISOSESSION *session = nullptr;
    std::chrono::steady_clock::time_point lastUsed;
};
using KeptSessions = std::vector<KeptSession>;

KeptSessions *Kept(LS_SESSION_DATA *s, bool make)
{
    if (!s->pKeptObjServSessions && make)
        s->pKeptObjServSessions = new (std::nothrow) KeptSessions();
    return static_cast<KeptSessions *>(s->pKeptObjServSessions);
}

// The kept session to the entry's server, taken out of the kept ones; null when none.
ISOSESSION *TakeKept(LS_SESSION_DATA *s, const LS_OBJSERV_CACHE &e)
{
    KeptSessions *kept = Kept(s, false);
    if (!kept)
        return nullptr;
    const std::string name = kqz::ls::TextField(e.szName, sizeof e.szName);
    for (auto it = kept->begin(); it != kept->end(); ++it) {
        if (it->code != e.sCode || it->name != name)
            continue;
        ISOSESSION *session = it->session;
        kept->erase(it);
        return session;
    }
    return nullptr;
}

// Keeps the entry's session for the next unit: false when it cannot be kept.
bool Keep(LS_SESSION_DATA *s, const LS_OBJSERV_CACHE &e)
{
    KeptSessions *kept = Kept(s, true);
    if (!kept)
        return false;
    try {
        kept->push_back(
            {e.sCode, kqz::ls::TextField(e.szName, sizeof e.szName), e.hSession, std::chrono::steady_clock::now()});
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

// Ends the kept sessions idle for at least `idle` (all of them when null)
// and frees the list once it is empty.
void EndKept(LS_SESSION_DATA *s, const std::chrono::milliseconds *idle)
{
    KeptSessions *kept = Kept(s, false);
    if (!kept)
        return;
    const auto now = std::chrono::steady_clock::now();
    for (auto it = kept->begin(); it != kept->end();) {
        if (idle && now - it->lastUsed < *idle) {
            ++it;
            continue;
        }
        // No unit of work is open on a kept session: ending it costs nothing but a report.
        if (LLsIsoEndClient(Log(s), s->hIsoConnection, it->session) != 0)
            kqz::ls::ReportFrom(kSourceEnd, LS_RC_INTERNAL, 1, 0, s, __LINE__, "LLsIsoEndClient", it->name);
        it = kept->erase(it);
    }
    if (kept->empty()) {
        delete kept;
        s->pKeptObjServSessions = nullptr;
    }
}

// Opens a new isolator session for the entry: 0 or the failure.
APIRET Open(LS_SESSION_DATA *s, LS_OBJSERV_CACHE *e)
{
    e->fKept = 0;
    ISOSESSION *session = nullptr;
    const APIRET rc =
        s->hIsoConnection ? LLsIsoInitClient(nullptr, e->szName, s->hIsoConnection, &session) : ISO_RC_NULL_CONNECTION;
    if (rc != 0 || !session) {
        e->hSession = nullptr;
        e->fConnected = 0;
        return rc ? rc : ISO_RC_NOT_REACHED;
    }
    e->hSession = session;
    e->fConnected = 1;
    return 0;
}

// Gives the entry a session when asked and it has none, one kept from an
// earlier unit first: 0 or the failure.
APIRET Connect(LS_SESSION_DATA *s, LS_OBJSERV_CACHE *e, int32_t fConnect)
{
    if (!fConnect || e->fConnected)
        return 0;
    if (ISOSESSION *kept = TakeKept(s, *e)) {
        e->hSession = kept;
        e->fConnected = 1;
        e->fKept = 1;
        return 0;
    }
    return Open(s, e);
}

// ---- the end of the transaction ------------------------------------------------

// What the transaction changed on a server (the Note* functions of lspart.h).
enum class Kind { kStored, kReplaced, kDiscarded };
struct Change {
    Kind kind = Kind::kStored;
    std::string item, rep; // fixed widths, as the catalogue's statements take them
    int32_t part = 0;
    std::string collection;
    kqz::ls::part::PartAsItWas was;     // a replaced part's row before the unit
    std::string newChanged;             // and the stamp the unit gave it and its new content
    char object[44] = {}, key[44] = {}; // a discarded part's names at the server
    uint16_t flags = 0;                 // and the discard's flags
};
// The noted changes, and whether the unit also did work there that no note
// describes (a move, new storage information): such a unit is never whole
// after a failed end, whatever became of its notes.
struct Changes : std::vector<Change> {
    bool untracked = false;
};

Changes *ChangesOn(const LS_OBJSERV_CACHE &e)
{
    return static_cast<Changes *>(e.pStoredParts);
}

void FreeEntry(LS_OBJSERV_CACHE *e)
{
    delete ChangesOn(*e);
    std::free(e);
}

Changes *NotesOf(LS_OBJSERV_CACHE *e)
{
    auto *changes = ChangesOn(*e);
    if (!changes) {
        changes = new (std::nothrow) Changes;
        e->pStoredParts = changes;
    }
    return changes;
}

void Note(LS_OBJSERV_CACHE *e, Change c)
{
    if (Changes *changes = NotesOf(e))
        changes->push_back(std::move(c));
}

// ---- the record of units not yet settled (KQZUNSETTLED) ---------------------

// A unit of work is named in the record by the process that owns its rows
// there and a number of that process's.
struct UnitKey {
    int32_t owner = 0, unit = 0;
};

int32_t Self()
{
    return static_cast<int32_t>(DosQueryPid());
}

// The owner of units that no child holds: any child that settles takes such
// a unit over, as it does a unit of an ended child.
constexpr int32_t kNobody = 0;

// A number no earlier unit of this process had; random, so that a process
// whose id an ended one had does not meet that one's units under its numbers.
int32_t FreshUnit()
{
    static std::mt19937 random{std::random_device{}()};
    return static_cast<int32_t>(random() & 0x7FFFFFFF);
}

// Crash tests: KQZLLSSTOPAT may name steps of the end of a transaction that
// told object servers its end (kqz/stopat.h): "endtrans-recording" (the unit
// not yet committed), "endtrans-committed" (committed, its servers not yet
// told) and "endtrans-sent" (a server told to keep its work, its answer not
// yet read).
void StopPoint(const char *step)
{
    kqz::stopat::Stop("KQZLLSSTOPAT", step);
}

// The one encoder and decoder of a change's row in the record.
LDB_UNSETTLED Encode(const UnitKey &key, int16_t code, int32_t seq, const Change &c)
{
    LDB_UNSETTLED r{};
    r.lOwner = key.owner;
    r.lUnit = key.unit;
    r.sObjServ = code;
    r.lSeq = seq;
    r.sKind = c.kind == Kind::kStored     ? LDB_UNSETTLED_STORED
              : c.kind == Kind::kReplaced ? LDB_UNSETTLED_REPLACED
                                          : LDB_UNSETTLED_DISCARDED;
    CopyName(r.szItemId, sizeof r.szItemId, c.item);
    CopyName(r.szRepType, sizeof r.szRepType, c.rep);
    r.lPart = c.part;
    CopyName(r.szCollection, sizeof r.szCollection, c.collection);
    r.lOldLength = c.was.length;
    r.sOldFlags = c.was.flags;
    CopyName(r.szOldChanged, sizeof r.szOldChanged, c.was.changed);
    CopyName(r.szOldLocation, sizeof r.szOldLocation, c.was.location);
    r.sOwnName = c.was.ownName ? 1 : 0;
    std::memcpy(r.achObject, c.object, sizeof r.achObject);
    std::memcpy(r.achKey, c.key, sizeof r.achKey);
    r.sFlags = static_cast<int16_t>(c.flags);
    CopyName(r.szNewChanged, sizeof r.szNewChanged, c.newChanged);
    return r;
}

// False for a row of a kind this server does not know (it is left alone).
bool Decode(const LDB_UNSETTLED &r, Change *c)
{
    if (r.sKind != LDB_UNSETTLED_STORED && r.sKind != LDB_UNSETTLED_REPLACED && r.sKind != LDB_UNSETTLED_DISCARDED)
        return false;
    c->kind = r.sKind == LDB_UNSETTLED_STORED     ? Kind::kStored
              : r.sKind == LDB_UNSETTLED_REPLACED ? Kind::kReplaced
                                                  : Kind::kDiscarded;
    c->item.assign(r.szItemId, kqz::ls::part::kIdWidth);
    c->rep.assign(r.szRepType, kqz::ls::part::kRepWidth);
    c->part = r.lPart;
    c->collection = kqz::ls::TextField(r.szCollection, sizeof r.szCollection);
    c->was.length = r.lOldLength;
    c->was.flags = r.sOldFlags;
    c->was.changed.assign(r.szOldChanged, strnlen(r.szOldChanged, sizeof r.szOldChanged));
    c->was.location = kqz::ls::TextField(r.szOldLocation, sizeof r.szOldLocation);
    c->was.ownName = r.sOwnName != 0;
    std::memcpy(c->object, r.achObject, sizeof c->object);
    std::memcpy(c->key, r.achKey, sizeof c->key);
    c->flags = static_cast<uint16_t>(r.sFlags);
    c->newChanged = kqz::ls::TextField(r.szNewChanged, sizeof r.szNewChanged);
    return true;
}

// Writes, in the caller's unit of work, what the unit changed on each server
// that is to be told its end: 0 or the SQL code.
// Whether the unit is to tell a server its end.
bool TellsAServer(const LS_SESSION_DATA *s)
{
    for (PLNK l = s->pObjServSessions; l; l = l->pNext)
        if (reinterpret_cast<const LS_OBJSERV_CACHE *>(l)->fUsed)
            return true;
    return false;
}

int32_t RecordUnit(LS_SESSION_DATA *s, const UnitKey &key)
{
    if (TellsAServer(s))
        StopPoint("endtrans-recording");
    for (PLNK l = s->pObjServSessions; l; l = l->pNext) {
        const auto *e = reinterpret_cast<const LS_OBJSERV_CACHE *>(l);
        if (!e->fUsed)
            continue;
        const Changes *changes = ChangesOn(*e);
        if (!changes)
            continue;
        int32_t seq = 0;
        for (const Change &c : *changes) {
            const LDB_UNSETTLED row = Encode(key, e->sCode, seq++, c);
            if (const int32_t sql = LdbInsertUnsettled(s, &row); sql != 0)
                return sql;
        }
    }
    return 0;
}

// The changes a unit recorded on one server, read back.
int32_t ReadUnit(LS_SESSION_DATA *s, const UnitKey &key, int16_t code, Changes *out)
{
    LDB_UNSETTLED row{};
    int32_t sql = LdbFetchUnsettledChanges(s, 1, key.owner, key.unit, code, &row);
    while (sql == 0 && (sql = LdbFetchUnsettledChanges(s, 2, key.owner, key.unit, code, &row)) == 0) {
        Change c;
        if (Decode(row, &c))
            out->push_back(std::move(c));
    }
    (void)LdbFetchUnsettledChanges(s, 3, key.owner, key.unit, code, &row);
    return sql == kqz::sql::kNotFound ? 0 : sql;
}

// What became of the changes on a server that could not be told to keep them.
enum class TakenBack { kNone, kBoth, kCatalogue, kKept, kFinished, kBothFinished, kUnfinished, kUnasked };

const char *Text(TakenBack t)
{
    switch (t) {
    case TakenBack::kBoth: return "PARTS TAKEN BACK";
    case TakenBack::kCatalogue: return "PARTS TAKEN BACK HERE";
    case TakenBack::kKept: return "PARTS KEPT";
    case TakenBack::kFinished: return "DISCARDS FINISHED";
    case TakenBack::kBothFinished: return "PARTS TAKEN BACK, DISCARDS FINISHED";
    case TakenBack::kUnfinished: return "PARTS TAKEN BACK HERE, DISCARDS UNFINISHED";
    case TakenBack::kUnasked: return "PARTS TAKEN BACK HERE, REPLACES UNSETTLED";
    case TakenBack::kNone: break;
    }
    return "NO PARTS";
}

// Appends a line for a failed notification to the reconciliation file. The
// file is only appended to, one write a line, so lines of several children
// never mix.
void Reconcile(LS_SESSION_DATA *s, const LS_OBJSERV_CACHE &e, bool askedCommit, bool libraryCommitted, APIRET code,
               int32_t result, TakenBack taken, bool ofSession = true)
{
    const std::string dir = std::string(KqzRootDir()) + "/LOG";
    (void)::mkdir(dir.c_str(), 0700);
    auto clean = [](std::string v) {
        for (char &c : v)
            if (c == '|' || static_cast<unsigned char>(c) < 0x20)
                c = '?';
        return v;
    };
    std::string line = kqz::sql::CurrentTimestamp();
    line += "|" + std::to_string(e.sCode) + "|" + clean(kqz::ls::TextField(e.szName, sizeof e.szName));
    line += askedCommit ? "|COMMIT" : "|ROLLBACK";
    line += libraryCommitted ? "|COMMITTED" : "|ROLLED BACK";
    line += "|" + std::to_string(code) + "|" + std::to_string(result);
    // A unit settled after its child ended belongs to no patron of this session.
    line += "|" + (ofSession ? clean(kqz::ls::TextField(s->patron.szUserName, sizeof s->patron.szUserName)) : "");
    line += "|" + (ofSession ? clean(kqz::ls::TextField(s->patron.szWorkstation, sizeof s->patron.szWorkstation)) : "");
    line += std::string("|") + Text(taken) + "\n";
    const int fd = kqz::OpenInstallationOutput((dir + "/" + LS_RECONCILE_LOG).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    bool written = false;
    if (fd >= 0) {
        ssize_t n;
        do
            n = ::write(fd, line.data(), line.size());
        while (n < 0 && errno == EINTR);
        written = n == static_cast<ssize_t>(line.size());
        ::close(fd);
    }
    if (!written)
        kqz::ls::ReportFrom(kSourceEnd, LS_RC_INTERNAL, 1, static_cast<ULONG>(errno), s, __LINE__, "OS End Trans",
                            LS_RECONCILE_LOG, std::to_string(e.sCode));
}

// Tells one object server the outcome: 0, or the failure's code (reported).
// *result: the server's own result when it answered.
APIRET Notify(LS_SESSION_DATA *s, LS_OBJSERV_CACHE &e, uint16_t orderNo, bool commit, int32_t *result,
              const char *stopAfterSend = nullptr)
{
    *result = 0;
    HISO h = e.hSession;
    auto fail = [&](APIRET code, const std::string &insert = {}) {
        return kqz::ls::Fail(kSourceEnd, code, 0, s, __LINE__, "OS End Trans", kSourceEnd,
                             insert.empty() ? kqz::ls::TextField(e.szName, sizeof e.szName) : insert);
    };
    if (!e.fConnected || !h)
        return fail(LS_RC_OS_SEND);
    auto *msg = static_cast<uint8_t *>(LLsIsoAllocateMsg(Log(s), h, LS_OS_ENDTRANS_SIZE));
    if (!msg)
        return fail(LS_RC_OS_NO_MESSAGE);
    LBS_ENDTRANS_ORDER order;
    LsWriteOrderHeader(&order.hdr, sizeof order, orderNo, kqz::ls::Wire(kqz::ls::ObjServCode::kEndTrans));
    ULONG ms = 0;
    (void)CmnTime(CMN_TIME_ELAPSED, &ms);
    order.lStopwatch = static_cast<int32_t>(ms);
    order.chCommit = commit ? '1' : '0';
    LsEncodeLbsEndTransOrder(&order, msg + sizeof(ISOMSGHDR));
    if (LLsPackSingleISOMsg(s, h, msg, msg) != 0) {
        (void)LLsIsoDeallocateMsg(Log(s), h, msg);
        return fail(LS_RC_OS_PACK);
    }
    if (LLsIsoSend(Log(s), h, msg, LS_OS_ENDTRANS_SIZE, ISO_SEND_WHOLE) != 0) {
        (void)LLsIsoDeallocateMsg(Log(s), h, msg);
        return fail(LS_RC_OS_SEND);
    }
    if (stopAfterSend)
        StopPoint(stopAfterSend);
    void *answer = nullptr;
    ULONG cb = 0;
    HISO from = nullptr;
    const int32_t wait = s->control.lObjServTimeout > 0 ? s->control.lObjServTimeout : kDefaultWaitMs;
    if (LLsIsoReceive(Log(s), h, &answer, &cb, static_cast<ULONG>(wait), &from) != 0 || !answer) {
        if (answer)
            (void)LLsIsoDeallocateMsg(Log(s), h, answer);
        return fail(LS_RC_OS_RECEIVE);
    }
    auto *a = static_cast<uint8_t *>(answer);
    const uint8_t *body = a + sizeof(ISOMSGHDR);
    APIRET code = 0;
    std::string insert;
    // An answer too short to hold a result is not looked at further; one
    // that converts as an end-transaction answer is that whole record.
    if (cb < kLeastAnswer || Get32(a) != cb || LLsUnpackSingleISOMsg(s, h, a, a) != 0) {
        code = LS_RC_OS_UNPACK;
    } else {
        LS_ORDER_HEADER head;
        LsReadOrderHeader(body, &head);
        if (head.usCode != kqz::ls::Wire(kqz::ls::ObjServCode::kEndTransReply)) {
            code = LS_RC_OS_REPLY_CODE;
            insert = std::to_string(head.usCode);
        } else if (head.usOrderNum != orderNo) {
            code = LS_RC_OS_ORDER_NUMBER;
            insert = std::to_string(head.usOrderNum);
        } else {
            LBS_ENDTRANS_REPLY answerRecord;
            LsDecodeLbsEndTransReply(body, &answerRecord);
            *result = answerRecord.lResult;
            if (*result != 0) {
                code = LS_RC_OS_RESULT;
                insert = std::to_string(*result);
            }
        }
    }
    if (LLsIsoDeallocateMsg(Log(s), h, answer) != 0 && code == 0)
        code = LS_RC_OS_FREE;
    return code ? fail(code, insert) : 0;
}

// Where the objects a server may still hold are written among a unit's lines,
// past any number a unit's own changes take.
constexpr int32_t kLeftObjectSeq = 1000000;

// Whether the catalogue has a part row with content for the change's part
// now: an object of that part's name is then that row's (a later store of the
// same part), and must not be discarded for an older unit.
bool HasContentRow(LS_SESSION_DATA *s, const Change &c)
{
    int32_t length = 0;
    int16_t os = 0, coll = 0, flags = 0;
    char changed[27] = {}, location[100] = {};
    const int32_t sql =
        LdbSelectParts4(s, c.item.c_str(), c.rep.c_str(), c.part, &length, changed, &os, &coll, &flags, location);
    return sql == 0 && (flags & kqz::ls::part::kFlagNoContent) == 0;
}

// A server that was not reached may have kept the unit all the same (it took
// the commit and only its answer was lost): the new objects the unit gave it
// are then there without their rows once the take-back has removed them. Each
// is written, in the take-back's unit of work, as a discard still to be done
// there, which the next settle on that server does (or finds done): 0 or the
// SQL code; *any whether one was written.
int32_t RecordLeftObjects(LS_SESSION_DATA *s, const UnitKey &key, int16_t code, const Changes &changes, bool *any)
{
    *any = false;
    int32_t seq = kLeftObjectSeq;
    for (const Change &c : changes) {
        if (c.kind != Kind::kStored && !(c.kind == Kind::kReplaced && c.was.ownName))
            continue;
        Change left = c;
        left.kind = Kind::kDiscarded;
        left.was = {};
        // A part's own name cannot fail for a part that was stored (the failure is reported).
        if (kqz::ls::part::DeleteNames(s, c.item.c_str(), c.rep.c_str(), c.part, 0, left.object, left.key) != 0)
            continue;
        left.flags = 0;
        const LDB_UNSETTLED row = Encode(key, code, seq++, left);
        if (const int32_t sql = LdbInsertUnsettled(s, &row); sql != 0)
            return sql;
        *any = true;
    }
    return 0;
}

// A replace whose content a server may hold: the part had content before, and
// the unit named the new one by the stamp it gave the part (a record written
// before stamps were kept names none, and is settled as the old row).
bool Askable(const Change &c)
{
    return c.kind == Kind::kReplaced && !c.was.ownName && !c.newChanged.empty();
}

// Whether the part's row is still the one the unit's replace wrote: a later
// change of the part owns the row then, and no settle of this unit touches it.
// *read false when the row could not be read (nothing is decided then).
bool StillTheUnits(LS_SESSION_DATA *s, const Change &c, bool *read)
{
    int32_t length = 0;
    int16_t os = 0, coll = 0, flags = 0;
    char changed[27] = {}, location[100] = {};
    const int32_t sql =
        LdbSelectParts4(s, c.item.c_str(), c.rep.c_str(), c.part, &length, changed, &os, &coll, &flags, location);
    *read = sql == 0 || sql == kqz::sql::kNotFound;
    return sql == 0 && kqz::ls::TextField(changed, sizeof changed - 1) == c.newChanged;
}

// What the server holds of a replace the unit told it to keep, asked on the
// take-back's session after its end of the transaction (by then the server has
// undone what ended processors left undecided): the new content, when the
// server names it by the unit's stamp. *asked false when the answer cannot be
// had now (not reached, or another session's work on it still undecided).
bool KeptByServer(LS_SESSION_DATA *s, LS_OBJSERV_CACHE *e, const Change &c, bool *asked)
{
    std::string stamp;
    int32_t osRc = 0;
    const APIRET rc = kqz::ls::part::ContentStamp(s, e, c.collection.c_str(), c.item.c_str(), c.rep.c_str(), c.part,
                                                  c.was.flags, &stamp, &osRc);
    // A server that does not hold the object (or holds it discarded) kept nothing of it.
    *asked = rc == 0 || (rc == LS_RC_OS_RESULT && osRc != LS_OS_BUSY);
    return rc == 0 && kqz::ls::TextField(stamp.data(), stamp.size()) == c.newChanged;
}

// Takes back, on the server and in the catalogue, what the unit changed on a
// server that could not be told to keep it (see the top).
// The unit's record of that server goes in the same unit of work as the
// rows, or stays for a later settle when the take-back did not finish.
TakenBack TakeBack(LS_SESSION_DATA *s, const LS_OBJSERV_CACHE &e, uint16_t orderNo, const UnitKey &key)
{
    Changes *changes = ChangesOn(e);
    if (!changes || changes->empty())
        return TakenBack::kNone;
    LS_OBJSERV_CACHE fresh{};
    fresh.sCode = e.sCode;
    std::memcpy(fresh.szName, e.szName, sizeof fresh.szName);
    std::memcpy(fresh.achValue, e.achValue, sizeof fresh.achValue);
    fresh.sFlags = e.sFlags;
    const bool reached = Open(s, &fresh) == 0;
    bool done = reached;
    bool discards = false, others = false;
    for (const Change &c : *changes) {
        (c.kind == Kind::kDiscarded ? discards : others) = true;
        if (!reached)
            continue;
        LS_OBJSERV_RESOLUTION where{};
        CopyName(where.szCollName, sizeof where.szCollName, c.collection);
        int32_t osRc = 0;
        APIRET rc = 0;
        // An object that a later store gave content again is that store's.
        if (c.kind == Kind::kDiscarded && HasContentRow(s, c))
            continue;
        // New content over an old object needs no order: the server's end of
        // the transaction below undoes what the ended processor left
        // undecided, and what it kept is asked for after it.
        if (c.kind == Kind::kDiscarded)
            rc = kqz::ls::part::DeleteObject(s, &fresh, where, c.object, c.key, c.flags, &osRc);
        else if (c.kind == Kind::kStored || c.was.ownName)
            rc = kqz::ls::part::DeletePart(s, &fresh, where, c.item.c_str(), c.rep.c_str(), c.part, 0, &osRc);
        if (rc != 0 && !(rc == LS_RC_OS_RESULT && osRc == LS_OS_NOT_HELD))
            done = false;
    }
    // Which replaces the server kept: their new rows stay. A server not
    // reached is asked by a later settle, and their rows stay as the unit
    // left them until then.
    std::vector<bool> kept(changes->size(), false);
    bool unasked = false;
    if (reached) {
        int32_t result = 0;
        if (done && Notify(s, fresh, orderNo, true, &result) != 0)
            done = false;
        for (std::size_t i = 0; done && i < changes->size(); ++i) {
            const Change &c = (*changes)[i];
            if (!Askable(c))
                continue;
            bool read = false;
            if (!StillTheUnits(s, c, &read)) {
                // A later change owns the row (or it is gone): nothing of this unit's to settle.
                kept[i] = true;
                done = read;
                continue;
            }
            bool asked = false;
            kept[i] = KeptByServer(s, &fresh, c, &asked);
            done = asked;
        }
        if (fresh.hSession)
            (void)LLsIsoEndClient(Log(s), s->hIsoConnection, fresh.hSession);
        if (!done)
            return TakenBack::kKept;
        if (!others) {
            const int32_t sql = LdbDeleteUnsettled(s, key.owner, key.unit, e.sCode, -1);
            if ((sql != 0 && sql != kqz::sql::kNotFound) || LLsCommR(s, 1) != 0)
                (void)LLsCommR(s, 0);
            return TakenBack::kFinished;
        }
    } else {
        for (std::size_t i = 0; i < changes->size(); ++i)
            if (Askable((*changes)[i]))
                kept[i] = unasked = true;
    }
    for (std::size_t i = 0; i < changes->size(); ++i) {
        const Change &c = (*changes)[i];
        if (kept[i])
            continue;
        const char *item = c.item.c_str(), *rep = c.rep.c_str();
        int32_t sql = 0;
        if (c.kind == Kind::kStored)
            sql = LdbDeleteParts(s, item, rep, c.part);
        else if (c.kind == Kind::kReplaced && c.was.ownName)
            sql = LdbUpdateParts3(s, item, rep, c.part, c.was.length, c.was.changed.c_str(), c.was.flags,
                                  c.was.location.c_str());
        else if (c.kind == Kind::kReplaced)
            sql = LdbUpdateParts2(s, item, rep, c.part, c.was.length, c.was.flags, c.was.changed.c_str());
        if (sql != 0 && sql != kqz::sql::kNotFound) {
            (void)LLsCommR(s, 0);
            kqz::ls::ReportFrom(kSourceEnd, LS_RC_DATABASE, 1, static_cast<ULONG>(sql), s, __LINE__, "OS End Trans",
                                "PARTS", c.item);
            return TakenBack::kKept;
        }
    }
    // Discards a server that was not reached must finish there later, and
    // so must the discards of the new objects it may have kept, and the
    // question of what it kept of each replace; they are left to whichever
    // child next has a session to that server.
    bool left = false;
    int32_t sql = reached ? 0 : RecordLeftObjects(s, key, e.sCode, *changes, &left);
    if (sql == 0)
        sql = LdbDeleteUnsettled(s, key.owner, key.unit, e.sCode,
                                 reached || unasked ? int16_t{-1} : int16_t{LDB_UNSETTLED_DISCARDED});
    if (!reached && unasked && (sql == 0 || sql == kqz::sql::kNotFound)) {
        // The lines that stay are written again: the discards and the replaces to ask about.
        sql = 0;
        int32_t seq = 0;
        for (const Change &c : *changes) {
            if (sql != 0)
                break;
            if (c.kind == Kind::kDiscarded || Askable(c)) {
                const LDB_UNSETTLED row = Encode(key, e.sCode, seq++, c);
                sql = LdbInsertUnsettled(s, &row);
            }
        }
    }
    if (!reached && (sql == 0 || sql == kqz::sql::kNotFound) && (discards || left || unasked))
        sql = LdbClaimUnsettled(s, key.owner, key.unit, e.sCode, kNobody, FreshUnit());
    if ((sql != 0 && sql != kqz::sql::kNotFound) || LLsCommR(s, 1) != 0) {
        (void)LLsCommR(s, 0);
        return TakenBack::kKept;
    }
    discards = discards || left;
    if (!reached) {
        if (unasked)
            return TakenBack::kUnasked;
        return discards ? TakenBack::kUnfinished : TakenBack::kCatalogue;
    }
    return discards ? TakenBack::kBothFinished : TakenBack::kBoth;
}

// Walks the session's object servers: tells each used one the outcome (unless
// an order of the transaction settled them already), ends every session and
// frees the list. Failures are reported and written for reconciliation;
// *lastFailure the code of the last one, *lastResult the last server result.
// key: the unit's record, when the library committed it with the unit; a
// server that confirmed the end loses its lines, one taken back loses them
// with its rows, and one that could not be settled keeps them. *used: the
// servers told.
void SettleObjectServers(LS_SESSION_DATA *s, uint16_t orderNo, bool commit, bool libraryCommitted, bool notify,
                         APIRET *lastFailure, int32_t *lastResult, const UnitKey *key = nullptr,
                         std::vector<int16_t> *used = nullptr)
{
    std::vector<int16_t> confirmed;
    void *p = nullptr;
    while (LnkRemoveFirstLink(&s->pObjServSessions, &p) == 0 && p) {
        auto *e = static_cast<LS_OBJSERV_CACHE *>(p);
        // Only a session whose server confirmed this end has no work of the
        // unit left open on it; any other is ended, and its end undoes there
        // what it left undecided.
        bool keep = false;
        if (notify && e->fUsed) {
            int32_t result = 0;
            if (used)
                used->push_back(e->sCode);
            const APIRET rc = Notify(s, *e, orderNo, commit, &result, key ? "endtrans-sent" : nullptr);
            if (rc == 0 && key && ChangesOn(*e) && !ChangesOn(*e)->empty())
                confirmed.push_back(e->sCode);
            *lastResult = result;
            keep = rc == 0 && s->fKeepObjServSessions;
            if (rc != 0) {
                // A session that will not end costs nothing but a report; it goes before the take-back's own.
                if (e->fConnected && e->hSession)
                    (void)LLsIsoEndClient(Log(s), s->hIsoConnection, e->hSession);
                e->hSession = nullptr;
                e->fConnected = 0;
                const TakenBack taken =
                    commit && libraryCommitted ? TakeBack(s, *e, orderNo, key ? *key : UnitKey{}) : TakenBack::kNone;
                Reconcile(s, *e, commit, libraryCommitted, rc, result, taken);
                // Discards alone, finished there: the unit is whole on both sides after all.
                if (taken == TakenBack::kFinished && !ChangesOn(*e)->untracked)
                    *lastResult = 0;
                else
                    *lastFailure = rc;
            }
        }
        if (keep && e->fConnected && e->hSession && Keep(s, *e)) {
            e->hSession = nullptr;
            e->fConnected = 0;
        }
        if (e->fConnected && e->hSession) {
            // The outcome is settled by now; a session that will not end costs nothing but a report.
            if (LLsIsoEndClient(Log(s), s->hIsoConnection, e->hSession) != 0)
                kqz::ls::ReportFrom(kSourceEnd, LS_RC_INTERNAL, 1, 0, s, __LINE__, "LLsIsoEndClient",
                                    kqz::ls::TextField(e->szName, sizeof e->szName));
        }
        FreeEntry(e);
    }
    if (confirmed.empty())
        return;
    // Until its lines are gone a unit may still be taken back, so the client
    // hears of success only once they are.
    int32_t sql = 0;
    for (int16_t code : confirmed)
        if (sql == 0 || sql == kqz::sql::kNotFound)
            sql = LdbDeleteUnsettled(s, key->owner, key->unit, code, -1);
    if (sql != 0 && sql != kqz::sql::kNotFound) {
        (void)LLsCommR(s, 0);
        *lastFailure = kqz::ls::Fail(kSourceEnd, LS_RC_DATABASE, static_cast<ULONG>(sql), s, __LINE__, "OS End Trans",
                                     "KQZUNSETTLED");
    } else if (const APIRET rc = LLsCommR(s, 1); rc != 0) {
        (void)LLsCommR(s, 0);
        *lastFailure = rc;
    }
}

// The order number of the settle's own exchanges.
constexpr uint16_t kSettleOrder = 1;

// Settles the units in the record of the server (every server when code < 0)
// that no live child is settling: those of ended children, taken over first
// so that no two children settle one, and this child's own from before
// (never the unit `current` it is ending). Each is taken back there and in
// the catalogue as a failed end's is, and gets a line of the reconciliation
// file; one that cannot be settled now stays for the next time.
void SettleLeftUnits(LS_SESSION_DATA *s, int16_t code, int32_t current)
{
    struct Left {
        UnitKey key;
        int16_t code;
    };
    std::vector<Left> units;
    Left u{};
    int32_t sql = LdbFetchUnsettledUnits(s, 1, code, &u.key.owner, &u.key.unit, &u.code);
    while (sql == 0 && (sql = LdbFetchUnsettledUnits(s, 2, code, &u.key.owner, &u.key.unit, &u.code)) == 0)
        units.push_back(u);
    (void)LdbFetchUnsettledUnits(s, 3, code, &u.key.owner, &u.key.unit, &u.code);
    (void)LLsCommR(s, 0);
    for (Left &left : units) {
        if (left.key.owner == Self()) {
            if (left.key.unit == current)
                continue;
        } else {
            if (left.key.owner != kNobody && DosProcessState(static_cast<PID>(left.key.owner)) != PROCSTATE_DEAD)
                continue;
            const UnitKey mine{Self(), FreshUnit()};
            if (LdbClaimUnsettled(s, left.key.owner, left.key.unit, left.code, mine.owner, mine.unit) != 0 ||
                LLsCommR(s, 1) != 0) {
                (void)LLsCommR(s, 0);
                continue;
            }
            left.key = mine;
        }
        LS_OBJSERV_CACHE e{};
        e.sCode = left.code;
        int16_t flags = 0;
        char name[27] = {}, sysid[9] = {}, txn[9] = {}, hlq[9] = {};
        Changes changes;
        sql = LdbSelectObjectServer3(s, left.code, name, sysid, txn, hlq, &flags);
        if (sql == 0)
            sql = ReadUnit(s, left.key, left.code, &changes);
        (void)LLsCommR(s, 0);
        if (sql != 0) {
            kqz::ls::ReportFrom(kSourceEnd, LS_RC_DATABASE, 1, static_cast<ULONG>(sql), s, __LINE__, "OS End Trans",
                                "KQZUNSETTLED", std::to_string(left.code));
            continue;
        }
        if (changes.empty()) {
            // Nothing this server knows how to take back: the lines would only come again.
            if (LdbDeleteUnsettled(s, left.key.owner, left.key.unit, left.code, -1) != 0 || LLsCommR(s, 1) != 0)
                (void)LLsCommR(s, 0);
            continue;
        }
        CopyName(e.szName, sizeof e.szName, kqz::ls::TextField(name, 26));
        std::memset(e.achValue, ' ', sizeof e.achValue);
        std::memcpy(e.achValue, hlq, strnlen(hlq, sizeof e.achValue));
        e.sFlags = flags;
        e.pStoredParts = &changes;
        const TakenBack taken = TakeBack(s, e, kSettleOrder, left.key);
        e.pStoredParts = nullptr;
        Reconcile(s, e, true, true, 0, 0, taken, false);
    }
}

} // namespace

namespace kqz::ls::part {

namespace {

Change Noted(Kind kind, const char *item, const char *rep, int32_t part, const char *collection)
{
    Change c;
    c.kind = kind;
    c.item.assign(item, kIdWidth);
    c.rep.assign(rep, kRepWidth);
    c.part = part;
    c.collection = collection ? collection : "";
    return c;
}

} // namespace

void NoteStoredPart(LS_OBJSERV_CACHE *e, const char *item, const char *rep, int32_t part, const char *collection)
{
    if (e && item && rep)
        Note(e, Noted(Kind::kStored, item, rep, part, collection));
}

void NoteReplacedPart(LS_OBJSERV_CACHE *e, const char *item, const char *rep, int32_t part, const char *collection,
                      const PartAsItWas &was, const std::string &newChanged)
{
    if (!e || !item || !rep)
        return;
    Change c = Noted(Kind::kReplaced, item, rep, part, collection);
    c.was = was;
    c.newChanged = newChanged;
    Note(e, std::move(c));
}

void NoteOtherWork(LS_OBJSERV_CACHE *e)
{
    if (!e)
        return;
    if (Changes *changes = NotesOf(e))
        changes->untracked = true;
}

void NoteDiscardedPart(LS_OBJSERV_CACHE *e, const char *item, const char *rep, int32_t part, const char *collection,
                       const char (&object)[44], const char (&key)[44], uint16_t flags)
{
    if (!e || !item || !rep)
        return;
    Change c = Noted(Kind::kDiscarded, item, rep, part, collection);
    std::memcpy(c.object, object, sizeof c.object);
    std::memcpy(c.key, key, sizeof c.key);
    c.flags = flags;
    Note(e, std::move(c));
}

APIRET RenewSession(LS_SESSION_DATA *s, LS_OBJSERV_CACHE *e)
{
    // The server end is gone already; ending ours only frees it.
    if (e->fConnected && e->hSession)
        (void)LLsIsoEndClient(Log(s), s->hIsoConnection, e->hSession);
    e->hSession = nullptr;
    e->fConnected = 0;
    return Open(s, e);
}

} // namespace kqz::ls::part

namespace kqz::ls {

APIRET EndTransactionHandler(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply, void **ppEnd)
{
    LS_SESSION_DATA *s = pSession;
    const auto *o = static_cast<const uint8_t *>(pOrder);
    auto *r = static_cast<uint8_t *>(pReply);
    const LS_ORDER_HEADER h =
        kqz::ls::StartReply(o, r, kReplyLength, kqz::ls::Wire(kqz::ls::ReplyCode::kEndTrans), ppEnd);

    APIRET rc = 0;
    bool commit = true;
    if (s->fSevereError || s->fRollbackPending) {
        rc = LS_RC_DOOMED;
        commit = false;
    } else if (h.ulLength <= kCommitAt || o[kCommitAt] != '1') {
        rc = LS_RC_ROLLED_BACK;
        commit = false;
    }
    const bool notify = !s->fSkipNotification;
    APIRET failure = 0;
    int32_t result = 0;
    APIRET unitRc = 0;
    if (commit) {
        // What the servers are to keep is recorded with the unit, so that
        // whoever outlives this child can still settle it.
        const UnitKey key{Self(), FreshUnit()};
        const int32_t sql = notify ? RecordUnit(s, key) : 0;
        unitRc = sql == 0 ? LLsCommR(s, 1)
                          : kqz::ls::Fail(kSourceEnd, LS_RC_DATABASE, static_cast<ULONG>(sql), s, __LINE__,
                                          "OS End Trans", "KQZUNSETTLED");
        if (unitRc != 0) {
            // Nothing of the library's was kept: the servers must not keep theirs.
            (void)LLsCommR(s, 0);
            SettleObjectServers(s, h.usOrderNum, false, false, notify, &failure, &result);
        } else {
            if (notify && TellsAServer(s))
                StopPoint("endtrans-committed");
            std::vector<int16_t> used;
            SettleObjectServers(s, h.usOrderNum, true, true, notify, &failure, &result, &key, &used);
            // The next session to a server settles what ended children left there.
            for (int16_t code : used)
                SettleLeftUnits(s, code, key.unit);
        }
    } else {
        SettleObjectServers(s, h.usOrderNum, false, false, notify, &failure, &result);
        unitRc = LLsCommR(s, 0);
    }
    s->fSkipNotification = 0;
    if (s->fBadDLL) {
        (void)LdbRetryAllBadDLLs(s, 0);
        s->fBatchPending = 1;
        s->fBadDLL = 0;
    }
    std::memset(s->afTableChanged, 0, sizeof s->afTableChanged);
    s->fUnitOfWorkOpen = 0;
    s->fRollbackPending = 0;
    if (rc == 0)
        rc = failure != 0 ? failure : unitRc;
    reply::SetObjServResult(r, result);
    return rc;
}

} // namespace kqz::ls

extern "C" {

KQZAPI APIRET LLsChkObjSMS(LS_SESSION_DATA *pSession, int32_t fConnect, char chObjServDefault, char chCollDefault,
                           char *pszObjServName, char *pszCollName, const char *pchItemId, int32_t *plSql,
                           LS_OBJSERV_CACHE **ppEntry, LS_OBJSERV_RESOLUTION *pOut)
{
    if (!pSession || !pszObjServName || !pszCollName || !ppEntry || !pOut)
        return ERROR_INVALID_PARAMETER;
    LS_SESSION_DATA *s = pSession;
    int32_t sqlDummy = 0;
    int32_t &sql = plSql ? *plSql : sqlDummy;
    sql = 0;
    *ppEntry = nullptr;
    const bool osDefault = chObjServDefault == '1', collDefault = chCollDefault == '1';
    int16_t dfltOs = 0, dfltColl = 0;
    if (osDefault || collDefault) {
        // Which defaults come from the index class and which from the patron.
        const int16_t choice = s->control.sSMSChoice;
        const bool osFromClass = choice == 1 || choice == 3;
        const bool collFromClass = choice == 1 || choice == 2;
        const bool needClass = (osDefault && osFromClass) || (collDefault && collFromClass);
        const bool needPatron = (osDefault && !osFromClass) || (collDefault && !collFromClass);
        int16_t classOs = 0, classColl = 0, patronOs = 0, patronColl = 0;
        if (needClass) {
            char item[17] = {};
            if (pchItemId)
                std::memcpy(item, pchItemId, strnlen(pchItemId, 16));
            int16_t cls = 0;
            sql = LdbSelectItemsIndexClass(s, item, &cls);
            if (sql != 0) {
                const APIRET rc = sql == kqz::sql::kNotFound ? LS_RC_OS_NO_ITEM : LS_RC_OS_ITEM_READ;
                return kqz::ls::Fail(kSourceObj, rc, static_cast<ULONG>(sql), s, __LINE__,
                                     kqz::ls::TextField(item, 16));
            }
            if (cls == 0) {
                return kqz::ls::Fail(kSourceObj, LS_RC_OS_ITEM_NO_CLASS, 0, s, __LINE__, kqz::ls::TextField(item, 16));
            }
            sql = LdbSelectClassObjServInfo(s, cls, &classOs, &classColl);
            if (sql != 0) {
                return kqz::ls::Fail(kSourceObj, LS_RC_OS_CLASS, static_cast<ULONG>(sql), s, __LINE__,
                                     std::to_string(cls));
            }
        }
        if (needPatron) {
            int32_t uid = 0;
            int16_t priv = 0;
            const std::string me = kqz::ls::TextField(s->patron.szUserName, sizeof s->patron.szUserName);
            sql = LdbSelectPatrons6(s, me.c_str(), &uid, &priv, &patronOs, &patronColl);
            if (sql != 0) {
                const APIRET rc = sql == kqz::sql::kNotFound ? LS_RC_OS_NO_PATRON : LS_RC_OS_PATRON_READ;
                return kqz::ls::Fail(kSourceObj, rc, static_cast<ULONG>(sql), s, __LINE__, me);
            }
        }
        dfltOs = osFromClass ? classOs : patronOs;
        dfltColl = collFromClass ? classColl : patronColl;
    }

    // The object server's definition.
    int16_t code = 0, flags = 0;
    char name[27] = {}, sysid[9] = {}, txn[9] = {}, hlq[9] = {};
    if (osDefault) {
        code = dfltOs;
        sql = LdbSelectObjectServer3(s, code, name, sysid, txn, hlq, &flags);
    } else {
        const std::string given = kqz::ls::TextField(pszObjServName, 26);
        CopyName(name, sizeof name, given);
        sql = LdbSelectObjectServer2(s, given.c_str(), &code, sysid, txn, hlq, &flags);
    }
    if (sql != 0) {
        return kqz::ls::Fail(kSourceObj, LS_RC_OS_SERVER_READ, static_cast<ULONG>(sql), s, __LINE__,
                             kqz::ls::TextField(name, 26), std::to_string(code));
    }
    if (code == 0) {
        return kqz::ls::Fail(kSourceObj, LS_RC_OS_NO_CODE, 0, s, __LINE__, kqz::ls::TextField(name, 26));
    }
    const std::string serverName = kqz::ls::TextField(name, 26);
    if (osDefault)
        CopyName(pszObjServName, 27, serverName);
    char value[8];
    std::memset(value, ' ', sizeof value);
    std::memcpy(value, hlq, strnlen(hlq, 8));
    LS_OBJSERV_CACHE *e = nullptr;
    if (APIRET rc = Entry(s, code, serverName, value, flags, &e))
        return rc;
    const APIRET connectRc = Connect(s, e, fConnect);

    // The collection.
    int16_t coll = 0;
    char collName[45] = {};
    if (collDefault) {
        coll = dfltColl;
        sql = LdbSelectCollectionByCode(s, code, coll, collName);
    } else {
        const std::string given = kqz::ls::TextField(pszCollName, 44);
        CopyName(collName, sizeof collName, given);
        sql = LdbSelectCollectionByName(s, code, given.c_str(), &coll);
    }
    if (connectRc != 0) {
        kqz::ls::ReportFrom(kSourceObj, LS_RC_OS_CONNECT, 2, connectRc, s, __LINE__, serverName,
                            sql == 0 ? kqz::ls::TextField(collName, 44) : std::string("UNKNOWN"), "LLsChkObjSMS");
        return LS_RC_OS_CONNECT_NAME;
    }
    if (sql != 0) {
        return kqz::ls::Fail(kSourceObj, LS_RC_OS_COLLECTION, static_cast<ULONG>(sql), s, __LINE__, serverName,
                             kqz::ls::TextField(collName, 44));
    }
    if (collDefault)
        CopyName(pszCollName, 45, kqz::ls::TextField(collName, 44));
    pOut->sObjServCode = code;
    pOut->sCollCode = coll;
    CopyName(pOut->szCollName, sizeof pOut->szCollName, kqz::ls::TextField(collName, 44));
    *ppEntry = e;
    return 0;
}

KQZAPI APIRET LLsChkObjSMSByCode(LS_SESSION_DATA *pSession, int32_t fConnect, int16_t sObjServCode, int16_t sCollCode,
                                 LS_OBJSERV_CACHE **ppEntry, LS_OBJSERV_RESOLUTION *pOut)
{
    if (!pSession || !ppEntry || !pOut)
        return ERROR_INVALID_PARAMETER;
    LS_SESSION_DATA *s = pSession;
    *ppEntry = nullptr;
    int16_t flags = 0;
    char name[27] = {}, sysid[9] = {}, txn[9] = {}, hlq[9] = {};
    int32_t sql = LdbSelectObjectServer3(s, sObjServCode, name, sysid, txn, hlq, &flags);
    if (sql != 0) {
        return kqz::ls::Fail(kSourceObj, LS_RC_OS_NO_SERVER, static_cast<ULONG>(sql), s, __LINE__,
                             std::to_string(sObjServCode));
    }
    if (sObjServCode == 0) {
        return kqz::ls::Fail(kSourceObj, LS_RC_OS_NO_CODE, 0, s, __LINE__, kqz::ls::TextField(name, 26));
    }
    const std::string serverName = kqz::ls::TextField(name, 26);
    char value[8];
    std::memset(value, ' ', sizeof value);
    std::memcpy(value, hlq, strnlen(hlq, 8));
    LS_OBJSERV_CACHE *e = nullptr;
    if (APIRET rc = Entry(s, sObjServCode, serverName, value, flags, &e))
        return rc;
    const APIRET connectRc = Connect(s, e, fConnect);
    char collName[45] = {};
    sql = LdbSelectCollectionByCode(s, sObjServCode, sCollCode, collName);
    if (connectRc != 0) {
        kqz::ls::ReportFrom(kSourceObj, LS_RC_OS_CONNECT, 2, connectRc, s, __LINE__, serverName,
                            sql == 0 ? kqz::ls::TextField(collName, 44) : std::string("UNKNOWN"), "LLsChkObjSMSByCode");
        return LS_RC_OS_CONNECT_CODE;
    }
    if (sql != 0) {
        return kqz::ls::Fail(kSourceObj, LS_RC_OS_COLLECTION, static_cast<ULONG>(sql), s, __LINE__, serverName,
                             std::to_string(sCollCode));
    }
    pOut->sObjServCode = sObjServCode;
    pOut->sCollCode = sCollCode;
    CopyName(pOut->szCollName, sizeof pOut->szCollName, kqz::ls::TextField(collName, 44));
    *ppEntry = e;
    return 0;
}

KQZAPI APIRET LLsEndTransaction(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply, void **ppEnd)
{
    if (!pSession || !pOrder || !pReply)
        return ERROR_INVALID_PARAMETER;
    return kqz::ls::Answered(pReply, kqz::ls::EndTransactionHandler(pSession, pOrder, pReply, ppEnd));
}

KQZAPI void LLsSettleUnsettledUnits(LS_SESSION_DATA *pSession)
{
    if (!pSession)
        return;
    if (const int32_t sql = LdbEnsureUnsettledTable(pSession); sql != 0) {
        kqz::ls::ReportFrom(kSourceEnd, LS_RC_DATABASE, 1, static_cast<ULONG>(sql), pSession, __LINE__, "OS End Trans",
                            "KQZUNSETTLED");
        return;
    }
    SettleLeftUnits(pSession, -1, 0);
}

KQZAPI void LLsEndObjServSessions(LS_SESSION_DATA *pSession)
{
    if (!pSession)
        return;
    APIRET failure = 0;
    int32_t result = 0;
    SettleObjectServers(pSession, 0, false, false, false, &failure, &result);
    EndKept(pSession, nullptr);
}

KQZAPI void LLsEndIdleObjServSessions(LS_SESSION_DATA *pSession, ULONG ulIdleMs)
{
    if (!pSession)
        return;
    const std::chrono::milliseconds idle(ulIdleMs);
    EndKept(pSession, &idle);
}

} // extern "C"
