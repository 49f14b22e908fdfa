/*
 * The library-definitions windows: the object types their records have, and
 * the hooks through which the windows of the attributes, work baskets and
 * workflows put their own first records and settings windows into the
 * container windows of their kinds.
 */
#ifndef KQZ_SA_DEFS_H
#define KQZ_SA_DEFS_H

#include "sacnr.h"

#include <array>
#include <string>
#include <vector>

namespace kqz::sa {

// Object types of the records the library-definitions, attribute, index-class,
// work-basket, workflow and library-server windows show.
inline constexpr ULONG kTypeAccessFolder = 0x10001, kTypeLibraryDefsFolder = 0x1000E, kTypeAttributesFolder = 0x1000F,
                       kTypeNewAttribute = 0x20010, kTypeAttribute = 17, kTypeIndexClassesFolder = 0x10012,
                       kTypeNewIndexClass = 0x20013, kTypeIndexClass = 20, kTypeClassView = 21, kTypeClassIndex = 23,
                       kTypeNewWorkBasket = 0x200D0, kTypeWorkBasket = 209, kTypeNewWorkflow = 0x200E0,
                       kTypeWorkflow = 225, kTypeServerControls = 0x20090, kTypeControlSet = 145,
                       kTypeObjectServerDefs = 0x20018, kTypeLanguages = 0x20019, kTypeCollections = 0x2001A;

// Icons of an index-class record without and with view or index children.
inline constexpr ULONG kIconClassAlone = 5175, kIconClassWithChildren = 5176;

// ZarUdiListClasses: every index class, the library's own among them.
inline constexpr ULONG kListClassesOption = 1;

// Open modes of an index-class record: its notebook, its views, a new index.
inline constexpr USHORT kOpenClassNotebook = 1, kOpenClassViews = 2, kOpenClassIndex = 4;

// What a container window of a kind first shows, on the window thread: it
// inserts the kind's template records and starts the window's task thread
// (SAStartTaskThread), whose first request lists the kind's objects. 0, or
// -1 when the window cannot open. A kind without a fill of its own shows no
// template and only lists.
using KindFill = LONG (*)(CnrWindowData *wd);
// The settings window of a record of one object type (or of its template):
// 0 when it opened.
using TypeSettings = LONG (*)(SaCnrRecord *rec, HWND client);

// Each returns true, so that a source file registers with a namespace-scope
// constant: static const bool registered = SASetKindFill(kKindWorkBaskets, Fill);
bool SASetKindFill(LONG kind, KindFill fill);
bool SASetTypeSettings(ULONG type, TypeSettings open);

KindFill SAKindFill(LONG kind);
TypeSettings SATypeSettings(ULONG type);

// The settings windows of index classes: an index class opens by its open
// mode, its notebook (kOpenClassNotebook) or the index dialog
// (kOpenClassIndex); its views (kOpenClassViews) open in the settings
// window registered for kTypeClassView, which is given the class record.
LONG SAOpenIndexDialog(SaCnrRecord *rec, HWND client);
LONG SAOpenIndexClassNotebook(SaCnrRecord *rec, HWND client);
// How the notebooks of index classes and their views show a failure: a
// status of the operations (kStatus*, value the interface's code or the
// window system's error) or a message number.
void SAIndexClassNotebookError(HWND owner, ULONG code, ULONG value);

// A record of one of a window's own first kinds, named by a resource string: 0, or -1.
LONG SAInsertFixedRecord(CnrWindowData *wd, ULONG type, ULONG string);

// The fills of the library-definitions windows.
LONG SAFillLibDefFolder(CnrWindowData *wd);
LONG SAFillAttrCnr(CnrWindowData *wd);
LONG SAFillIndexClassCnr(CnrWindowData *wd);
// The library-server window: its fixed records (control parameters, object
// servers, languages, collections) and its task thread, which lists the
// control-parameter sets.
LONG SAFillControlParmCnr(CnrWindowData *wd);

// An index class's record with its view and index children (the template's
// value 0 is the class id): the record, or null when nothing was inserted.
SaCnrRecord *SAInsertIndexClassRecord(HWND cnr, const SaCnrRecord &tmpl, bool redraw);
// The view and index children an index class's record shows, as the
// library lists them: false when its views could not be listed.
bool SAListIndexClassChildren(USHORT classId, std::vector<SaCnrRecord> *kids);
// The class record's view children brought up to date: 0, or -1.
LONG SARefreshClassViews(HWND cnr, SaCnrRecord *rec);

// Requests of the index-classes window's notebooks and dialogs to its task
// thread, each answered to the requester under the same number.
inline constexpr ULONG kReqCreateClass = WM_USER + 23, kReqModifyClass = WM_USER + 24, kReqReadClass = WM_USER + 25,
                       kReqCreateView = WM_USER + 26, kReqModifyView = WM_USER + 27, kReqReadView = WM_USER + 28,
                       kReqClassNames = WM_USER + 29, kReqAttrXrefs = WM_USER + 30, kReqObjServColls = WM_USER + 31,
                       kReqViewAttrs = WM_USER + 35, kReqClassAttrs = WM_USER + 103, kReqClassIndex = WM_USER + 104,
                       kReqAddIndex = WM_USER + 105;

// An index class as the notebook edits it and the task thread reads,
// creates and changes it. Texts hold at most their field's width less one.
struct IndexClassData {
    USHORT classId = 0; // 0 for a new class
    ULONG changes = 0;  // kChange* and the text bits
    std::string className, language;
    std::vector<LangEntry> langs;
    std::string aclName; // empty: the library's default access list
    std::vector<CLASSATTRSTRUCT> attrs;
    std::array<std::string, kViewDefTexts> viewTexts; // view texts 1 to 6
    std::string viewText1Name;
    std::string storeSite, collection;
    std::array<std::string, kIndexDefTexts> defTexts; // definition texts 1 to 20
    std::string defText11Name;
};

// A class view as the class-view notebook edits it; the same change flags
// as a class's, and the view texts of its definition item.
struct ClassViewData {
    USHORT viewId = 0;  // 0 for a new view
    USHORT classId = 0; // the class it is a view of
    ULONG changes = 0;
    std::string viewName, language;
    std::vector<LangEntry> langs;
    std::string aclName;
    std::vector<CLASSATTRSTRUCT> attrs;
    std::array<std::string, kViewDefTexts> viewTexts;
    std::string viewText1Name;
};

// One attribute of a class as a view may show it.
struct ViewAttrEntry {
    bool required = false;
    ULONG access = 0;
    USHORT id = 0;
    ULONG marks = 0;
    std::string name;
};

// One attribute of a class for the index dialog.
struct IndexAttrEntry {
    USHORT id = 0;
    USHORT sortOrder = FM_SORT_ASCENDING;
    std::string name;
};
// An index to add to a class.
struct AddIndexRequest {
    USHORT classId = 0;
    std::string name;
    ULONG flags = FM_INDEX_NONUNIQUE;
    std::vector<CLASSINDEXATTRSTRUCT> attrs;
};
// An existing index as the dialog shows it.
struct ClassIndex {
    std::string name;
    ULONG flags = 0;
    std::vector<CLASSINDEXATTRSTRUCT> attrs;
};

// A reply's first parameter: the status and, for lists, their count.
inline MPARAM SAStatusReply(USHORT status, USHORT count = 0)
{
    return MPFROM2SHORT(status, count);
}

// On the index-classes window's task thread: the requests of its notebooks
// and dialogs (the operations on index classes, views and indexes). true
// when msg was one of them.
bool SADefTaskMessage(CnrWindowData *wd, ULONG msg, MPARAM mp1, MPARAM mp2);
// On the task thread: deletes an index class, a view or an index on the
// library, with the definition items that describe what went. 0, or the
// status (kStatusApiFailed: the code is in rc).
USHORT SADeleteIndexClass(CnrWindowData *wd, const SaCnrRecord &rec, RCSTRUCT *rc);
// How the index dialog frees the result records of its replies.
void SAFreeIndexAttrs(RCSTRUCT *rc);
void SAFreeClassIndex(RCSTRUCT *rc);
void SAFreeAddIndex(RCSTRUCT *rc);

} // namespace kqz::sa

#endif
