// What the workstation's environment holds: its content-class handlers, as
// the configuration server keeps them for it and by default, and the
// servers that the communications isolator knows.
#include "kqzfmcore.h"
#include "kqzfmsettings.h"

#include "kqz/bytes.h"
#include "kqzli.h"
#include "kqzlm.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/random.h>

namespace {

constexpr size_t kRandomNameLength = 8;
constexpr size_t kWorkstationIdKept = 18;
constexpr const char *kAllItems = "ALL";
constexpr APIRET kNothingStored = 9121;

template <size_t N>
void PutText(uint8_t *pOut, size_t offset, const char (&field)[N])
{
    const size_t n = strnlen(field, N - 1);
    std::memcpy(pOut + offset, field, n);
}

template <size_t N>
void GetText(const uint8_t *pIn, size_t offset, char (&field)[N])
{
    std::memcpy(field, pIn + offset, N);
    field[N - 1] = '\0';
}

// Eight letters A to P from the kernel's random source, so that two sessions
// started in the same second sign on under different names.
std::string RandomName()
{
    uint8_t bytes[kRandomNameLength] = {};
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    std::string name(kRandomNameLength, 'A');
    for (size_t i = 0; i < kRandomNameLength; ++i)
        name[i] = static_cast<char>('A' + (bytes[i] & 0x0F));
    return name;
}

// The list the workstation's own records are in: its id after the first '.'.
std::string ListOf(const std::string &wsid)
{
    const size_t dot = wsid.find('.');
    return dot == std::string::npos ? wsid : wsid.substr(dot + 1);
}

USHORT Done(RCSTRUCT *pRC, USHORT rc)
{
    pRC->ulRC = rc;
    return rc;
}

// The configuration records that CnfReadData and CnfMergeData hand out.
struct CnfRecords {
    ULONG count = 0;
    void *p = nullptr;
    CnfRecords() = default;
    CnfRecords(const CnfRecords &) = delete;
    CnfRecords &operator=(const CnfRecords &) = delete;
    ~CnfRecords()
    {
        if (p)
            CnfFree(&p);
    }
};

APIRET ReadHandlers(LSTSESSION *cnf, const std::string &list, CnfRecords &out)
{
    const APIRET rc =
        CnfReadData(cnf, list.c_str(), FM_CCH_GROUP, kAllItems, FM_CCH_RECORD_SIZE, 0, &out.count, &out.p, nullptr);
    if (rc == kNothingStored) {
        out.count = 0;
        return 0;
    }
    return rc;
}

} // namespace

KQZ_BEGIN_C

KQZAPI void FmEncodeContentClassHandler(const CONTENTCLASSHANDLER *pIn, void *pOut)
{
    auto *out = static_cast<uint8_t *>(pOut);
    std::memset(out, 0, FM_CCH_RECORD_SIZE);
    kqz::bytes::PutLe32(out + FM_CCH_OFF_STRUCT, pIn->ulStruct);
    kqz::bytes::PutLe32(out + FM_CCH_OFF_CLASSID, pIn->ulContentClassID);
    PutText(out, FM_CCH_OFF_CLASSNAME, pIn->szContentClassName);
    PutText(out, FM_CCH_OFF_DESCRIPTION, pIn->szContentClsDescription);
    PutText(out, FM_CCH_OFF_LOADDLL, pIn->szLoadDll);
    PutText(out, FM_CCH_OFF_IMPORTPARMS, pIn->szImportParmString);
    PutText(out, FM_CCH_OFF_EXPORTPARMS, pIn->szExportParmString);
    PutText(out, FM_CCH_OFF_DISPLAYDLL, pIn->szDisplayDll);
    PutText(out, FM_CCH_OFF_PATHANDPGM, pIn->szPathAndPgm);
    PutText(out, FM_CCH_OFF_WORKDIR, pIn->szWorkDir);
    PutText(out, FM_CCH_OFF_PARMS, pIn->szParmString);
    PutText(out, FM_CCH_OFF_EXTENSION, pIn->szExtension);
}

KQZAPI void FmDecodeContentClassHandler(const void *pIn, CONTENTCLASSHANDLER *pOut)
{
    const auto *in = static_cast<const uint8_t *>(pIn);
    std::memset(pOut, 0, sizeof *pOut);
    pOut->ulStruct = kqz::bytes::GetLe32(in + FM_CCH_OFF_STRUCT);
    pOut->ulContentClassID = kqz::bytes::GetLe32(in + FM_CCH_OFF_CLASSID);
    GetText(in, FM_CCH_OFF_CLASSNAME, pOut->szContentClassName);
    GetText(in, FM_CCH_OFF_DESCRIPTION, pOut->szContentClsDescription);
    GetText(in, FM_CCH_OFF_LOADDLL, pOut->szLoadDll);
    GetText(in, FM_CCH_OFF_IMPORTPARMS, pOut->szImportParmString);
    GetText(in, FM_CCH_OFF_EXPORTPARMS, pOut->szExportParmString);
    GetText(in, FM_CCH_OFF_DISPLAYDLL, pOut->szDisplayDll);
    GetText(in, FM_CCH_OFF_PATHANDPGM, pOut->szPathAndPgm);
    GetText(in, FM_CCH_OFF_WORKDIR, pOut->szWorkDir);
    GetText(in, FM_CCH_OFF_PARMS, pOut->szParmString);
    GetText(in, FM_CCH_OFF_EXTENSION, pOut->szExtension);
}

