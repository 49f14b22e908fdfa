// Searches: by attribute conditions of one index class, and by an
// expression that names its attributes.
#include "svattrs.h"
#include "svroutines.h"
#include "wfrewrite.h"

#include "kqzfmlookup.h"
#include "kqzfmsearch.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace kqz;
using kqz::wfsv::Frame;
using kqz::wfsv::kIdField;
using kqz::wfsv::kPidField;

// The codes these searches answer with. Two also steer the code: 906 is the "not found yet" state
// of the loop in GetClassAttrId, and 933 from CreateAttrList is let through by SEARCHITEMSRV but
// refused for a folder class in SEARCHADVSRV.
constexpr ULONG kRcNoClass = 905, kRcBadAttr = 906, kRcNoCriteria = 910, kRcTooSmall = 914, kRcNoMatch = 917,
                kRcRequired = 933;
constexpr ULONG kRcWrongLength = static_cast<ULONG>(-3);

// Attribute search: pid, class, count wanted, pairs, then the pairs.
constexpr size_t kClassField = 33, kSiCountAt = kPidField + kClassField, kSiPairsAt = kSiCountAt + 2,
                 kSiListAt = kSiPairsAt + 2;
// The overhead is the most one term adds to its value: " AND " 5, "(A" 2, a USHORT number up to 5
// digits, a space, ")" and the final NUL, 15 in all. Changing the term format in SEARCHITEMSRV
// means counting this again.
constexpr size_t kExpressionLimit = 512, kTermOverhead = 15;
// The fixed filters of SEARCHITEMSRV; SEARCHADVSRV takes its four from the request instead.
constexpr USHORT kStatDynBoth = 2, kTypeAll = 1024, kWipAll = 128, kSuspendBoth = 128;

// Advanced search: the fixed 337-byte request.
constexpr size_t kAdvCountAt = kPidField + kClassField, kAdvCriteriaAt = kAdvCountAt + 2, kAdvCriteriaField = 257,
                 kAdvStatAt = kAdvCriteriaAt + kAdvCriteriaField, kAdvTypeAt = kAdvStatAt + 2,
                 kAdvWipAt = kAdvTypeAt + 2, kAdvSuspendAt = kAdvWipAt + 2, kAdvFolderAt = kAdvSuspendAt + 2;
// With the assertion below, kPidField must be 4: count at 37, criteria at 39, stat at 296, type at
// 298, wip at 300, suspend at 302, folder class at 304, and 304 + 33 = 337. A changed field width
// moves every offset after it.
constexpr ULONG kAdvRequest = kAdvFolderAt + kClassField;
static_assert(kAdvRequest == 337);
// The rewritten expression is held in an area of this size (with its NUL).
constexpr size_t kRewriteArea = 256;

// Runs the search and copies the matches into the reply: 0, 914 with the
// matches that fit, 917 none, or the library's code.
ULONG RunSearch(Frame &f, USHORT stat, USHORT type, USHORT wip, USHORT suspend, USHORT folderClass,
                LIBSEARCHCRITERIASTRUCT &c, ULONG form, size_t wanted)
{
    RCSTRUCT *rc = f.Call("ZarUdiSearch");
    const LONG r =
        ZarUdiSearch(f.session(), nullptr, nullptr, stat, type, wip, suspend, folderClass, 1, &c, form, nullptr, rc);
    const uintptr_t block = rc->ulParam1;
    if (r != 0) {
        f.Returned("ZarUdiSearch() failed.");
        f.Free(block);
        return static_cast<ULONG>(r);
    }
    // The library's own code was 0 here, so the empty result gets its own code, and the reply is
    // left unwritten.
    if (!rc->usParam || !block) {
        f.Returned("ZarUdiSearch() found NO matching ItemIDs.");
        f.Misc("Exit", kRcNoMatch);
        return kRcNoMatch;
    }
    // A search that makes a folder yields one id, the folder's, so ulParam2 is not taken as the
    // number of ids in the block.
    const size_t all = form == SIM_SEARCH_MAKE_FOLDER ? 1 : rc->ulParam2;
    size_t count = all;
    ULONG result = 0;
    char text[96];
    // Two limits apply: whole ids that fit the reply buffer, and the count the caller wants. With
    // room for 10, 25 wanted and 40 matches, 10 are returned with 914 and the log names all 40. A
    // wanted count of 0 turns any match into 914 with no reply.
    if (count > f.capacity() / kIdField || count > wanted) {
        result = kRcTooSmall;
        std::snprintf(text, sizeof text, "SBM Buffer too small - [%d] search matches.", static_cast<int>(all));
        f.Misc(text, kRcTooSmall);
        count = std::min<size_t>(f.capacity() / kIdField, wanted);
    }
    // Zero-filled, and each copy below stops at kIdField - 1 bytes, so every id in the reply ends
    // in a NUL and carries no stray bytes after it.
    std::vector<uint8_t> reply(count * kIdField, 0);
    const auto *ids = reinterpret_cast<const char *>(block);
    for (size_t i = 0; i < count; ++i)
        std::memcpy(&reply[i * kIdField], ids + i * kIdField, strnlen(ids + i * kIdField, kIdField - 1));
    if (!reply.empty())
        f.Reply(reply.data(), reply.size());
    // The ids were read straight out of this block, so it may go only after the copy loop.
    f.Free(block);
    std::snprintf(text, sizeof text, "Returned [%d] matches to Search critera.", static_cast<int>(count));
    f.Misc(text, static_cast<long>(result));
    return result;
}

