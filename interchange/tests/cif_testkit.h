// What the interchange tests share: a scratch folder, files as bytes, and a
// reader run that records every unit as text (the records live only until
// the next read).
#ifndef KQZ_CIF_TESTKIT_H
#define KQZ_CIF_TESTKIT_H

#include "cifcommon.h"
#include "kqzcif.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace ciftest {

// Takes ints so that values such as 0xC3 can be listed; in a braced list of char they would be
// rejected as narrowing where char is signed.
inline std::string Bytes(std::initializer_list<int> b)
{
    std::string s;
    for (int c : b)
        s.push_back(static_cast<char>(c));
    return s;
}

// A file that cannot be opened yields an empty string, the same as an empty file.
inline std::string ReadFile(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::filesystem::path &p, const std::string &bytes)
{
    // The stream closes on return, so the file can be reopened straight afterwards.
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::filesystem::path Golden(const std::string &name)
{
    return std::filesystem::path(KQZ_CIF_GOLDEN) / name;
}

// Owns the folder and deletes it with its contents. Pass it by reference, since a copy's
// destructor would delete the folder too.
struct TempDir {
    std::filesystem::path path;
    TempDir()
    {
        // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer
        // to a literal.
        char tmpl[] = "/tmp/kqzcif-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

inline std::string Hex(const void *p, size_t n)
{
    std::string s;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        // Reading through unsigned char avoids sign extension: byte E9 prints as E9. The buffer
        // holds two digits and the terminator.
        std::snprintf(b, sizeof b, "%02X", static_cast<const unsigned char *>(p)[i]);
        s += b;
    }
    return s;
}

// A system and a user value as the writer takes them.
inline CIFATTRVALSTRUCT Sys(USHORT id, void *value, ULONG length)
{
    // The record keeps the caller's pointer, so the value must outlive it. Length comes before
    // pointer here, the reverse of the parameters.
    return CIFATTRVALSTRUCT{CIF_VALUE_SYSTEM, length, value, id, 0};
}

inline CIFATTRVALSTRUCT User(USHORT id, USHORT type, void *value, ULONG length)
{
    return CIFATTRVALSTRUCT{CIF_VALUE_USER, length, value, id, type};
}

// The quotes keep an empty string ('') apart from a null pointer (null) in the expected text.
inline std::string Str(const char *p)
{
    return p ? std::string("'") + p + "'" : "null";
}

inline std::string DescribeValue(const CIFATTRVALSTRUCT &v)
{
    std::ostringstream o;
    o << (v.ulKind == CIF_VALUE_SYSTEM ? "sys " : "user ") << v.usAttrId << " len " << v.ulLength << " = ";
    if (!v.pValue)
        return o.str() + "null";
    using namespace kqz::cif;
    // Looked up by id alone, so it means something for system values only; the branches below test
    // the kind before using it.
    const SysType t = SystemAttrType(v.usAttrId);
    if (v.ulKind == CIF_VALUE_SYSTEM && (t == kBool || t == kInt || t == kEnum))
        o << ReadNative(v.pValue, v.ulLength);
    else if (v.ulKind == CIF_VALUE_SYSTEM && (t == kOkvc || t == kTs))
        o << Str(static_cast<const char *>(v.pValue));
    else
        o << Hex(v.pValue, v.ulLength);
    return o.str();
}

// The unit as lines of text, field by field.
inline std::string Describe(const CIUSTRUCT *u)
{
    std::ostringstream o;
    o << "unit more " << u->fMore << " lang " << Str(u->pszLanguage) << " proc " << Str(u->pszProc) << " desc "
      << Str(u->pszDesc);
    // Code page and return value appear only along with a language or procedure name; otherwise
    // the line ends after the description.
    if (u->pszLanguage || u->pszProc)
        o << " ccsid " << u->ulCCSID << " rtn " << u->ulRTN;
    o << "\n";
    // Slots of the relation array may be null and are skipped, so a line does not show its slot's
    // position.
    for (const CIURELSTRUCT *r : u->apRelation)
        if (r)
            o << "rel " << r->ulTag << " member " << r->ulMember << " " << Str(r->pszString1) << " "
              << Str(r->pszString2) << "\n";
    for (const CIUITEMSTRUCT *i = u->pFirstItem; i; i = i->pNext) {
        o << "item parent " << i->ulParent << " number " << i->ulItemNumber << " kind " << i->ulKind << " notes "
          << i->ulNotes << " attrs " << i->ulAttrs << " parts " << i->ulParts << "\n";
        if (i->pNoteSet) {
            o << " noteset " << i->pNoteSet->ulNoteSetNumber << "\n";
            for (ULONG n = 0; n < i->pNoteSet->ulNotes; ++n) {
                const CIUNOTESTRUCT &note = i->pNoteSet->aNotes[n];
                // Content prints up to its first NUL, while len gives the full count, so the two
                // can differ.
                o << " note ts '" << note.szTimestamp << "' user " << Str(note.pszUserId) << " desc "
                  << Str(note.pszDescription) << " text " << Str(note.pContent) << " len " << note.ulContentLength
                  << "\n";
            }
        }
        for (ULONG a = 0; a < i->ulAttrs; ++a)
            o << " " << DescribeValue(*i->ppAttrs[a]) << "\n";
        for (ULONG p = 0; p < i->ulParts; ++p) {
            const CIUOBJECTSTRUCT &part = *i->ppParts[p];
            o << " part len " << part.ulLength << " at " << part.ulOffset << " seg " << part.fSegmented << " first "
              << part.fFirstSegment << "\n";
            for (ULONG a = 0; a < part.ulAttrs; ++a)
                o << "  " << DescribeValue(*part.ppAttrs[a]) << "\n";
        }
    }
    return o.str();
}

// A whole read: the codes of each step, the header and every unit as text.
struct ReadResult {
    // The -1 stays in place when a step was not reached, as with headerRc after a failed open.
    LONG openRc = -1;
    LONG headerRc = -1;
    LONG unitRc = 0; // the last unit call's
    ULONG param2 = 0;
    std::string header;
    std::vector<std::string> units;
    ULONG codePage = 0;
};

inline std::string DescribeHeader(const CIFHEADERSTRUCT *h)
{
    std::ostringstream o;
    o << "ccsid " << h->ulCCSID << " lang " << Str(h->pszLanguage) << " source " << Str(h->pszSourceType) << " "
      << Str(h->pszSourceId) << " sink " << Str(h->pszSinkType) << " " << Str(h->pszSinkId) << "\n";
    for (ULONG i = 0; i < h->ulAttrDefs; ++i)
        o << "attrdef " << h->pAttrDefs[i].usAttrId << " type " << h->pAttrDefs[i].usAttrType << " "
          << Str(h->pAttrDefs[i].pszName) << " " << Str(h->pAttrDefs[i].pszDescription) << "\n";
    for (ULONG i = 0; i < h->ulClassDefs; ++i) {
        const CIFCLASSDEFSTRUCT &c = h->pClassDefs[i];
        o << "class " << c.usClassId << " " << Str(c.pszName) << " " << Str(c.pszDescription) << " required";
        for (ULONG k = 0; k < c.ulRequired; ++k)
            o << " " << c.ausRequired[k];
        o << " optional";
        for (ULONG k = 0; k < c.ulOptional; ++k)
            o << " " << c.ausOptional[k];
        o << "\n";
    }
    return o.str();
}

inline void FreeContext(CIFCONTEXT *ctx)
{
    kqz::cif::FreeReaderContext(ctx);
}

// Runs open, header, units and close, stopping at the first failing step. The context is freed on
// both the failed-open path and the normal one.
inline ReadResult ReadAll(const std::filesystem::path &p, size_t maxUnits = 100)
{
    ReadResult r;
    RCSTRUCT rc{};
    r.openRc = Qx3OpenImportCIF(p.c_str(), &rc);
    auto *ctx = reinterpret_cast<CIFCONTEXT *>(rc.ulParam1);
    if (r.openRc != 0) {
        FreeContext(ctx);
        return r;
    }
    // Cleared because ulParam1 still holds the context. If the header call left it untouched, the
    // check below would take the context for a header and free it.
    rc = RCSTRUCT{};
    r.headerRc = Qx3ReadImportHeader(ctx, &rc);
    r.param2 = static_cast<ULONG>(rc.ulParam2);
    // Goes by the pointer and not the return code, so a header handed back with an error is still
    // recorded and freed.
    if (auto *h = reinterpret_cast<CIFHEADERSTRUCT *>(rc.ulParam1)) {
        r.header = DescribeHeader(h);
        std::free(h);
    }
    if (r.headerRc == 0) {
        // The limit ends the loop even if units keep reporting more. Normally it stops at the
        // first unit without fMore, so no read is tried past the last one.
        for (size_t n = 0; n < maxUnits; ++n) {
            rc = RCSTRUCT{};
            r.unitRc = Qx3ReadImportCIU(ctx, &rc);
            if (r.unitRc != 0)
                break;
            const auto *u = reinterpret_cast<const CIUSTRUCT *>(rc.ulParam1);
            r.units.push_back(Describe(u));
            if (!u->fMore)
                break;
        }
    }
    // Has to be read before the context is freed below.
    r.codePage = ctx->ulCodePage;
    rc = RCSTRUCT{};
    Qx3CloseImportCIF(ctx, &rc);
    FreeContext(ctx);
    return r;
}

} // namespace ciftest

#endif
