// What the index-classes window's task thread does for its notebooks and
// dialogs: index classes read, created, changed and deleted with the
// definition items that keep what the library's definitions do not hold,
// and the lists the notebooks are filled from.
#include "sadefs.h"

#include "sadlg.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kqz::sa {
namespace {

constexpr USHORT kStatDynStatic = 1;
// Two are asked for so that a second item for the same id is seen.
constexpr ULONG kDefItemSearchLimit = 2, kAnyDefItems = 0;
constexpr ULONG kDefItemAccessControl = 2;
constexpr USHORT kMsgCreateRefused = 8249, kMsgClassRefused = 8542, kMsgNoAttrs = 8534, kMsgNoIndex = 8530;
constexpr ULONG kRcNameRefused = 8186, kRcCreateRefused = 8249;
constexpr size_t kItemIdBytes = 17;

RCSTRUCT NewRc()
{
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    return rc;
}

void Free(RCSTRUCT &rc)
{
    SAFreeListing(rc);
}

// A failed call leaves its code in *out for the requester.
bool Failed(LONG r, RCSTRUCT &rc, RCSTRUCT *out)
{
    if (!SASyncFailed(r, rc))
        return false;
    if (rc.ulRC == 0)
        rc.ulRC = static_cast<ULONG>(r);
    if (out) {
        out->ulRC = rc.ulRC;
        out->ulExtRC = rc.ulExtRC;
        out->ulExtReason = rc.ulExtReason;
    }
    return true;
}

template <size_t N>
void Put(char (&field)[N], const std::string &text)
{
    PutField(field, N, text);
}

template <size_t N>
std::string Take(const char (&field)[N], size_t max = N)
{
    return SATrimmedField(field, std::min(N, max));
}

// The items of a definition class that describe id.
USHORT FindDefItems(const DefClass &dc, USHORT id, ULONG limit, std::vector<std::string> *items, RCSTRUCT *out)
{
    if (dc.attrs.empty())
        return kStatusNoData;
    char expr[64];
    std::snprintf(expr, sizeof expr, "A%u EQ %u", static_cast<unsigned>(dc.attrs[0].usAttrId),
                  static_cast<unsigned>(id));
    LIBSEARCHCRITERIASTRUCT c{};
    c.ulStruct = LIBSEARCHCRITERIASTRUCT_STRUCT;
    c.ulReturnLimit = limit;
    c.fSearch = FM_SEARCH_VIEW;
    c.pszSearchString = expr;
    c.usViewID = dc.classId;
    RCSTRUCT rc = NewRc();
    const LONG r = ZarUdiSearch(g.session, nullptr, nullptr, kStatDynStatic, FM_ITEMTYPE_DOCUMENT, FM_WIPFILTER_ALL,
                                FM_SUSPEND_BOTH, 0, 1, &c, SIM_SEARCH_MEMLIST, nullptr, &rc);
    if (Failed(r, rc, out)) {
        Free(rc);
        return kStatusApiFailed;
    }
    const auto *ids = reinterpret_cast<const char *>(rc.ulParam1);
    if (rc.ulParam2 && !ids) {
        Free(rc);
        return kStatusNoData;
    }
    for (uintptr_t i = 0; i < rc.ulParam2; ++i)
        items->push_back(SATrimmedField(ids + i * kItemIdBytes, kItemIdBytes - 1));
    Free(rc);
    return kStatusOk;
}

USHORT FindDefItem(const DefClass &dc, USHORT id, std::string *item, RCSTRUCT *out)
{
    std::vector<std::string> items;
    if (const USHORT s = FindDefItems(dc, id, kDefItemSearchLimit, &items, out))
        return s;
    // Only one item may describe a class or view: with two the program
    // could not know which one it wrote.
    return items.size() == 1 && !items[0].empty() ? (*item = items[0], kStatusOk) : kStatusNoData;
}

ITEM *OpenItem(const DefClass &dc, const std::string &item, ULONG access, RCSTRUCT *out)
{
    RCSTRUCT rc = NewRc();
    const LONG r = ZarUdiOpenItemAttr(g.session, item.c_str(), dc.classId, access, nullptr, &rc);
    if (Failed(r, rc, out) || !rc.ulParam1)
        return nullptr;
    return reinterpret_cast<ITEM *>(rc.ulParam1);
}

void CloseItem(ITEM *h, ULONG disposition)
{
    RCSTRUCT rc = NewRc();
    ZarUdiCloseAttr(g.session, h, disposition, nullptr, &rc);
}

// Values 1 to widths.size() of the item that describes id.
USHORT ReadDefTexts(const DefClass &dc, USHORT id, std::span<const size_t> widths, std::vector<std::string> *texts,
                    RCSTRUCT *out)
{
    std::string item;
    if (const USHORT s = FindDefItem(dc, id, &item, out))
        return s;
    ITEM *h = OpenItem(dc, item, FM_ACCESS_READ, out);
    if (!h)
        return kStatusApiFailed;
    std::vector<std::optional<std::string>> values(widths.size());
    for (size_t i = 0; i < widths.size(); ++i) {
        if (i + 1 >= dc.attrs.size())
            break;
        RCSTRUCT rc = NewRc();
        const LONG r = ZarUdiReadAttr(g.session, h, dc.attrs[i + 1].usAttrId, nullptr, &rc);
        if (Failed(r, rc, out)) {
            CloseItem(h, FM_CLOSE_DROP);
            return kStatusApiFailed;
        }
        if (rc.ulParam1)
            values[i] = std::string(reinterpret_cast<const char *>(rc.ulParam1));
        Free(rc);
    }
    CloseItem(h, FM_CLOSE_DROP);
    *texts = DefTextsOf(values, widths);
    return kStatusOk;
}

USHORT WriteDefTexts(const DefClass &dc, USHORT id, const std::vector<size_t> &which,
                     std::span<const std::string> texts, RCSTRUCT *out)
{
    std::string item;
    if (const USHORT s = FindDefItem(dc, id, &item, out))
        return s;
    ITEM *h = OpenItem(dc, item, FM_ACCESS_UPDATE, out);
    if (!h)
        return kStatusApiFailed;
    for (const size_t i : which) {
        if (i >= dc.attrs.size() || i > texts.size())
            continue;
        RCSTRUCT rc = NewRc();
        const LONG r = ZarUdiWriteAttr(g.session, h, dc.attrs[i].usAttrId, texts[i - 1].c_str(), nullptr, &rc);
        if (Failed(r, rc, out)) {
            CloseItem(h, FM_CLOSE_DROP);
            return kStatusApiFailed;
        }
    }
    RCSTRUCT rc = NewRc();
    const LONG r = ZarUdiCloseAttr(g.session, h, FM_CLOSE_STORE, nullptr, &rc);
    return Failed(r, rc, out) ? kStatusApiFailed : kStatusOk;
}

USHORT CreateDefItem(const DefClass &dc, USHORT id, std::span<const std::string> texts, RCSTRUCT *out)
{
    const std::vector<std::string> values = DefValuesOf(id, texts);
    std::vector<ATTRLISTSTRUCT> list;
    for (size_t i = 0; i < values.size() && i < dc.attrs.size(); ++i) {
        ATTRLISTSTRUCT a{};
        a.ulStruct = ATTRLISTSTRUCT_STRUCT;
        a.pszAttributeValue = const_cast<char *>(values[i].c_str());
        a.usAttrId = dc.attrs[i].usAttrId;
        list.push_back(a);
    }
    RCSTRUCT rc = NewRc();
    const LONG r = ZarUdiCreateItem(g.session, FM_ITEMTYPE_DOCUMENT, dc.classId, static_cast<USHORT>(list.size()),
                                    list.data(), kDefItemAccessControl, nullptr, &rc);
    const bool failed = Failed(r, rc, out);
    Free(rc);
    return failed ? kStatusApiFailed : kStatusOk;
}

// Every item that describes id goes: a class or view that is no more must
// leave nothing that a new one of the same number would find.
USHORT DeleteDefItems(const DefClass &dc, USHORT id, RCSTRUCT *out)
{
    std::vector<std::string> items;
    if (const USHORT s = FindDefItems(dc, id, kAnyDefItems, &items, out))
        return s;
    for (const std::string &item : items) {
        RCSTRUCT rc = NewRc();
        const LONG r = ZarUdiDeleteItem(g.session, item.c_str(), nullptr, &rc);
        if (Failed(r, rc, out))
            return kStatusApiFailed;
    }
    return kStatusOk;
}

std::string AttrName(USHORT id)
{
    RCSTRUCT rc = NewRc();
    const LONG r = ZarUdiGetAttrInfo(g.session, id, nullptr, &rc);
    std::string name;
    if (!SASyncFailed(r, rc) && rc.ulParam1)
        name = Take(reinterpret_cast<const ATTRINFOSTRUCT *>(rc.ulParam1)->szAttributeName);
    Free(rc);
    return name;
}

USHORT IdOf(const std::string &text)
{
    unsigned long v = 0;
    for (const char ch : text) {
        if (ch < '0' || ch > '9')
            return 0;
        v = v * 10 + static_cast<unsigned long>(ch - '0');
        if (v > 0xFFFF)
            return 0;
    }
    return static_cast<USHORT>(v);
}

// The class or view definition in the library's block; the block is freed by the caller.
const CLASSINFOSTRUCT *GetClassInfo(USHORT type, USHORT id, RCSTRUCT &rc, RCSTRUCT *out)
{
    const LONG r = ZarUdiGetClassInfo(g.session, type, id, nullptr, &rc);
    if (Failed(r, rc, out))
        return nullptr;
    return reinterpret_cast<const CLASSINFOSTRUCT *>(rc.ulParam1);
}

USHORT ReadIndexClassDef(const DefClassPair &pair, IndexClassData *d, RCSTRUCT *out)
{
    const USHORT c = d->classId;
    RCSTRUCT rc = NewRc(), vrc = NewRc();
    const CLASSINFOSTRUCT *info = GetClassInfo(FM_CLASSTYPE_CLASS, c, rc, out);
    if (!info) {
        Free(rc);
        return kStatusApiFailed;
    }
    const CLASSINFOSTRUCT *view = GetClassInfo(FM_CLASSTYPE_VIEW, c, vrc, out);
    if (!view) {
        Free(rc);
        Free(vrc);
        return kStatusApiFailed;
    }
    d->className = Take(info->szClassName);
    d->language = Take(info->achLanguageCode);
    d->attrs.clear();
    if (info->usNbrAttrIds && info->pClassAttrStruct)
        d->attrs.assign(info->pClassAttrStruct, info->pClassAttrStruct + info->usNbrAttrIds);
    d->storeSite = Take(info->szStoreSite);
    d->collection = Take(info->szCollectionName);
    d->aclName = Take(view->szACLName);
    Free(rc);
    Free(vrc);
    // The texts only when both items are there and read, so that nothing
    // half of one class and half empty is shown.
    std::vector<std::string> defs, views;
    if (const USHORT s = ReadDefTexts(pair.index, c, kIndexDefWidths, &defs, out))
        return s;
    if (const USHORT s = ReadDefTexts(pair.view, c, kViewDefWidths, &views, out))
        return s;
    std::copy(defs.begin(), defs.end(), d->defTexts.begin());
    std::copy(views.begin(), views.end(), d->viewTexts.begin());
    d->defText11Name = d->defTexts[10].empty() ? std::string() : AttrName(IdOf(d->defTexts[10]));
    d->viewText1Name = d->viewTexts[0].empty() ? std::string() : AttrName(IdOf(d->viewTexts[0]));
    return kStatusOk;
}

CLASSINFOSTRUCT ClassInfoOf(const IndexClassData &d, USHORT *acl, bool whole)
{
    CLASSINFOSTRUCT ci{};
    ci.ulStruct = CLASSINFOSTRUCT_STRUCT;
    Put(ci.achLanguageCode, d.language);
    if (d.aclName.empty()) {
        *acl = FM_ACL_KEEP;
    } else {
        *acl = FM_ACL_BY_NAME;
        Put(ci.szACLName, d.aclName);
    }
    if (whole) {
        Put(ci.szClassName, d.className);
        ci.usNbrAttrIds = static_cast<USHORT>(d.attrs.size());
        ci.pClassAttrStruct = const_cast<CLASSATTRSTRUCT *>(d.attrs.data());
        Put(ci.szStoreSite, StoreSiteOf(d.storeSite));
        Put(ci.szCollectionName, d.collection);
    }
    return ci;
}

// The names typed in other languages, last first; the first failure stops.
bool SendNames(const IndexClassData &d, CLASSINFOSTRUCT ci, USHORT type, USHORT id, USHORT acl, RCSTRUCT *out)
{
    for (auto it = d.langs.rbegin(); it != d.langs.rend(); ++it) {
        if (!it->changed)
            continue;
        Put(ci.szClassName, it->nameEdited);
        Put(ci.achLanguageCode, it->code);
        RCSTRUCT rc = NewRc();
        const LONG r = Qx3ModifyClass(g.session, &ci, type, id, 0, acl, nullptr, &rc);
        if (Failed(r, rc, out))
            return false;
    }
    return true;
}

USHORT CreateIndexClass(const DefClassPair &pair, IndexClassData *d, RCSTRUCT *out)
{
    USHORT acl = 0;
    CLASSINFOSTRUCT ci = ClassInfoOf(*d, &acl, true);
    RCSTRUCT rc = NewRc();
    const LONG r = Qx3CreateClass(g.session, &ci, 0, acl, nullptr, &rc);
    if (Failed(r, rc, out))
        return rc.ulRC == kRcCreateRefused ? kMsgCreateRefused
               : rc.ulRC == kRcNameRefused ? kMsgClassRefused
                                           : kStatusApiFailed;
    d->classId = static_cast<USHORT>(rc.ulParam1);
    const bool names = SendNames(*d, ci, FM_CLASSTYPE_CLASS, d->classId, acl, out);
    if (CreateDefItem(pair.index, d->classId, d->defTexts, out) != kStatusOk ||
        CreateDefItem(pair.view, d->classId, d->viewTexts, out) != kStatusOk)
        return kStatusApiFailed;
    return names ? kStatusOk : kStatusApiFailed;
}

USHORT ModifyIndexClass(const DefClassPair &pair, IndexClassData *d, RCSTRUCT *out)
{
    const ClassModifyPlan plan = PlanClassModify(d->changes, false);
    if (plan.Empty())
        return kStatusOk;
    USHORT acl = 0;
    CLASSINFOSTRUCT ci = ClassInfoOf(*d, &acl, plan.modifyClass);
    USHORT status = kStatusOk;
    if (plan.modifyClass) {
        RCSTRUCT rc = NewRc();
        const LONG r =
            Qx3ModifyClass(g.session, &ci, FM_CLASSTYPE_CLASS, d->classId, plan.classOperations, acl, nullptr, &rc);
        if (Failed(r, rc, out))
            return kStatusApiFailed;
        if (!SendNames(*d, ci, FM_CLASSTYPE_CLASS, d->classId, acl, out))
            status = kStatusApiFailed;
        // The base view's item is made only when the class has none yet: a
        // second one would leave the class unreadable.
        std::vector<std::string> items;
        const USHORT s = FindDefItems(pair.view, d->classId, kDefItemSearchLimit, &items, out);
        if (s != kStatusOk)
            return s;
        if (items.empty() && CreateDefItem(pair.view, d->classId, d->viewTexts, out) != kStatusOk)
            return kStatusApiFailed;
    }
    if (plan.names && !SendNames(*d, ci, FM_CLASSTYPE_CLASS, d->classId, acl, out))
        status = kStatusApiFailed;
    if (!plan.indexTexts.empty())
        if (const USHORT s = WriteDefTexts(pair.index, d->classId, plan.indexTexts, d->defTexts, out))
            return s;
    if (!plan.viewTexts.empty())
        if (const USHORT s = WriteDefTexts(pair.view, d->classId, plan.viewTexts, d->viewTexts, out))
            return s;
    return status;
}

USHORT ReadClassViewDef(const DefClassPair &pair, ClassViewData *v, RCSTRUCT *out)
{
    RCSTRUCT rc = NewRc();
    const CLASSINFOSTRUCT *info = GetClassInfo(FM_CLASSTYPE_VIEW, v->viewId, rc, out);
    if (!info) {
        Free(rc);
        return kStatusApiFailed;
    }
    v->viewName = Take(info->szClassName);
    v->language = Take(info->achLanguageCode);
    v->aclName = Take(info->szACLName);
    if (!v->classId)
        v->classId = info->usIndexClass;
    v->attrs.clear();
    if (info->usNbrAttrIds && info->pClassAttrStruct)
        v->attrs.assign(info->pClassAttrStruct, info->pClassAttrStruct + info->usNbrAttrIds);
    Free(rc);
    std::vector<std::string> texts;
    if (const USHORT s = ReadDefTexts(pair.view, v->viewId, kViewDefWidths, &texts, out))
        return s;
    std::copy(texts.begin(), texts.end(), v->viewTexts.begin());
    v->viewText1Name = v->viewTexts[0].empty() ? std::string() : AttrName(IdOf(v->viewTexts[0]));
    return kStatusOk;
}

CLASSINFOSTRUCT ViewInfoOf(const ClassViewData &v, USHORT *acl, bool whole)
{
    IndexClassData d;
    d.language = v.language;
    d.aclName = v.aclName;
    d.className = v.viewName;
    CLASSINFOSTRUCT ci = ClassInfoOf(d, acl, false);
    if (whole) {
        Put(ci.szClassName, v.viewName);
        ci.usNbrAttrIds = static_cast<USHORT>(v.attrs.size());
        ci.pClassAttrStruct = const_cast<CLASSATTRSTRUCT *>(v.attrs.data());
    }
    return ci;
}

bool SendViewNames(const ClassViewData &v, const CLASSINFOSTRUCT &ci, USHORT acl, RCSTRUCT *out)
{
    IndexClassData d;
    d.langs = v.langs;
    return SendNames(d, ci, FM_CLASSTYPE_VIEW, v.viewId, acl, out);
}

// A view's failures are all reported with the interface's code.
USHORT CreateClassView(const DefClassPair &pair, ClassViewData *v, RCSTRUCT *out)
{
    USHORT acl = 0;
    CLASSINFOSTRUCT ci = ViewInfoOf(*v, &acl, true);
    RCSTRUCT rc = NewRc();
    const LONG r = Qx3CreateClass(g.session, &ci, v->classId, acl, nullptr, &rc);
    if (Failed(r, rc, out))
        return kStatusApiFailed;
    v->viewId = static_cast<USHORT>(rc.ulParam1);
    const bool names = SendViewNames(*v, ci, acl, out);
    if (CreateDefItem(pair.view, v->viewId, v->viewTexts, out) != kStatusOk)
        return kStatusApiFailed;
    return names ? kStatusOk : kStatusApiFailed;
}

USHORT ModifyClassView(const DefClassPair &pair, ClassViewData *v, RCSTRUCT *out)
{
    const ClassModifyPlan plan = PlanClassModify(v->changes, true);
    if (plan.Empty())
        return kStatusOk;
    USHORT acl = 0;
    CLASSINFOSTRUCT ci = ViewInfoOf(*v, &acl, plan.modifyClass);
    USHORT status = kStatusOk;
    if (plan.modifyClass) {
        RCSTRUCT rc = NewRc();
        const LONG r =
            Qx3ModifyClass(g.session, &ci, FM_CLASSTYPE_VIEW, v->viewId, plan.classOperations, acl, nullptr, &rc);
        if (Failed(r, rc, out))
            return kStatusApiFailed;
        if (!SendViewNames(*v, ci, acl, out))
            status = kStatusApiFailed;
    }
    if (plan.names && !SendViewNames(*v, ci, acl, out))
        status = kStatusApiFailed;
    if (!plan.viewTexts.empty())
        if (const USHORT s = WriteDefTexts(pair.view, v->viewId, plan.viewTexts, v->viewTexts, out))
            return s;
    return status;
}

USHORT QueryViewAttrs(USHORT classId, std::vector<ViewAttrEntry> *out, RCSTRUCT *err)
{
    RCSTRUCT rc = NewRc();
    const CLASSINFOSTRUCT *info = GetClassInfo(FM_CLASSTYPE_CLASS, classId, rc, err);
    if (!info) {
        Free(rc);
        return kStatusApiFailed;
    }
    std::vector<CLASSATTRSTRUCT> attrs;
    if (info->usNbrAttrIds && info->pClassAttrStruct)
        attrs.assign(info->pClassAttrStruct, info->pClassAttrStruct + info->usNbrAttrIds);
    Free(rc);
    for (const CLASSATTRSTRUCT &a : attrs)
        out->push_back({a.fAttrRequiredField != 0, a.fAttrAccess, a.usAttrId, 0, AttrName(a.usAttrId)});
    return kStatusOk;
}

USHORT ListClassNames(USHORT id, bool view, std::vector<LangEntry> *out, RCSTRUCT *err)
{
    RCSTRUCT lrc = NewRc();
    LONG r = Qx3ListNatLang(g.session, nullptr, &lrc);
    if (Failed(r, lrc, err)) {
        Free(lrc);
        return kStatusApiFailed;
    }
    RCSTRUCT nrc = NewRc();
    if (id) {
        r = view ? Qx3ListClassViewNames(g.session, id, nullptr, &nrc)
                 : Qx3ListClassNames(g.session, id, nullptr, &nrc);
        if (Failed(r, nrc, err)) {
            Free(lrc);
            Free(nrc);
            return kStatusApiFailed;
        }
    }
    const USHORT s = DecodeClassNames(
        reinterpret_cast<const NATLANGSINFOSTRUCT *>(lrc.ulParam1), static_cast<ULONG>(lrc.ulParam2),
        reinterpret_cast<const NAMELANGUAGESTRUCT *>(nrc.ulParam1), static_cast<ULONG>(nrc.ulParam2), id != 0, out);
    Free(lrc);
    Free(nrc);
    return s;
}

USHORT ListObjServColls(std::vector<ObjServEntry> *out, RCSTRUCT *err)
{
    RCSTRUCT rc = NewRc();
    const LONG r = Qx3ListObjServ(g.session, nullptr, &rc);
    if (Failed(r, rc, err)) {
        Free(rc);
        return kStatusApiFailed;
    }
    USHORT s = DecodeObjServers(reinterpret_cast<const OBJSERVINFOSTRUCT *>(rc.ulParam1),
                                static_cast<ULONG>(rc.ulParam2), out);
    Free(rc);
    for (ObjServEntry &e : *out) {
        if (s != kStatusOk)
            break;
        char name[FM_OSNAME_SIZE] = {};
        Put(name, e.name);
        RCSTRUCT crc = NewRc();
        const LONG cr = Qx3ListObjServColl(g.session, name, nullptr, &crc);
        if (Failed(cr, crc, err))
            s = kStatusApiFailed;
        else
            s = DecodeCollections(reinterpret_cast<const COLLINFOSTRUCT *>(crc.ulParam1),
                                  static_cast<ULONG>(crc.ulParam2), &e.collections);
        Free(crc);
    }
    if (s != kStatusOk)
        out->clear();
    return s;
}

USHORT ListAttrXrefs(std::vector<AttrXref> *out, RCSTRUCT *err)
{
    RCSTRUCT rc = NewRc();
    const LONG r = Qx3ListAttrs(g.session, nullptr, &rc);
    if (Failed(r, rc, err)) {
        Free(rc);
        return kStatusApiFailed;
    }
    USHORT s = DecodeAttrNames(reinterpret_cast<const NAMESTRUCT *>(rc.ulParam1), static_cast<ULONG>(rc.ulParam2), out);
    Free(rc);
    for (AttrXref &a : *out) {
        if (s != kStatusOk)
            break;
        if (a.reserved)
            continue;
        RCSTRUCT xrc = NewRc();
        const LONG xr = Qx3XrefAttr(g.session, a.id, nullptr, &xrc);
        if (Failed(xr, xrc, err))
            s = kStatusApiFailed;
        else
            s = DecodeXref(reinterpret_cast<const USHORT *>(xrc.ulParam1), static_cast<ULONG>(xrc.ulParam2), &a);
        Free(xrc);
    }
    if (s != kStatusOk)
        out->clear();
    return s;
}

USHORT ListClassAttrs(USHORT classId, std::vector<IndexAttrEntry> *out, RCSTRUCT *err)
{
    RCSTRUCT rc = NewRc();
    const CLASSINFOSTRUCT *info = GetClassInfo(FM_CLASSTYPE_CLASS, classId, rc, err);
    if (!info) {
        Free(rc);
        return kStatusApiFailed;
    }
    const std::vector<CLASSATTRSTRUCT> attrs =
        info->usNbrAttrIds && info->pClassAttrStruct
            ? std::vector<CLASSATTRSTRUCT>(info->pClassAttrStruct, info->pClassAttrStruct + info->usNbrAttrIds)
            : std::vector<CLASSATTRSTRUCT>{};
    Free(rc);
    if (attrs.empty())
        return kMsgNoAttrs;
    for (const CLASSATTRSTRUCT &a : attrs)
        out->push_back({a.usAttrId, FM_SORT_ASCENDING, AttrName(a.usAttrId)});
    return kStatusOk;
}

USHORT ListClassIndex(USHORT classId, const std::string &name, ClassIndex *out, RCSTRUCT *err)
{
    RCSTRUCT rc = NewRc();
    const LONG r = ZarUdiGetClassIndexes(g.session, classId, nullptr, &rc);
    if (Failed(r, rc, err)) {
        Free(rc);
        return kStatusApiFailed;
    }
    const auto *x = reinterpret_cast<const CLASSINDEXSTRUCT *>(rc.ulParam1);
    USHORT s = kMsgNoIndex;
    for (uintptr_t i = 0; x && i < rc.ulParam2; ++i)
        if (Take(x[i].szIndexName) == name) {
            out->name = name;
            out->flags = x[i].fIndexFlags;
            if (x[i].usNbrAttrIds && x[i].pClassIndexAttr)
                out->attrs.assign(x[i].pClassIndexAttr, x[i].pClassIndexAttr + x[i].usNbrAttrIds);
            s = kStatusOk;
            break;
        }
    Free(rc);
    if (s == kMsgNoIndex && err)
        err->ulRC = kMsgNoIndex;
    return s;
}

USHORT AddIndex(const AddIndexRequest &req, RCSTRUCT *err)
{
    CLASSINDEXSTRUCT x{};
    x.ulStruct = CLASSINDEXSTRUCT_STRUCT;
    x.fIndexFlags = req.flags;
    x.pClassIndexAttr = const_cast<CLASSINDEXATTRSTRUCT *>(req.attrs.data());
    x.usNbrAttrIds = static_cast<USHORT>(req.attrs.size());
    Put(x.szIndexName, req.name);
    RCSTRUCT rc = NewRc();
    const LONG r = Qx3AddIndex(g.session, req.classId, &x, nullptr, &rc);
    return Failed(r, rc, err) ? kStatusApiFailed : kStatusOk;
}

// The reply to a request that carries a record: the status, or 2004 with the code.
void ReplyStatus(HWND to, ULONG msg, USHORT status, const RCSTRUCT &rc)
{
    if (status == kStatusApiFailed)
        SAPostMsgRetry(to, msg, MPFROMSHORT(kStatusApiFailed), MPFROMLONG(rc.ulRC), 0);
    else
        SAPostMsgRetry(to, msg, MPFROMSHORT(status), MPVOID, 0);
}

// A list reply: the list in mp2 for the requester to free (none on failure).
template <typename T>
void ReplyList(HWND to, ULONG msg, USHORT status, std::unique_ptr<std::vector<T>> list, const RCSTRUCT &rc)
{
    if (status != kStatusOk) {
        ReplyStatus(to, msg, status, rc);
        return;
    }
    const auto count = static_cast<USHORT>(list->size());
    std::vector<T> *raw = list.release();
    if (!SAPostMsgRetry(to, msg, SAStatusReply(kStatusOk, count), MPFROMP(raw), 0))
        delete raw;
}

// The replies of the index dialog: status, and a result record of the task's
// whose ulParam1 carries what the dialog frees.
void ReplyRecord(HWND to, ULONG msg, USHORT status, RCSTRUCT *rc, void (*release)(RCSTRUCT *))
{
    if (!SAPostMsgRetry(to, msg, MPFROMSHORT(status), MPFROMP(rc), 0))
        release(rc);
}

} // namespace