// Gives the view number that a search in a single class needs. It comes back in the low 16 bits of
// ulParam1, a plain value and not a block, so nothing is freed; *view is set only on success.
ULONG ClassView(Frame &f, USHORT classId, USHORT *view)
{
    RCSTRUCT *rc = f.Call("ZarUdiGetIndexClassView");
    const LONG r = ZarUdiGetIndexClassView(f.session(), classId, nullptr, rc);
    if (r != 0) {
        f.Returned("ZarUdiGetIndexClassView() failed.");
        return static_cast<ULONG>(r);
    }
    *view = static_cast<USHORT>(rc->ulParam1 & 0xFFFF);
    return 0;
}

} // namespace

namespace kqz::wfsv {

// The number of the attribute of that exact name in the class: 0, 906
// none, or the library's code.
ULONG GetClassAttrId(Frame &f, USHORT classId, const std::string &name, USHORT *attrId)
{
    char text[128];
    RCSTRUCT *rc = f.Call("ZarUdiGetClassInfo");
    const LONG r = ZarUdiGetClassInfo(f.session(), FM_CLASSTYPE_CLASS, classId, nullptr, rc);
    // A call that succeeds but hands back no block counts as a failure too, and then WF_RC_FAILED
    // stands in for the library's 0.
    if (r != 0 || !rc->ulParam1) {
        std::snprintf(text, sizeof text, "Exit - API call failed for IndexClassID [%d].", classId);
        f.Returned(text);
        f.Free(rc->ulParam1);
        return r ? static_cast<ULONG>(r) : WF_RC_FAILED;
    }
    // The address is kept apart because rc is reassigned for each attribute below, while info
    // points into this block until the loop ends.
    const uintptr_t infoBlock = rc->ulParam1;
    const auto *info = reinterpret_cast<const CLASSINFOSTRUCT *>(infoBlock);
    // The loop runs only while this stays 906: a match sets 0, a failed library call puts its code
    // here and breaks, and running out of attributes leaves 906.
    ULONG result = kRcBadAttr;
    for (USHORT a = 0; a < info->usNbrAttrIds && result == kRcBadAttr; ++a) {
        const USHORT id = info->pClassAttrStruct[a].usAttrId;
        rc = f.Call("ZarUdiGetAttrInfo");
        const LONG ar = ZarUdiGetAttrInfo(f.session(), id, nullptr, rc);
        if (ar != 0 || !rc->ulParam1) {
            std::snprintf(text, sizeof text, "API call failed for AttributeID [%d].", id);
            f.Returned(text);
            f.Free(rc->ulParam1);
            result = ar ? static_cast<ULONG>(ar) : WF_RC_FAILED;
            break;
        }
        // The whole name is compared, case included: "Total" does not find "total". The comparison
        // must come before the block holding the name is freed.
        if (name == reinterpret_cast<const ATTRINFOSTRUCT *>(rc->ulParam1)->szAttributeName) {
            *attrId = id;
            result = 0;
        }
        f.Free(rc->ulParam1);
    }
    f.Free(infoBlock);
    // Only a plain absence is logged here, since a failed call was logged in the loop. The name is
    // cut to 40 characters so that the line fits text.
    if (result == kRcBadAttr) {
        std::snprintf(text, sizeof text, "Exit - Nonexistent attribute - [%.40s] in class [%d].", name.c_str(),
                      classId);
        f.Misc(text, kRcBadAttr);
    }
    return result;
}

} // namespace kqz::wfsv

