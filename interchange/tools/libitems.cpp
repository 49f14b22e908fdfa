/*
 * Wraps the library's client calls and the interchange calls for a tool that compares a folder
 * before and after its trip through a file. A Session holds the handle from logon to logoff, and
 * the functions that work on a library borrow it. Results arrive as addresses in an RCSTRUCT, are
 * copied into strings and vectors, and are then given back through the same session, so this has
 * to happen before a logoff. Failures return false with a text in why, except in CountItems, which
 * needs no session and answers -1.
 */
#include "libitems.h"

#include "cifcommon.h"
#include "kqzcif.h"
#include "kqzcifimp.h"
#include "kqzcifse.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kqz::cifdemo {
namespace {

// Item ids come padded with blanks, and the trimmed form is what the other calls and the messages
// use: "AB  " becomes "AB", an id of blanks only the empty string.
std::string Trimmed(const char *id)
{
    std::string s(id);
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

OBJ Part(const std::string &item, ULONG part)
{
    OBJ o{};
    o.ulStruct = OBJ_STRUCT;
    o.ulPart = part;
    // The id is cut to the field if it is too long, and ends with a null byte in either case.
    std::snprintf(o.szItemID, sizeof o.szItemID, "%s", item.c_str());
    return o;
}

} // namespace

bool Session::Logon(const char *library, const char *program, const std::string &password, std::string *why)
{
    // A session can be logged on again, as Import does; the old handle is given up first, or it
    // would be lost. After a failed logon the session holds none.
    Logoff();
    RCSTRUCT rc{};
    const LONG r = ZarUdiLogon(library, program, kAdmin, password.c_str(), nullptr, nullptr, nullptr, 0, nullptr, &rc);
    if (r != 0 || !rc.ulParam1) {
        *why = std::string(library) + ": " + Failed("ZarUdiLogon", r, rc);
        return false;
    }
    // The handle has to be stored before the next line, because Free passes it along.
    h_ = reinterpret_cast<SIMSESSION *>(rc.ulParam1);
    Free(rc.ulParam2);
    return true;
}

// May be called repeatedly: without a handle it does nothing, and the handle is dropped even if
// the call fails.
void Session::Logoff()
{
    if (!h_)
        return;
    RCSTRUCT rc{};
    (void)ZarUdiLogoff(h_, nullptr, &rc);
    h_ = nullptr;
}

// Accepts 0, so callers can hand over a result without testing it. The call reports into an
// RCSTRUCT of its own, which leaves the caller's codes intact for an error message afterwards.
void Session::Free(uintptr_t block) const
{
    if (!block)
        return;
    RCSTRUCT rc{};
    (void)ZarUdiFree(h_, reinterpret_cast<void *>(block), &rc);
}

std::string Failed(const char *call, LONG code, const RCSTRUCT &rc)
{
    return std::string(call) + " answered " + std::to_string(code) + " (" + std::to_string(rc.ulRC) + ", " +
           std::to_string(rc.ulExtRC) + ")";
}

bool FolderItems(const Session &s, const std::string &folder, std::vector<std::string> &ids, std::string *why)
{
    // The call wants a pointer it may write through, so it gets a copy and not the caller's
    // string.
    std::string id = folder;
    RCSTRUCT rc{};
    const LONG r = ZarUdiGetTOC(s.get(), id.data(), FM_TOC_TYPE_BOTH, FM_TOC_WIP_ALL, FM_TOC_BOTH, 0, nullptr, nullptr,
                                nullptr, &rc);
    if (r != 0) {
        *why = Failed("ZarUdiGetTOC", r, rc);
        return false;
    }
    // The entries belong to the handle: copied before it is closed.
    const auto *entries = reinterpret_cast<const TOCENTRYSTRUCT *>(rc.ulParam1);
    auto *toc = reinterpret_cast<TOCCONTROLSTRUCT *>(rc.ulParam2);
    // The control block's count is preferred; without one, rc.usParam has it. No entries at all
    // means an empty folder and not an error.
    const ULONG count = !entries ? 0 : toc ? toc->ulNumOfTOCEntries : rc.usParam;
    ids.clear();
    for (ULONG i = 0; i < count; ++i)
        ids.push_back(Trimmed(entries[i].szItemID));
    if (toc) {
        RCSTRUCT close{};
        (void)Qx3CloseTOC(s.get(), toc, nullptr, &close);
    }
    return true;
}

bool ReadPart(const Session &s, const std::string &item, ULONG part, ULONG size, std::string &bytes, std::string *why)
{
    OBJ o = Part(item, part);
    RCSTRUCT rc{};
    // A size of 0 means unknown or empty, so the object itself is asked.
    if (size == 0) {
        const LONG r = ZarUdiQueryObject(s.get(), &o, nullptr, &rc);
        if (r != 0 || !rc.ulParam1) {
            *why = Failed("ZarUdiQueryObject", r, rc);
            return false;
        }
        size = reinterpret_cast<const OBJINFOSTRUCT *>(rc.ulParam1)->ulObjSize;
        s.Free(rc.ulParam1);
        // Cleared so that the address just freed cannot pass for a handle if the open sets none.
        rc = RCSTRUCT{};
    }
    LONG r = ZarUdiOpenObject(s.get(), &o, FM_OBJ_ACCESS_READ, 0, 0, FM_OPEN_MEMORY, nullptr, &rc);
    if (r != 0 || !rc.ulParam1) {
        *why = Failed("ZarUdiOpenObject", r, rc);
        return false;
    }
    auto *acc = reinterpret_cast<OBJACC *>(rc.ulParam1);
    // One byte more than the part holds: a part longer than it says shows.
    bytes.assign(static_cast<size_t>(size) + 1, '\0');
    rc = RCSTRUCT{};
    r = ZarUdiReadObject(s.get(), acc, bytes.data(), size + 1, nullptr, &rc);
    const ULONG got = static_cast<ULONG>(rc.ulParam2);
    // Closed before the result is judged, so a failed read does not leave the object open; the
    // separate RCSTRUCT keeps the read's codes for the message.
    RCSTRUCT close{};
    (void)ZarUdiCloseObject(s.get(), acc, 0, nullptr, &close);
    if (r != 0 || got > size + 1) {
        *why = Failed("ZarUdiReadObject", r, rc);
        return false;
    }
    // For a stated size of 10, a part of 10 bytes gives 10, a shorter one fewer, and a longer one
    // 11, so a comparison with the right bytes fails.
    bytes.resize(got);
    return true;
}

bool ContentParts(const Session &s, const std::string &item, std::vector<std::string> &parts, std::string *why)
{
    std::string id = item;
    RCSTRUCT rc{};
    const LONG r = ZarUdiGetItemAffiliatedTOC(s.get(), id.data(), FM_AFF_ALL_PARTS, nullptr, &rc);
    if (r != 0) {
        *why = Failed("ZarUdiGetItemAffiliatedTOC", r, rc);
        return false;
    }
    std::vector<AFFTOCENTRYSTRUCT> list;
    const auto *p = reinterpret_cast<const AFFTOCENTRYSTRUCT *>(rc.ulParam1);
    for (uintptr_t i = 0; p && i < rc.ulParam2; ++i)
        if (p[i].ulObjType == FM_AFF_CONTENT)
            list.push_back(p[i]);
    s.Free(rc.ulParam1);
    // Sorted by part number so that the lists of two items can be compared with ==, whatever order
    // the library returns.
    std::sort(list.begin(), list.end(),
              [](const AFFTOCENTRYSTRUCT &a, const AFFTOCENTRYSTRUCT &b) { return a.Obj.ulPart < b.Obj.ulPart; });
    parts.clear();
    for (const AFFTOCENTRYSTRUCT &e : list)
        if (!ReadPart(s, item, e.Obj.ulPart, e.ulObjLength, parts.emplace_back(), why))
            return false;
    return true;
}

bool Export(const Session &s, const std::string &path, const std::vector<std::string> &items, std::string *why)
{
    std::vector<std::string> ids(items);
    std::vector<char *> list;
    // The list points into ids, which must therefore stay unchanged until the export has returned.
    for (std::string &id : ids)
        list.push_back(id.data());
    RCSTRUCT rc{};
    const LONG r = Qx3Export(s.get(), path.c_str(), 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                             static_cast<ULONG>(list.size()), list.data(), &rc);
    if (r != 0) {
        *why = Failed("Qx3Export", r, rc);
        return false;
    }
    return true;
}

// Runs in two passes if the file brings new definitions: the first creates them and stops, then
// comes a new logon, and the second pass loads the units. If the definitions exist already, the
// first pass is the whole import. The session passed in may thus hold a different handle
// afterwards, or none if the logon fails.
bool Import(Session &s, const char *library, const char *program, const std::string &password, const std::string &path,
            std::vector<Imported> &table, std::string *why)
{
    RCSTRUCT rc{};
    LONG r = Qx3Import(s.get(), path.c_str(), 1, &rc);
    if (r == CIF_RC_DEFS_CREATED) {
        // The new definitions reach a session's caches at its next logon.
        s.Free(rc.ulParam1);
        if (!s.Logon(library, program, password, why))
            return false;
        rc = RCSTRUCT{};
        r = Qx3Import(s.get(), path.c_str(), 0, &rc);
    }
    // Filled before the result is checked, so after a failure the caller still gets the entries
    // the call returned.
    table.clear();
    const auto *entries = reinterpret_cast<const CIFITEMMAPSTRUCT *>(rc.ulParam1);
    for (uintptr_t i = 0; entries && i < rc.ulParam2; ++i)
        table.push_back({entries[i].ulItemNumber, entries[i].ulParent, Trimmed(entries[i].szItemID),
                         Trimmed(entries[i].szFolderID)});
    s.Free(rc.ulParam1);
    // The place of the failure is packed into one number, the unit in the upper bits and the
    // element in the lower 16: 0x00020005 is unit 2, element 5.
    if (r != 0) {
        *why = Failed("Qx3Import", r, rc) + " at unit " + std::to_string(rc.ulExtReason >> 16) + ", element " +
               std::to_string(rc.ulExtReason & 0xFFFF);
        return false;
    }
    return true;
}

// Counts documents and folders over all units. Duplicates are left out, being no new items, so the
// result can be compared with the size of the import's item table.
long CountItems(const std::string &path)
{
    RCSTRUCT rc{};
    const LONG opened = Qx3OpenImportCIF(path.c_str(), &rc);
    auto *ctx = reinterpret_cast<CIFCONTEXT *>(rc.ulParam1);
    if (opened != 0) {
        kqz::cif::FreeReaderContext(ctx);
        return -1;
    }
    // Stays -1 until the header has been read, so a file with a bad header is not taken for an
    // empty one.
    long n = -1;
    rc = RCSTRUCT{};
    if (Qx3ReadImportHeader(ctx, &rc) == 0) {
        std::free(reinterpret_cast<void *>(rc.ulParam1));
        n = 0;
        for (ULONG more = 1; more && n >= 0;) {
            rc = RCSTRUCT{};
            if (Qx3ReadImportCIU(ctx, &rc) != 0) {
                // A unit that cannot be read discards the count so far: a partial number would
                // look like a valid one.
                n = -1;
                break;
            }
            const auto *unit = reinterpret_cast<const CIUSTRUCT *>(rc.ulParam1);
            // The unit itself tells whether another follows, so at least one read is made.
            more = unit->fMore;
            for (const CIUITEMSTRUCT *i = unit->pFirstItem; i; i = i->pNext)
                n += i->ulKind == CIF_KIND_DOCUMENT || i->ulKind == CIF_KIND_FOLDER;
        }
    }
    rc = RCSTRUCT{};
    (void)Qx3CloseImportCIF(ctx, &rc);
    kqz::cif::FreeReaderContext(ctx);
    return n;
}

} // namespace kqz::cifdemo
