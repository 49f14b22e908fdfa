// A document's own pages in a print: loaded from the library into a working
// set of the document's own (or copied from the viewer's copy when it is the
// open item), annotated, limited to the page range and moved, in order, to the
// end of the print working set.
//
// The first parts-and-pages problem of a document (no base part, a part or an
// annotation that cannot be loaded, a part with damaged pages, pages found that
// differ from the pages counted) ends the document's loading: none of its pages is moved, so the
// document prints none, and its error report page says why. Failures of the
// image services themselves stop the request.
#include "pmthread.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace kqz::pm {

namespace {

struct Rc : SIMRCHEAD {
    Rc() : SIMRCHEAD{SIM_RC_STRUCT, 0} {}
};

// The annotation formats the image services draw.
constexpr std::array<ULONG, 17> kAnnotFormats{1, 2, 4, 11, 12, 13, 14, 15, 30, 31, 40, 44, 50, 51, 70, 71, 72};
// The placement record of an annotation loaded onto a page: its size, then x and y.
constexpr ULONG kAnnotPlacementSize = 40;

bool PartsFailed(const ItemWork &w)
{
    return (w.report.kinds & kKindParts) != 0;
}

bool IsOpenCopy(const PMDATA &pm, const ItemWork &w)
{
    return pm.sRequestKind == PM_KIND_OPEN_ITEM && pm.hWorkingSet &&
           std::strncmp(pm.szOpenItem, w.item->szItemID, PM_UID_SIZE) == 0;
}

ULONG Query(ULONG h, ULONG code, ULONG *value)
{
    const Imaging &im = Services();
    Rc rc;
    *value = 0;
    return im.query ? im.query(h, 0, code, value, &rc) : kRcNoEntry;
}

// The pages of one object: the object when it is a page, else its children.
ULONG PagesOf(ULONG h, std::vector<ULONG> &out)
{
    ULONG kind = 0;
    ULONG rc = Query(h, SIMWS_Q_KIND, &kind);
    if (rc) {
        Env().Log(__LINE__, 6506, rc, "SimWsQueryObj");
        return rc;
    }
    if (kind == SIMWS_KIND_PAGE) {
        out.push_back(h);
        return 0;
    }
    ULONG n = 0;
    rc = Query(h, SIMWS_Q_NUMCHILDREN, &n);
    if (rc || n == 0) {
        if (rc)
            Env().Log(__LINE__, 6506, rc, "SimWsQueryObj");
        return rc;
    }
    const Imaging &im = Services();
    ULONG *children = nullptr;
    Rc r;
    rc = im.query(h, 0, SIMWS_Q_CHILDREN, &children, &r);
    if (rc) {
        Env().Log(__LINE__, 6506, rc, "SimWsQueryObj");
        return rc;
    }
    if (children) {
        out.insert(out.end(), children, children + n);
        Rc f;
        im.freeMem(children, &f);
    }
    return 0;
}

ULONG CreateDocWs(ULONG *phDoc)
{
    const Imaging &im = Services();
    if (!im.create)
        return kRcNoEntry;
    Rc rc;
    const ULONG r = im.create(0, 0, 0, phDoc, &rc);
    if (r)
        Env().Log(__LINE__, 6506, r, "SimWsCreateObj");
    return r;
}

// The viewer's copy: its current page alone, or the whole copy in place of the
// document working set.
ULONG CopyOpenItem(PMDATA &pm, ItemWork &w, ULONG *phDoc)
{
    Traced trace("CopyOpenItem");
    const Imaging &im = Services();
    Rc rc;
    ULONG hNew = 0;
    if (pm.sPageChoice == PM_PAGES_CURRENT) {
        ULONG r = im.copy(pm.hCurrentPage, SIMWS_COPY_DEEP, SIMWS_WHERE_APPEND, *phDoc, 0, &hNew, &rc);
        if (r) {
            Env().Log(__LINE__, 6506, r, "SimWsCopyObj");
            return r;
        }
        w.partObjects.push_back(hNew);
        return 0;
    }
    ULONG r = im.copy(pm.hWorkingSet, SIMWS_COPY_DEEP, SIMWS_WHERE_ALONE, 0, 0, &hNew, &rc);
    if (r) {
        Env().Log(__LINE__, 6506, r, "SimWsCopyObj");
        return r;
    }
    Rc d;
    im.del(*phDoc, SIMWS_DEL_OBJECT, &d);
    *phDoc = hNew;
    ULONG n = 0;
    r = Query(hNew, SIMWS_Q_NUMCHILDREN, &n);
    if (r || n == 0)
        return r;
    ULONG *children = nullptr;
    r = im.query(hNew, 0, SIMWS_Q_CHILDREN, &children, &rc);
    if (r) {
        Env().Log(__LINE__, 6506, r, "SimWsQueryObj");
        return r;
    }
    if (children) {
        w.partObjects.assign(children, children + n);
        Rc f;
        im.freeMem(children, &f);
    }
    return 0;
}

// Each base part, in list order, loaded from its bytes; the first that cannot be
// loaded ends the document's loading.
void LoadItemIdInWs(PMDATA &pm, ItemWork &w, ULONG hDoc)
{
    Traced trace("LoadItemIdInWs");
    if (w.bases == 0) {
        Env().Log(__LINE__, 6506, 20, "GetPartList");
        ReportSoftError(pm, w, kKindParts);
        return;
    }
    const Imaging &im = Services();
    for (const AFFTOCENTRYSTRUCT &e : w.parts) {
        if (e.ulObjType != kPartBase)
            continue;
        std::string bytes;
        const char *call = "";
        ULONG r = Env().ReadPart(pm, w.item->szItemID, e, bytes, &call);
        ULONG hNew = 0;
        if (!r) {
            SIMWSMEMBLOCK mem{SIMWS_MEMBLOCK_SIZE, 1, static_cast<ULONG>(bytes.size()), bytes.data()};
            Rc rc;
            call = "SimWsLoadObj";
            r = im.load(SIMWS_LOAD_OBJECT, e.ulObjConCls, SIMWS_WHERE_APPEND, hDoc, nullptr, SIMWS_SRC_MEMORY, &mem,
                        &hNew, nullptr, &rc);
        }
        // A part whose pages cannot be read loads with placeholders: its document is left
        // out as if the part had not loaded, and its report says why.
        ULONG damaged = 0;
        if (!r && Query(hNew, SIMWS_Q_DAMAGED, &damaged) == 0 && damaged) {
            call = "Damaged page";
            r = SIMWS_RC_PAGE_DAMAGED;
        }
        if (r) {
            Env().Log(__LINE__, 6506, r, call);
            ReportSoftError(pm, w, kKindParts);
            return;
        }
        w.partObjects.push_back(hNew);
    }
}

struct PartPages {
    ULONG part = 0;
    std::vector<ULONG> pages;
};

ULONG PutAnnotInWs(ULONG rc, PMDATA &pm, ItemWork &w, ULONG hDoc)
{
    Traced trace("PutAnnotInWs");
    if (rc || !pm.fAnnotations || !pm.fAnnotKindB || w.annots == 0 || PartsFailed(w) || IsOpenCopy(pm, w))
        return rc;
    // One page list per base part, in part order (the part objects follow the base parts).
    std::vector<PartPages> perPart;
    size_t at = 0;
    for (const AFFTOCENTRYSTRUCT &e : w.parts) {
        if (e.ulObjType != kPartBase)
            continue;
        PartPages pp;
        pp.part = e.Obj.ulPart;
        if (at < w.partObjects.size()) {
            rc = PagesOf(w.partObjects[at++], pp.pages);
            if (rc)
                return rc;
        }
        perPart.push_back(std::move(pp));
    }
    const Imaging &im = Services();
    bool wholeDone = false;
    for (const AFFTOCENTRYSTRUCT &e : w.parts) {
        if (e.ulObjType != kPartAnnot)
            continue;
        const ANNOTATIONSTRUCT &a = e.AnnotationData;
        ULONG page = 0;
        for (const PartPages &pp : perPart)
            if (!page && pp.part == a.ulPart && a.ulPageNumber >= 1 && pp.pages.size() >= a.ulPageNumber)
                page = pp.pages[a.ulPageNumber - 1];
        if (!page) {
            Env().Log(__LINE__, 6506, 0, "Base not found for annotation");
            continue;
        }
        ULONG state = 0;
        rc = Query(page, SIMWS_Q_STATE, &state);
        if (rc) {
            Env().Log(__LINE__, 6506, rc, "SimWsQueryObj");
            return rc;
        }
        if (state & SIMWS_STATE_HIDDEN)
            continue;
        if (std::find(kAnnotFormats.begin(), kAnnotFormats.end(), e.ulObjConCls) == kAnnotFormats.end())
            continue;
        std::string bytes;
        const char *call = "";
        ULONG r = Env().ReadPart(pm, w.item->szItemID, e, bytes, &call);
        if (!r) {
            SIMWSMEMBLOCK mem{SIMWS_MEMBLOCK_SIZE, 1, static_cast<ULONG>(bytes.size()), bytes.data()};
            Rc lrc;
            ULONG hNew = 0;
            call = "SimWsLoadObj";
            const bool whole = !wholeDone && e.ulObjConCls == kWholeDocAnnotFormat && a.ulPageNumber == 1 &&
                               ((a.usX == 0 && a.usY == 0) || (a.usX == 1 && a.usY == 1));
            if (whole) {
                wholeDone = true;
                r = im.load(SIMWS_LOAD_SETANNOT, e.ulObjConCls, SIMWS_WHERE_APPEND, hDoc, nullptr, SIMWS_SRC_MEMORY,
                            &mem, &hNew, nullptr, &lrc);
            } else {
                std::array<ULONG, kAnnotPlacementSize / sizeof(ULONG)> place{};
                place[0] = kAnnotPlacementSize;
                place[1] = a.usX;
                place[2] = a.usY;
                r = im.load(SIMWS_LOAD_ANNOT, e.ulObjConCls, SIMWS_WHERE_APPEND, page, place.data(), SIMWS_SRC_MEMORY,
                            &mem, &hNew, nullptr, &lrc);
                if (!r && hNew)
                    w.annotObjects.push_back(hNew);
            }
        }
        if (r) {
            Env().Log(__LINE__, 6506, r, call);
            ReportSoftError(pm, w, kKindParts);
            return 0;
        }
    }
    return 0;
}

// With a range: the pages outside it are hidden; they stay in the set and are not printed.
ULONG HidePages(ULONG rc, PMDATA &pm, ItemWork &w, ULONG hDoc)
{
    Traced trace("HidePages");
    if (rc || pm.sPageChoice != PM_PAGES_RANGE || !pm.fImages || w.item->usItemType != PMTEXT_TYPE_DOCUMENT ||
        (pm.usFirstPage == 0 && pm.usLastPage == 0) || PartsFailed(w))
        return rc;
    ULONG counted = 0;
    rc = Query(hDoc, SIMWS_Q_PAGES, &counted);
    if (rc) {
        Env().Log(__LINE__, 6506, rc, "SimWsQueryObj");
        return rc;
    }
    const ULONG f = pm.usFirstPage, l = pm.usLastPage;
    const std::string name = w.snap && w.snap->pszItemName ? w.snap->pszItemName : "";
    ULONG from = 0, to = 0;
    if (f > counted) {
        Env().Show(pm, kCapPages, kMsgRangeAfter, {name, std::to_string(counted)});
        from = to = f;
    } else if (l > counted) {
        from = std::max<ULONG>(f, 1);
        Env().Show(pm, kCapPages, kMsgRangeCut,
                   {name, std::to_string(counted), std::to_string(from), std::to_string(counted)});
        to = counted;
    } else {
        from = std::max<ULONG>(f, 1);
        to = l ? l : counted;
    }
    std::vector<ULONG> pages;
    for (ULONG h : w.partObjects) {
        rc = PagesOf(h, pages);
        if (rc)
            return rc;
    }
    if (pages.size() != counted) {
        Env().Log(__LINE__, 6794, 0, "Page count error");
        ReportSoftError(pm, w, kKindParts);
        return 0;
    }
    const Imaging &im = Services();
    for (ULONG i = 0; i < pages.size(); ++i) {
        const ULONG position = i + 1;
        if (position >= from && position <= to)
            continue;
        Rc r;
        rc = im.set(pages[i], SIMWS_SET_STATE, SIMWS_VALUE(SIMWS_STATE_HIDDEN), &r);
        if (rc) {
            Env().Log(__LINE__, 6506, rc, "SimWsSetObj");
            return rc;
        }
    }
    return 0;
}

ULONG MoveToRef(ULONG rc, ItemWork &w, ULONG hPrintWs)
{
    Traced trace("MoveToRef");
    if (rc || PartsFailed(w))
        return rc;
    const Imaging &im = Services();
    for (ULONG h : w.partObjects) {
        Rc r;
        rc = im.move(h, SIMWS_WHERE_APPEND, hPrintWs, &r);
        if (rc) {
            Env().Log(__LINE__, 6506, rc, "SimWsMoveObj");
            return rc;
        }
    }
    return 0;
}

// The first page that only an outside program could show is reported once.
ULONG WarnExternalCC(ULONG rc, PMDATA &pm, ItemWork &w)
{
    Traced trace("WarnExternalCC");
    if (rc || PartsFailed(w))
        return rc;
    for (ULONG h : w.partObjects) {
        ULONG isPage = 0, state = 0, shows = 0;
        rc = Query(h, SIMWS_Q_ISPAGE, &isPage);
        if (!rc && isPage)
            rc = Query(h, SIMWS_Q_STATE, &state);
        if (!rc && isPage && !(state & SIMWS_STATE_HIDDEN))
            rc = Query(h, SIMWS_Q_DISPLAYABLE, &shows);
        if (rc) {
            Env().Log(__LINE__, 6506, rc, "SimWsQueryObj");
            return rc;
        }
        if (isPage && !(state & SIMWS_STATE_HIDDEN) && shows == 0) {
            Env().Show(pm, kCapPages, kMsgExternal, {w.snap && w.snap->pszItemName ? w.snap->pszItemName : ""});
            ReportSoftError(pm, w, kKindExternal);
            break;
        }
    }
    return 0;
}

} // namespace