extern "C" {

// Turns the pairs into one expression over attribute numbers and searches the view of the class
// with it. Pairs for attributes 12 and 7 become "(A12 v1) AND (A7 v2)"; the value text follows the
// number as it stands, with no operator added.
ULONG SEARCHITEMSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity)
{
    Frame f(pCall, pData, pcbData, cbCapacity, "SEARCHITEMSRV");
    const std::string cls = f.Field(kPidField, kClassField);
    // The count is read only when the request reaches the list; otherwise it is 0 for the log
    // line, and the length test further down, not the "no criteria" one, answers the call.
    const size_t pairs = f.input() >= kSiListAt ? bytes::GetLe16(f.in() + kSiPairsAt) : 0;
    char text[600];
    std::snprintf(text, sizeof text, "SearchItem - IndexClass [%s], # of Search Attributes [%d].", cls.c_str(),
                  static_cast<int>(pairs));
    f.Misc(text);
    if (f.input() >= kSiListAt && pairs == 0) {
        f.Misc("NO search critera was specified.", kRcNoCriteria);
        return kRcNoCriteria;
    }
    if (f.input() < kSiListAt)
        return f.ShortInput("NOT enough input data passed to function.");
    const size_t wanted = bytes::GetLe16(f.in() + kSiCountAt);
    // The pairs are parsed from a copy: the reply overwrites the request.
    std::vector<uint8_t> list(f.in() + kSiListAt, f.in() + f.input());
    auto specs = kqz::wfsv::ParseAttrSpecs(list.data(), list.size(), pairs);
    if (!specs) {
        f.Misc("NOT enough input data passed to function.", WF_RC_BAD_COUNT);
        return WF_RC_BAD_COUNT;
    }
    std::vector<ATTRLISTSTRUCT> attrs;
    USHORT classId = 0;
    ULONG r = kqz::wfsv::CreateAttrList(f, cls.c_str(), *specs, attrs, &classId);
    // A search need not give a value for every attribute the class requires, so 933 does not stop
    // it; any other code does.
    if (r != 0 && r != kRcRequired)
        return r;
    USHORT view = 0;
    if (ULONG vr = ClassView(f, classId, &view))
        return vr;
    std::string expr;
    for (size_t i = 0; i < attrs.size(); ++i) {
        const size_t vlen = std::strlen(attrs[i].pszAttributeValue);
        // Tested before the term is formatted. For the first term a value of 496 characters passes
        // (496 + 15 = 511) and one of 497 is refused. The same test keeps each term within the 600
        // bytes of text, so snprintf never cuts one.
        if (expr.size() + vlen + kTermOverhead >= kExpressionLimit) {
            f.Misc("Search critera text too large.", kRcTooSmall);
            f.Misc(expr);
            return kRcTooSmall;
        }
        std::snprintf(text, sizeof text, "%s(A%d %s)", i ? " AND " : "", attrs[i].usAttrId, attrs[i].pszAttributeValue);
        expr += text;
    }
    f.Misc(expr);
    LIBSEARCHCRITERIASTRUCT c{};
    c.ulStruct = LIBSEARCHCRITERIASTRUCT_STRUCT;
    c.fSearch = FM_SEARCH_VIEW;
    // The structure only points at the expression, so expr must outlive the search and not change
    // after this.
    c.pszSearchString = expr.data();
    c.usViewID = view;
    return RunSearch(f, kStatDynBoth, kTypeAll, kWipAll, kSuspendBoth, 0, c, SIM_SEARCH_MEMLIST, wanted);
}

