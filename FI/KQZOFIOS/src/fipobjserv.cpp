// Object servers, their storage-management collections and the national
// languages of the library: the define calls, which check their arguments and
// send one define order, and the lists, which turn the rows of one statistics
// query into an array of public records. The library's reserved object server
// (code 0) and its collections are never listed.
#include "fipadmin.h"
#include "fipint.h"
#include "fiprows.h"

#include "kqz/bytes.h"
#include "kqzfmadmin.h"
#include "kqzfmcore.h"
#include "kqzfmlookupops.h"
#include "kqzfmrequest.h"
#include "kqzlcord.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace kqz::fip {

namespace {

using kqz::fm::Request;
namespace rows = kqz::fi::rows;

constexpr SHORT kReservedObjServ = 0;
constexpr uint16_t kListRows = 10000;
constexpr USHORT kObjServRowLimit = 10000, kCollRowLimit = 64000, kLangRowLimit = 10000;
constexpr uint32_t kTextRows = 1, kBinaryRows = 0;

bool IsAction(ULONG a)
{
    return a == FM_DEFINE_ADD || a == FM_DEFINE_CHANGE || a == FM_DEFINE_DELETE;
}

// ---- the object-server rows (text) ------------------------------------------

struct Field {
    size_t at, width;
};
namespace osrow {
constexpr Field kCode{0, rows::kSmall}, kName{6, 26}, kSysId{32, 26}, kTxnName{58, 4}, kHlq{62, 8},
    kChanged{81, rows::kStamp}, kFlags{107, rows::kSmall}, kConnType{113, 1}, kPort{114, rows::kInteger},
    kInetAddr{125, 64};
constexpr size_t kSize = kInetAddr.at + kInetAddr.width;
} // namespace osrow

void Text(const char *r, Field f, char *pField, size_t cbField, bool fTrim = true)
{
    rows::Fixed(r, f.at, f.width, pField, cbField);
    if (fTrim)
        TrimTrailingBlanks(pField);
}
long Number(const char *r, Field f)
{
    return rows::Number(r, f.at, f.width);
}

// A row too short for every field is no object server's.
bool DecodeObjServRow(const void *pRow, size_t cbRow, OBJSERVINFOSTRUCT *p)
{
    if (!pRow || cbRow < osrow::kSize)
        return false;
    const auto *r = static_cast<const char *>(pRow);
    using namespace osrow;
    *p = OBJSERVINFOSTRUCT{};
    p->ulStruct = OBJSERVINFOSTRUCT_STRUCT;
    p->sObjServCode = static_cast<SHORT>(Number(r, kCode));
    p->usObjServFlags = static_cast<USHORT>(Number(r, kFlags));
    p->ulPort = static_cast<ULONG>(Number(r, kPort));
    Text(r, kChanged, p->tsChanged, sizeof p->tsChanged, false);
    Text(r, kName, p->szObjServName, sizeof p->szObjServName);
    Text(r, kSysId, p->szSysID, sizeof p->szSysID);
    Text(r, kTxnName, p->szTxnName, sizeof p->szTxnName);
    Text(r, kHlq, p->szHlqName, sizeof p->szHlqName);
    p->chConnType = r[kConnType.at];
    Text(r, kInetAddr, p->szInetAddr, sizeof p->szInetAddr);
    return true;
}

// ---- the collection and language rows (binary) ------------------------------

using kqz::bytes::GetLe16;

namespace collrow {
constexpr size_t kObjServCode = 0, kCollCode = 2, kName = 34, kNameChars = 44;
} // namespace collrow

bool DecodeCollRow(const void *pRow, size_t cbRow, COLLINFOSTRUCT *p)
{
    using namespace collrow;
    if (!pRow || cbRow < kName + rows::kLengthWord)
        return false;
    const auto *r = static_cast<const char *>(pRow);
    *p = COLLINFOSTRUCT{};
    p->cbStruct = COLLINFOSTRUCT_STRUCT;
    p->sCollObjServCode = static_cast<SHORT>(GetLe16(r + kObjServCode));
    p->sSMSCollCode = static_cast<SHORT>(GetLe16(r + kCollCode));
    const size_t slot = std::min(cbRow - kName - rows::kLengthWord, kNameChars);
    rows::Variable(r, kName, slot, p->szSMSCollName, sizeof p->szSMSCollName);
    return true;
}

namespace langrow {
constexpr size_t kCode = 0, kCodeChars = 3, kName = 3, kNameChars = 32;
} // namespace langrow

bool DecodeLangRow(const void *pRow, size_t cbRow, NATLANGSINFOSTRUCT *p)
{
    using namespace langrow;
    if (!pRow || cbRow < kName + rows::kLengthWord)
        return false;
    const auto *r = static_cast<const char *>(pRow);
    *p = NATLANGSINFOSTRUCT{};
    p->ulStruct = NATLANGSINFOSTRUCT_STRUCT;
    rows::Fixed(r, kCode, kCodeChars, p->szLanguageCode, sizeof p->szLanguageCode);
    const size_t slot = std::min(cbRow - kName - rows::kLengthWord, kNameChars);
    rows::Variable(r, kName, slot, p->szLanguageName, sizeof p->szLanguageName);
    return true;
}

// The rows of a list that its decoder takes.
template <typename Record>
struct Collected {
    bool (*decode)(const void *, size_t, Record *);
    std::vector<Record> records;
};

template <typename Record>
USHORT CollectRow(USHORT, ULONG, const void *pRow, void *pUser, USHORT usColumns, const void *pColumns)
{
    auto &c = *static_cast<Collected<Record> *>(pUser);
    Record rec;
    if (c.decode(pRow, DescribedRowWidth(usColumns, pColumns), &rec))
        c.records.push_back(rec);
    return 0;
}

// Submits the query that r holds and reads its rows below the limit.
template <typename Record>
USHORT ReadRows(Request &r, ULONG ulFunction, USHORT usLimit, Collected<Record> &c)
{
    r.Added();
    USHORT rc = r.Submit(FM_SUBMIT_COMMIT, ulFunction);
    if (rc == 0)
        rc = r.Walk(1, usLimit, CollectRow<Record>, &c);
    if (rc == FM_RC_TOO_MANY_ROWS)
        rc = 0; // the rows below the limit are listed
    return r.Release(rc);
}

// Hands the records out as one result block: usParam 1, the block (null
// when there are none) and their number.
template <typename Record>
USHORT HandOut(RCSTRUCT *pRC, const std::vector<Record> &records)
{
    void *block = nullptr;
    if (!records.empty()) {
        block = FmAllocResultBlock(records.size() * sizeof(Record));
        if (!block)
            return FM_RC_NO_MEMORY;
        std::memcpy(block, records.data(), records.size() * sizeof(Record));
    }
    pRC->usParam = 1;
    pRC->ulParam1 = reinterpret_cast<uintptr_t>(block);
    pRC->ulParam2 = records.size();
    return 0;
}

template <typename Record, typename CodeOf>
void DropReserved(std::vector<Record> &records, CodeOf code)
{
    std::erase_if(records, [&](const Record &r) { return code(r) == kReservedObjServ; });
}

USHORT ListServers(QX3SESSION *s, RCSTRUCT *pRC)
{
    Request r(s, pRC);
    if (const uint16_t rc = LibQueryObjectServers(r.lib(), nullptr, kListRows, kTextRows); rc != 0)
        return r.Refused("LibQueryObjectServers", rc);
    Collected<OBJSERVINFOSTRUCT> c{DecodeObjServRow, {}};
    if (USHORT rc = ReadRows(r, FM_FN_LISTOBJSERV, kObjServRowLimit, c); rc != 0)
        return rc;
    DropReserved(c.records, [](const OBJSERVINFOSTRUCT &o) { return o.sObjServCode; });
    return HandOut(pRC, c.records);
}

USHORT ListCollections(QX3SESSION *s, RCSTRUCT *pRC, const char *pszServer)
{
    Request r(s, pRC);
    if (const uint16_t rc = LibQuerySMSCollections(r.lib(), pszServer, nullptr, kListRows, kBinaryRows); rc != 0)
        return r.Refused("LibQuerySMSCollections", rc);
    Collected<COLLINFOSTRUCT> c{DecodeCollRow, {}};
    if (USHORT rc = ReadRows(r, FM_FN_LISTOBJSERVCOLL, kCollRowLimit, c); rc != 0)
        return rc;
    DropReserved(c.records, [](const COLLINFOSTRUCT &o) { return o.sCollObjServCode; });
    return HandOut(pRC, c.records);
}

USHORT ListLanguages(QX3SESSION *s, RCSTRUCT *pRC)
{
    Request r(s, pRC);
    if (const uint16_t rc = LibQueryNLSLanguages(r.lib(), kBinaryRows); rc != 0)
        return r.Refused("LibQueryNLSLanguages", rc);
    Collected<NATLANGSINFOSTRUCT> c{DecodeLangRow, {}};
    if (USHORT rc = ReadRows(r, FM_FN_LISTNATLANG, kLangRowLimit, c); rc != 0)
        return rc;
    if (c.records.empty())
        return 0; // a library without languages lists nothing, usParam 0
    return HandOut(pRC, c.records);
}

// ---- the define calls -----------------------------------------------------------

// An upper-cased copy of a name: names longer than the library takes stay
// whole, so that the library client refuses them instead of their first
// characters naming another server.
bool UpperCopy(const char *psz, std::string &out)
{
    out = psz;
    return NLSstrupr(out.data()) == 0;
}

ULONG ChangeMask(const DFNOBJSERVDATA &d)
{
    if (d.usOSAction != FM_DEFINE_CHANGE)
        return FM_OSMASK_NAME;
    ULONG mask = FM_OSMASK_FLAGS;
    if (d.pszNewObjectServerName)
        mask |= FM_OSMASK_NAME;
    if (d.pszSysID)
        mask |= FM_OSMASK_SYSID;
    if (d.pszTxnName)
        mask |= FM_OSMASK_TXNNAME;
    if (d.pszHLQ)
        mask |= FM_OSMASK_HLQ;
    // A connection type or port of 0 is no change of them.
    if (d.ulConnType != 0)
        mask |= FM_OSMASK_CONNTYPE;
    if (d.pszInetAddr)
        mask |= FM_OSMASK_INETADDR;
    if (d.ulPort != 0)
        mask |= FM_OSMASK_PORT;
    return mask;
}

USHORT DefineServer(const DFNOBJSERVDATA &d, RCSTRUCT *pRC)
{
    if (!IsAction(d.usOSAction))
        return FM_RC_BAD_OS_ACTION;
    std::string name, newName;
    if (d.pszObjectServerName && !UpperCopy(d.pszObjectServerName, name))
        return FM_RC_OS_UPPERCASE_FAILED;
    const bool fNewName = d.usOSAction == FM_DEFINE_CHANGE && d.pszNewObjectServerName;
    if (fNewName && !UpperCopy(d.pszNewObjectServerName, newName))
        return FM_RC_OS_UPPERCASE_FAILED;
    // The connection type travels as a text of its one character.
    const char connType[2] = {static_cast<char>(d.ulConnType), '\0'};
    Request r(d.pSession, pRC);
    if (const uint16_t rc =
            LibDefineObjectServer(r.lib(), d.usOSAction, ChangeMask(d), d.pszObjectServerName ? name.c_str() : nullptr,
                                  fNewName ? newName.c_str() : nullptr, d.pszSysID, d.pszTxnName, d.pszHLQ, connType,
                                  d.pszInetAddr, static_cast<int32_t>(d.ulPort), static_cast<uint16_t>(d.ulFlags));
        rc != 0)
        return r.Refused("LibDefineObjectServer", rc);
    r.Added();
    return r.SubmitOnly(FM_SUBMIT_COMMIT, FM_FN_DEFINEOBJSERV);
}

USHORT DefineCollection(const DFNOBJSERVCOLLDATA &d, RCSTRUCT *pRC)
{
    if (!IsAction(d.action))
        return FM_RC_BAD_OS_ACTION;
    if (d.action == FM_DEFINE_CHANGE && !d.pszNewSMSCollectionName)
        return FM_RC_NO_NEW_COLL_NAME;
    for (char *psz : {d.pszObjectServerName, d.pszSMSCollectionName,
                      d.action == FM_DEFINE_CHANGE ? d.pszNewSMSCollectionName : nullptr})
        if (psz && NLSstrupr(psz) != 0)
            return FM_RC_OS_UPPERCASE_FAILED;
    Request r(d.pSession, pRC);
    if (const uint16_t rc = LibDefineSMSCollection(r.lib(), static_cast<uint16_t>(d.action), d.pszObjectServerName,
                                                   d.pszSMSCollectionName, d.pszNewSMSCollectionName);
        rc != 0)
        return r.Refused("LibDefineSMSCollection", rc);
    r.Added();
    return r.SubmitOnly(FM_SUBMIT_COMMIT, FM_FN_DEFINEOBJSERVCOLL);
}

USHORT DefineLanguage(const DEFINENATLANGDATA &d, RCSTRUCT *pRC)
{
    // A bad action is answered whatever else is wrong.
    if (!IsAction(d.action))
        return FM_RC_BAD_LANGUAGE_ACTION;
    if (!d.pszLanguageCode || !d.pszLanguageCode[0] || CheckValidLanguageCode(d.pszLanguageCode) == 0)
        return FM_RC_BAD_LANGUAGE_CODE;
    if (!d.pszLanguageName || !d.pszLanguageName[0])
        return FM_RC_NO_LANGUAGE_NAME;
    Request r(d.pSession, pRC);
    if (const uint16_t rc =
            LibDefineNLSLanguage(r.lib(), static_cast<uint16_t>(d.action), d.pszLanguageCode, d.pszLanguageName);
        rc != 0)
        return r.Refused("LibDefineNLSLanguage", rc);
    r.Added();
    return r.SubmitOnly(FM_SUBMIT_COMMIT, FM_FN_DEFINENATLANG);
}

} // namespace

} // namespace kqz::fip