void SAFreeIndexAttrs(RCSTRUCT *rc)
{
    if (!rc)
        return;
    delete reinterpret_cast<std::vector<IndexAttrEntry> *>(rc->ulParam1);
    delete rc;
}

void SAFreeClassIndex(RCSTRUCT *rc)
{
    if (!rc)
        return;
    delete reinterpret_cast<ClassIndex *>(rc->ulParam1);
    delete rc;
}

void SAFreeAddIndex(RCSTRUCT *rc)
{
    if (!rc)
        return;
    delete reinterpret_cast<AddIndexRequest *>(rc->ulParam1);
    delete rc;
}

USHORT SADeleteIndexClass(CnrWindowData *wd, const SaCnrRecord &rec, RCSTRUCT *rc)
{
    const DefClassPair *pair = wd ? wd->defPair.get() : nullptr;
    switch (rec.type) {
    case kTypeIndexClass: {
        const auto id = static_cast<USHORT>(rec.extra);
        // The views are known only while the class exists.
        std::vector<USHORT> views{id};
        RCSTRUCT vrc = NewRc();
        if (!SASyncFailed(ZarUdiListClassViews(g.session, id, nullptr, &vrc), vrc) && vrc.ulParam1) {
            const auto *v = reinterpret_cast<const NAMESTRUCT *>(vrc.ulParam1);
            for (uintptr_t i = 0; i < vrc.ulParam2; ++i)
                if (v[i].usID != id)
                    views.push_back(v[i].usID);
        }
        Free(vrc);
        const LONG r = Qx3DeleteClass(g.session, FM_CLASSTYPE_CLASS, id, nullptr, rc);
        if (SASyncFailed(r, *rc))
            return kStatusApiFailed;
        if (!pair)
            return kStatusOk;
        RCSTRUCT err = NewRc();
        USHORT s = DeleteDefItems(pair->index, id, &err);
        for (const USHORT v : views)
            if (s == kStatusOk)
                s = DeleteDefItems(pair->view, v, &err);
        if (s != kStatusOk)
            *rc = err;
        return s;
    }
    case kTypeClassView: {
        const auto id = static_cast<USHORT>(rec.extra);
        const LONG r = Qx3DeleteClass(g.session, FM_CLASSTYPE_VIEW, id, nullptr, rc);
        if (SASyncFailed(r, *rc))
            return kStatusApiFailed;
        if (!pair)
            return kStatusOk;
        RCSTRUCT err = NewRc();
        const USHORT s = DeleteDefItems(pair->view, id, &err);
        if (s != kStatusOk)
            *rc = err;
        return s;
    }
    case kTypeClassIndex: {
        char name[FM_INDEXNAME_SIZE] = {};
        Put(name, rec.name);
        const LONG r = Qx3DeleteIndex(g.session, static_cast<USHORT>(rec.extra), name, nullptr, rc);
        return SASyncFailed(r, *rc) ? kStatusApiFailed : kStatusOk;
    }
    default: return kStatusNoData;
    }
}