ULONG PutBasePartIntoWs(ULONG rc, PMDATA &pm, ItemWork &w, ULONG hPrintWs)
{
    Traced trace("PutBasePartIntoWs");
    if (rc || w.item->usItemType != PMTEXT_TYPE_DOCUMENT || pm.fStopRequested.load() || !pm.fImages || !w.snap ||
        !Env().Granted(w.snap->szPrivString, kPrivItem) || !Env().Granted(w.snap->szPrivString, kPrivImages))
        return rc;
    const Imaging &im = Services();
    if (!im.create || !im.copy || !im.query || !im.set || !im.move || !im.load || !im.freeMem || !im.del)
        return kRcNoEntry;
    ULONG hDoc = 0;
    rc = CreateDocWs(&hDoc);
    if (rc)
        return rc;
    if (IsOpenCopy(pm, w))
        rc = CopyOpenItem(pm, w, &hDoc);
    else
        LoadItemIdInWs(pm, w, hDoc);
    rc = PutAnnotInWs(rc, pm, w, hDoc);
    rc = HidePages(rc, pm, w, hDoc);
    rc = MoveToRef(rc, w, hPrintWs);
    Rc d;
    if (im.del(hDoc, SIMWS_DEL_OBJECT, &d) != 0)
        Env().Log(__LINE__, 6506, d.ulRC, "SimWsDeleteObj");
    if (PartsFailed(w)) {
        // Nothing was moved: the objects went with the document's working set.
        w.partObjects.clear();
        w.annotObjects.clear();
    }
    return WarnExternalCC(rc, pm, w);
}

} // namespace kqz::pm