KQZAPI USHORT GetContentClassHandlers(void *pArgBlock)
{
    auto *d = static_cast<GETCONTENTCLASSHANDLERDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    const std::string name = RandomName();

    std::string wsid;
    if (d->pszWorkStationID && *d->pszWorkStationID) {
        wsid.assign(d->pszWorkStationID, strnlen(d->pszWorkStationID, kWorkstationIdKept));
    } else {
        ISOCONNECTION *conn = nullptr;
        char ws[ISO_WSID_LEN] = {};
        APIRET rc = IsoConnect(name.c_str(), &conn);
        if (rc == NO_ERROR)
            rc = IsoGetWorkStationID(conn, ws);
        if (conn)
            (void)IsoDisconnect(conn);
        if (rc != NO_ERROR)
            return Done(pRC, static_cast<USHORT>(rc));
        wsid = ws;
    }

    LSTSESSION *cnf = nullptr;
    if (const APIRET rc = CnfLogon(nullptr, name.c_str(), 0, &cnf); rc != NO_ERROR)
        return Done(pRC, static_cast<USHORT>(rc));
    APIRET rc = 0;
    {
        CnfRecords own, dflt, merged;
        rc = ReadHandlers(cnf, ListOf(wsid), own);
        if (rc == 0)
            rc = ReadHandlers(cnf, FM_CCH_DEFAULTLIST, dflt);
        if (rc == 0) {
            rc = CnfMergeData(own.p, own.count, dflt.p, dflt.count, FM_CCH_RECORD_SIZE, &merged.count, &merged.p);
            pRC->usParam = 0;
            pRC->ulParam1 = 0;
            pRC->ulParam2 = 0;
            CONTENTCLASSHANDLER *out = nullptr;
            if (rc == 0 && merged.count > 0) {
                out =
                    static_cast<CONTENTCLASSHANDLER *>(FmAllocResultBlock(merged.count * sizeof(CONTENTCLASSHANDLER)));
                if (!out)
                    rc = FM_RC_NO_MEMORY;
                for (ULONG i = 0; out && i < merged.count; ++i)
                    FmDecodeContentClassHandler(static_cast<const uint8_t *>(merged.p) + i * FM_CCH_RECORD_SIZE,
                                                &out[i]);
            }
            if (rc == 0) {
                pRC->usParam = 1;
                pRC->ulParam1 = reinterpret_cast<uintptr_t>(out);
                pRC->ulParam2 = merged.count;
            }
        }
    }
    (void)CnfLogoff(cnf);
    return Done(pRC, static_cast<USHORT>(rc));
}

KQZAPI USHORT ListServers(void *pArgBlock)
{
    auto *d = static_cast<LISTSERVERSDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    pRC->usParam = 0;
    pRC->ulParam1 = 0;
    pRC->ulParam2 = 0;
    ISOCONNECTION *conn = nullptr;
    if (IsoConnect(FM_LISTSERVERS_CLIENT, &conn) != NO_ERROR) {
        if (conn)
            (void)IsoDisconnect(conn);
        return Done(pRC, FM_RC_NO_ISOLATOR);
    }
    ULONG count = 0;
    void *list = nullptr;
    USHORT rc = 0;
    if (IsoListServers(conn, &count, &list) != NO_ERROR) {
        rc = FM_RC_NO_SERVER_LIST;
    } else if (count > 0 && d->ulServrInfoSize / SERVERINFOSTRUCT_SIZE < count) {
        rc = FM_RC_SERVER_ARRAY_SMALL;
        pRC->ulParam2 = count;
    } else {
        const auto *entries = static_cast<const ISOSERVERENTRY *>(list);
        for (ULONG i = 0; i < count; ++i) {
            const kqz::li::ServerEntry e = kqz::li::DecodeServerEntry(entries + i);
            SERVERINFOSTRUCT &out = d->pServrInfo[i];
            std::memset(&out, 0, sizeof out);
            out.ulStruct = SERVERINFOSTRUCT_STRUCT;
            std::strncpy(out.szServerName, e.name.c_str(), sizeof out.szServerName - 1);
            std::strncpy(out.szServerType, e.type.c_str(), sizeof out.szServerType - 1);
        }
        pRC->usParam = 1;
        pRC->ulParam1 = reinterpret_cast<uintptr_t>(d->pServrInfo);
        pRC->ulParam2 = count;
    }
    std::free(list);
    (void)IsoDisconnect(conn);
    return Done(pRC, rc);
}

KQZ_END_C