bool SADefTaskMessage(CnrWindowData *wd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    const HWND from = HWNDFROMMP(mp1);
    RCSTRUCT err = NewRc();
    switch (msg) {
    case kReqCreateClass:
    case kReqModifyClass:
    case kReqReadClass: {
        auto *d = static_cast<IndexClassData *>(PVOIDFROMMP(mp2));
        const DefClassPair *pair = wd->defPair.get();
        USHORT s = kStatusNoData;
        if (d && pair && g.session)
            s = msg == kReqCreateClass   ? CreateIndexClass(*pair, d, &err)
                : msg == kReqModifyClass ? ModifyIndexClass(*pair, d, &err)
                                         : ReadIndexClassDef(*pair, d, &err);
        ReplyStatus(from, msg, s, err);
        return true;
    }
    case kReqCreateView:
    case kReqModifyView:
    case kReqReadView: {
        auto *v = static_cast<ClassViewData *>(PVOIDFROMMP(mp2));
        const DefClassPair *pair = wd->defPair.get();
        USHORT s = kStatusNoData;
        if (v && pair && g.session)
            s = msg == kReqCreateView   ? CreateClassView(*pair, v, &err)
                : msg == kReqModifyView ? ModifyClassView(*pair, v, &err)
                                        : ReadClassViewDef(*pair, v, &err);
        ReplyStatus(from, msg, s, err);
        return true;
    }
    case kReqViewAttrs: {
        auto list = std::make_unique<std::vector<ViewAttrEntry>>();
        const USHORT s = QueryViewAttrs(SHORT1FROMMP(mp2), list.get(), &err);
        ReplyList(from, msg, s, std::move(list), err);
        return true;
    }
    case kReqClassNames: {
        auto list = std::make_unique<std::vector<LangEntry>>();
        const USHORT s = ListClassNames(SHORT1FROMMP(mp2), SHORT2FROMMP(mp2) == 1, list.get(), &err);
        ReplyList(from, msg, s, std::move(list), err);
        return true;
    }
    case kReqAttrXrefs: {
        auto list = std::make_unique<std::vector<AttrXref>>();
        const USHORT s = ListAttrXrefs(list.get(), &err);
        ReplyList(from, msg, s, std::move(list), err);
        return true;
    }
    case kReqObjServColls: {
        auto list = std::make_unique<std::vector<ObjServEntry>>();
        const USHORT s = ListObjServColls(list.get(), &err);
        ReplyList(from, msg, s, std::move(list), err);
        return true;
    }
    case kReqClassAttrs:
    case kReqClassIndex:
    case kReqAddIndex: {
        auto *rc = new (std::nothrow) RCSTRUCT(NewRc());
        if (!rc) {
            SAPostMsgRetry(from, msg, MPFROMSHORT(kStatusNoResultRecord), MPVOID, 0);
            return true;
        }
        if (msg == kReqClassAttrs) {
            auto list = std::make_unique<std::vector<IndexAttrEntry>>();
            USHORT s = ListClassAttrs(SHORT1FROMMP(mp2), list.get(), rc);
            if (s == kMsgNoAttrs)
                rc->ulRC = kMsgNoAttrs;
            rc->ulParam2 = list->size();
            rc->ulParam1 = s == kStatusOk ? reinterpret_cast<uintptr_t>(list.release()) : 0;
            ReplyRecord(from, msg, s, rc, SAFreeIndexAttrs);
        } else if (msg == kReqClassIndex) {
            const auto *rec = static_cast<const SaCnrRecord *>(PVOIDFROMMP(mp2));
            auto index = std::make_unique<ClassIndex>();
            const USHORT s =
                rec ? ListClassIndex(static_cast<USHORT>(rec->extra), rec->name, index.get(), rc) : kStatusNoData;
            rc->ulParam1 = s == kStatusOk ? reinterpret_cast<uintptr_t>(index.release()) : 0;
            ReplyRecord(from, msg, s, rc, SAFreeClassIndex);
        } else {
            auto *req = static_cast<AddIndexRequest *>(PVOIDFROMMP(mp2));
            const USHORT s = req ? AddIndex(*req, rc) : kStatusNoData;
            rc->ulParam1 = reinterpret_cast<uintptr_t>(req);
            ReplyRecord(from, msg, s, rc, SAFreeAddIndex);
        }
        return true;
    }
    default: return false;
    }
}

} // namespace kqz::sa