KQZ_BEGIN_C

KQZAPI USHORT DefineObjServ(void *pArgBlock)
{
    auto *d = static_cast<DFNOBJSERVDATA *>(pArgBlock);
    RCSTRUCT *pRC = kqz::fip::admin::Start(d);
    return kqz::fip::admin::Run(pRC, [&] { return kqz::fip::DefineServer(*d, pRC); });
}

KQZAPI USHORT ListObjServ(void *pArgBlock)
{
    auto *d = static_cast<LISTOBJSERVDATA *>(pArgBlock);
    RCSTRUCT *pRC = kqz::fip::admin::Start(d);
    return kqz::fip::admin::Run(pRC, [&] { return kqz::fip::ListServers(d->pSession, pRC); });
}

KQZAPI USHORT DefineObjServColl(void *pArgBlock)
{
    auto *d = static_cast<DFNOBJSERVCOLLDATA *>(pArgBlock);
    RCSTRUCT *pRC = kqz::fip::admin::Start(d);
    return kqz::fip::admin::Run(pRC, [&] { return kqz::fip::DefineCollection(*d, pRC); });
}

KQZAPI USHORT ListObjServColl(void *pArgBlock)
{
    auto *d = static_cast<LISTOBJSERVCOLLDATA *>(pArgBlock);
    RCSTRUCT *pRC = kqz::fip::admin::Start(d);
    return kqz::fip::admin::Run(pRC, [&] { return kqz::fip::ListCollections(d->pSession, pRC, d->pszObjServName); });
}

KQZAPI USHORT DefineNatLang(void *pArgBlock)
{
    auto *d = static_cast<DEFINENATLANGDATA *>(pArgBlock);
    RCSTRUCT *pRC = kqz::fip::admin::Start(d);
    return kqz::fip::admin::Run(pRC, [&] { return kqz::fip::DefineLanguage(*d, pRC); });
}

KQZAPI USHORT ListNatLang(void *pArgBlock)
{
    auto *d = static_cast<LISTNATLANGDATA *>(pArgBlock);
    RCSTRUCT *pRC = kqz::fip::admin::Start(d);
    return kqz::fip::admin::Run(pRC, [&] { return kqz::fip::ListLanguages(d->pSession, pRC); });
}

KQZ_END_C