ULONG SEARCHADVSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity)
{
    Frame f(pCall, pData, pcbData, cbCapacity, "SEARCHADVSRV");
    const std::string cls = f.Field(kPidField, kClassField), criteria = f.Field(kAdvCriteriaAt, kAdvCriteriaField),
                      folderCls = f.Field(kAdvFolderAt, kClassField);
    f.Misc("SearchAdv - IndexClass [" + cls + "], [" + criteria + "].");
    // The length must match exactly: a longer request is refused as well as a shorter one. No
    // number is read from the request before this test.
    if (f.input() != kAdvRequest) {
        f.Misc("Wrong amount of input data passed to function.", static_cast<long>(kRcWrongLength));
        return kRcWrongLength;
    }
    const size_t wanted = bytes::GetLe16(f.in() + kAdvCountAt);
    const USHORT stat = bytes::GetLe16(f.in() + kAdvStatAt), type = bytes::GetLe16(f.in() + kAdvTypeAt),
                 wip = bytes::GetLe16(f.in() + kAdvWipAt), suspend = bytes::GetLe16(f.in() + kAdvSuspendAt);
    // One listing serves three needs: finding the searched class, finding the folder class, and
    // giving resolve the classes to try when none was named.
    RCSTRUCT *rc = f.Call("ZarUdiListClasses");
    if (LONG r = ZarUdiListClasses(f.session(), 0, nullptr, rc); r != 0) {
        f.Returned("Exit - API call failed");
        f.Free(rc->ulParam1);
        return static_cast<ULONG>(r);
    }
    const uintptr_t block = rc->ulParam1;
    const auto *names = reinterpret_cast<const NAMESTRUCT *>(block);
    const size_t total = names ? rc->ulParam2 : 0;
    std::vector<USHORT> classes;
    // An empty optional means no class, so that no class number has to be reserved for it. The
    // first class of a matching name wins.
    std::optional<USHORT> classId, folderId;
    for (size_t i = 0; i < total; ++i) {
        classes.push_back(names[i].usID);
        if (!cls.empty() && !classId && cls == names[i].szName)
            classId = names[i].usID;
        if (!folderCls.empty() && !folderId && folderCls == names[i].szName)
            folderId = names[i].usID;
    }
    // The numbers have been copied out; names must not be used beyond this point.
    f.Free(block);
    // Only a name that was given has to be found. An empty class means a search over all classes,
    // an empty folder class means no folder.
    if ((!cls.empty() && !classId) || (!folderCls.empty() && !folderId)) {
        f.Misc("Can't find specified index classes.", kRcNoClass);
        return kRcNoClass;
    }
    // The folder the matches go into is made without values: a folder
    // class that requires one is refused before the search, as a folder
    // created without its required values is.
    if (folderId) {
        std::vector<ATTRLISTSTRUCT> none;
        USHORT id = 0;
        // The attribute list and number are thrown away; only the code matters, and here 933
        // refuses the call too.
        if (ULONG r = kqz::wfsv::CreateAttrList(f, folderCls.c_str(), {}, none, &id); r != 0) {
            f.Misc("Can't make a folder of class [" + folderCls + "] without attribute values.", static_cast<long>(r));
            return r;
        }
    }
    // Stays 0 when no class was named, which goes with FM_SEARCH_ALL_CLASSES below.
    USHORT view = 0;
    if (classId)
        if (ULONG vr = ClassView(f, *classId, &view))
            return vr;
    // References "A(name)" become "A<number>"; the rewrite must fit its area.
    auto resolve = [&](const std::string &name, uint32_t *number) {
        // With a class named, only that class is asked. Without one, the classes are tried in
        // listing order and the first that has the attribute gives the number; if none does, the
        // code is the last class's, or 906 for an empty listing.
        USHORT attr = 0;
        ULONG ar = kRcBadAttr;
        if (classId)
            ar = kqz::wfsv::GetClassAttrId(f, *classId, name, &attr);
        else
            for (size_t i = 0; i < classes.size() && ar != 0; ++i)
                ar = kqz::wfsv::GetClassAttrId(f, classes[i], name, &attr);
        *number = attr;
        return static_cast<uint32_t>(ar);
    };
    std::string out, failed;
    if (const uint32_t rr = kqz::wf::RewriteReferences(criteria, kRewriteArea, resolve, &out, &failed)) {
        // A name in failed is tested first, because it marks a reference that resolve turned down;
        // rr alone tells the other two cases apart.
        f.Misc(!failed.empty()                  ? "Can't find attribute [" + failed + "]."
               : rr == kqz::wf::kRewriteTooLong ? std::string("Search criteria too long after rewriting.")
                                                : std::string("Attribute reference without its closing parenthesis."),
               static_cast<long>(rr));
        return rr;
    }
    f.Misc("Search Criteria - [" + out + "].");
    LIBSEARCHCRITERIASTRUCT c{};
    c.ulStruct = LIBSEARCHCRITERIASTRUCT_STRUCT;
    c.fSearch = classId ? FM_SEARCH_VIEW : FM_SEARCH_ALL_CLASSES;
    c.pszSearchString = out.data();
    c.usViewID = view;
    // With a folder class the reply holds the one folder id instead of the matches, so the wanted
    // count must be at least 1 for it to be returned.
    return RunSearch(f, stat, type, wip, suspend, folderId.value_or(0), c,
                     folderId ? SIM_SEARCH_MAKE_FOLDER : SIM_SEARCH_MEMLIST, wanted);
}

} // extern "C"
