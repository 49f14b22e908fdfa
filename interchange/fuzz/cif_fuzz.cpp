// Fuzz target: the interchange reader on an arbitrary file, through open,
// header and every unit, with its trace on for every other input. Whatever
// the file holds, each call answers a code, and every record handed back
// lies within what it says of itself.
#include "fuzzdir.h"
#include "cifcommon.h"
#include "kqzcif.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Reads every byte a record points to, so that the sanitizer sees a record
// that lies about its sizes.
volatile unsigned g_sink;

void Touch(const void *p, size_t n)
{
    const auto *b = static_cast<const unsigned char *>(p);
    for (size_t i = 0; i < n; ++i)
        g_sink = g_sink + b[i];
}

void TouchText(const char *s)
{
    if (s)
        Touch(s, std::strlen(s) + 1);
}

void TouchValues(CIFATTRVALSTRUCT **pp, ULONG n)
{
    if (!pp)
        return;
    for (ULONG i = 0; i < n; ++i) {
        if (pp[i]->pValue)
            Touch(pp[i]->pValue, pp[i]->ulLength);
    }
    if (pp[n])
        std::abort(); // the array ends with a null pointer
}

void TouchUnit(const CIUSTRUCT *u)
{
    TouchText(u->pszLanguage);
    TouchText(u->pszProc);
    TouchText(u->pszDesc);
    for (const CIURELSTRUCT *r : u->apRelation)
        if (r) {
            TouchText(r->pszString1);
            TouchText(r->pszString2);
        }
    ULONG count = 0;
    for (const CIUITEMSTRUCT *i = u->pFirstItem; i; i = i->pNext) {
        if (++count > CIF_MAX_ELEMENTS)
            std::abort();
        if (i->pNoteSet) {
            if (i->pNoteSet->ulNotes > CIF_MAX_NOTES)
                std::abort();
            for (ULONG n = 0; n < i->pNoteSet->ulNotes; ++n) {
                const CIUNOTESTRUCT &note = i->pNoteSet->aNotes[n];
                TouchText(note.szTimestamp);
                TouchText(note.pszUserId);
                TouchText(note.pszDescription);
                if (note.pContent)
                    Touch(note.pContent, note.ulContentLength + 1);
            }
        }
        TouchValues(i->ppAttrs, i->ulAttrs);
        for (ULONG p = 0; p < i->ulParts; ++p)
            TouchValues(i->ppParts[p]->ppAttrs, i->ppParts[p]->ulAttrs);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const FuzzDir scratch;
    const std::string path = scratch.path + "/in.cif";
    const std::string trace = scratch.path + "/in.TXT";
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    if (size % 2)
        setenv("WRITECIF", "1", 1);
    else
        unsetenv("WRITECIF");

    RCSTRUCT rc{};
    const LONG open = Qx3OpenImportCIF(path.c_str(), &rc);
    auto *ctx = reinterpret_cast<CIFCONTEXT *>(rc.ulParam1);
    if (open == 0) {
        rc = RCSTRUCT{};
        const LONG header = Qx3ReadImportHeader(ctx, &rc);
        if (auto *h = reinterpret_cast<CIFHEADERSTRUCT *>(rc.ulParam1)) {
            for (ULONG i = 0; i < h->ulAttrDefs; ++i) {
                TouchText(h->pAttrDefs[i].pszName);
                TouchText(h->pAttrDefs[i].pszDescription);
            }
            for (ULONG i = 0; i < h->ulClassDefs; ++i)
                TouchText(h->pClassDefs[i].pszName);
            TouchText(h->pszSourceType);
            std::free(h);
        }
        // Each unit takes at least its start pair, so a file holds fewer
        // units than bytes.
        for (size_t n = 0; header == 0 && n <= size; ++n) {
            rc = RCSTRUCT{};
            if (Qx3ReadImportCIU(ctx, &rc) != 0)
                break;
            const auto *u = reinterpret_cast<const CIUSTRUCT *>(rc.ulParam1);
            TouchUnit(u);
            if (!u->fMore)
                break;
        }
        Qx3CloseImportCIF(ctx, &rc);
    }
    kqz::cif::FreeReaderContext(ctx);
    unlink(path.c_str());
    unlink(trace.c_str());
    return 0;
}
