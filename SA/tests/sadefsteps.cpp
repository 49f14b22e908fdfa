// The administration program's library-definitions steps and their reads.
#include "sadefsteps.h"

#include "clientrun.h"
#include "sasteps.h"

#include "kqz/win.h"

#include <cstdio>
#include <iterator>

namespace kqz::sa::steps {
namespace {

// Menu commands are sent to a folder window with WinDrvChooseMenu; kCmdViews and kCmdIndexes act
// on the class selected there, so OpenFromClass selects it first.
constexpr ULONG kCmdTreeView = 123, kCmdViews = 116, kCmdIndexes = 141;
constexpr ULONG kBookOk = 155, kBookNotebook = 151;
constexpr LONG kBookWidth = 656;
// The attribute notebook.
constexpr ULONG kAttrBook = 150, kAttrLangs = 6511, kAttrName = 6512, kAttrFirstType = 6513, kAttrFirst = 6528,
                kAttrSecond = 6529;
// The index-class notebook's pages.
constexpr ULONG kClassBook = 150;
constexpr int kClassPages = 5;
constexpr ULONG kClassName = 7103, kClassAvail = 7105, kClassAdd = 7106, kClassIn = 7108, kClassRequired = 7109,
                kClassAcls = 7112, kClassViewAttr = 7455, kClassServer = 7301, kClassColl = 7302,
                kClassFlowCheck = 7402, kClassFlowList = 7404;
// A text's position in NewClass::texts picks its field here, and the ids are deliberately not in
// ascending order near the end: text 8 goes to 7210, text 9 to 7209, text 10 to 7212 and text 11
// to 7211. Sorting the list would put those texts into each other's fields.
constexpr ULONG kClassTexts[kClassPageTexts] = {7201, 7202, 7203, 7204, 7205, 7206, 7207, 7208, 7210, 7209, 7212, 7211};
// The class-view notebook.
constexpr ULONG kViewBook = 7500;
constexpr int kViewPages = 2;
constexpr ULONG kViewLangs = 7526, kViewName = 7627, kViewAvail = 7529, kViewAdd = 7530, kViewIn = 7532,
                kViewReadOnly = 7533, kViewAcls = 7538, kViewText2 = 7528, kViewChosen = 7555;
// The first entry doubles as the control by which TurnTo recognizes the second page.
constexpr ULONG kViewTexts[] = {7551, 7552, 7553, 7554};
// The index dialog.
constexpr ULONG kIndexDlg = 6800, kIndexName = 6801, kIndexAvail = 6802, kIndexAdd = 6803, kIndexOk = 155;
constexpr ULONG kAllClasses = 1;

// The wanted page is named by a control that sits on it, not by a page number. Both the
// index-class and the class-view notebook go through here, which works because they share
// kBookNotebook and kBookWidth and differ only in their number of pages.
bool TurnTo(HWND book, ULONG id, int pages)
{
    return TurnWithPageButtons(book, kBookNotebook, walk::Control(book, id), kBookWidth, pages);
}

// The first line of a drop-down list that is not its empty entry.
std::string FirstOffered(HWND dlg, ULONG combo)
{
    // The list is read as it stands, without waiting. A list with nothing but empty entries gives
    // an empty string, which the callers treat as a failure.
    for (const std::string &l : walk::Lines(walk::Control(dlg, combo)))
        if (!l.empty())
            return l;
    return {};
}

// The container's line of a record selected with a click (not toggled off
// when it is selected already).
bool Select(HWND cnr, const std::string &record)
{
    // A record that is not listed gives a negative line, and then no click is sent. With
    // WDRV_CLICK_LINE the second coordinate is a line number, not a pixel position.
    const LONG line = LineOf(cnr, record);
    return line >= 0 && WinDrvClick(cnr, 0, line, WDRV_CLICK_LINE) == NO_ERROR;
}

HWND FolderCnr(HWND folder)
{
    HWND cnr = 0;
    return WinDrvControl(folder, kFolderCnr, &cnr) == NO_ERROR ? cnr : 0;
}

// The window a command of the index-classes window opens for the class
// (its views, a new index). The settings window of a class just made stays,
// hidden, until its last replies are in, and the command meanwhile only
// brings that one forward: a person chooses it again.
HWND OpenFromClass(HWND classes, const std::string &cls, ULONG command, ULONG window, int ms)
{
    // Each round selects the class again, repeats the command and waits up to two seconds for the
    // window. With ms = 5000 the rounds start at 0, 2000 and 4000, so there are at most three and
    // the whole wait can reach six seconds. An ms of zero or less makes no attempt.
    constexpr int kAgainMs = 2000;
    const HWND cnr = FolderCnr(classes);
    HWND h = 0;
    for (int waited = 0; !h && waited < ms; waited += kAgainMs) {
        // A class that cannot be selected or a command that cannot be chosen ends the attempt at
        // once; only a window that fails to appear is tried again.
        if (!Select(cnr, cls) || WinDrvChooseMenu(classes, command) != NO_ERROR)
            return 0;
        if (WinDrvFindWindow(0, nullptr, window, nullptr, WDRV_VISIBLE_ONLY, kAgainMs, &h) != NO_ERROR)
            h = 0;
    }
    return h;
}

// A list of names and ids from the library, searched for one name.
USHORT Named(SIMSESSION *s, LONG got, const RCSTRUCT &rc, const std::string &name)
{
    USHORT id = 0;
    // The reply carries the address of its array in ulParam1 and the number of entries in
    // ulParam2. The loop runs through to the end, so of two entries with the same name the later
    // one gives the id, and 0 means the name was not found or the listing failed.
    const auto *n = reinterpret_cast<const NAMESTRUCT *>(rc.ulParam1);
    for (uintptr_t i = 0; got == 0 && n && i < rc.ulParam2; ++i)
        if (Field(n[i].szName, sizeof n[i].szName) == name)
            id = n[i].usID;
    RCSTRUCT freed{};
    // The block belongs to this function whatever the listing returned: it is released on failure
    // too, and callers must not touch rc.ulParam1 afterwards.
    if (rc.ulParam1)
        ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &freed);
    return id;
}

// Releases a block that a library call handed over in ulParam1. A reply without a block is
// accepted, so callers need no check of their own.
void Free(SIMSESSION *s, uintptr_t block)
{
    RCSTRUCT freed{};
    if (block)
        ZarUdiFree(s, reinterpret_cast<void *>(block), &freed);
}

} // namespace

HWND OpenDefinitionsWindow(HWND defs, const std::string &record, int ms)
{
    // The new window is found by its title, such as "Attributes - Icon View", so the record's name
    // must be exactly the start of that title. Each wait here may take up to ms by itself, so the
    // whole call can last several times as long.
    const HWND cnr = FolderCnr(defs);
    // The listing has to be filled before Select, which looks the record up once and does not
    // wait. The single click selects the record and the double click then opens it.
    if (!cnr || walk::LinesOnceFilled(cnr, ms).empty() || !Select(cnr, record) ||
        WinDrvClick(cnr, 0, LineOf(cnr, record), WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE) != NO_ERROR)
        return 0;
    HWND h = 0;
    if (WinDrvFindWindow(0, nullptr, WDRV_ANY_ID, (record + " - Icon View").c_str(), WDRV_VISIBLE_ONLY,
                         static_cast<ULONG>(ms), &h) != NO_ERROR)
        return 0;
    const HWND records = FolderCnr(h);
    // It shows its template at once, and takes clicks again once its listing
    // has ended (a library may hold nothing of the kind yet).
    return records && WaitFor([&] { return walk::Query(records).fEnabled && !walk::Lines(records).empty(); }, ms) ? h
                                                                                                                  : 0;
}

bool ToTreeView(HWND classes, int ms)
{
    // The switch is recognized by the window's new title. The handle found is used only for that
    // test; callers go on with the one they passed in.
    HWND h = 0;
    return WinDrvChooseMenu(classes, kCmdTreeView) == NO_ERROR &&
           WinDrvFindWindow(0, nullptr, WDRV_ANY_ID, "Index Classes - Tree View", WDRV_VISIBLE_ONLY,
                            static_cast<ULONG>(ms), &h) == NO_ERROR;
}

std::string AddAttributeInNotebook(HWND attributes, const NewAttr &attr, int ms)
{
    // As in the other steps that fill in a window here, an empty result means success and any
    // other text says what failed. A failure returns straight away and leaves the notebook open
    // with what was entered so far.
    const HWND book = OpenTemplate(attributes, kAttrBook, ms);
    if (!book)
        return "the new attribute's notebook did not open";
    // The user's own language is listed besides those in otherNames, so an attribute with one
    // other name waits for two lines.
    const size_t languages = attr.otherNames.size() + 1;
    if (!WaitFor([&] { return walk::Lines(walk::Control(book, kAttrLangs)).size() >= languages; }, ms))
        return "the attribute notebook does not list the languages of " + attr.name;
    // The language shown at the start must be read before the loop below picks others, because it
    // is chosen again at the end.
    const std::string own = walk::Query(walk::Control(book, kAttrLangs)).szText;
    // The type buttons have consecutive ids in the order of AttrType's values: a type with the
    // value 2 presses 6515. A new type must keep to that order and stay below kAttrFirst.
    if (walk::TypeInField(book, kAttrName, attr.name) != NO_ERROR ||
        Press(book, kAttrFirstType + static_cast<ULONG>(attr.type)) != NO_ERROR)
        return "the name and type of " + attr.name + " could not be given";
    // An empty limit leaves its field as the notebook shows it, which is how a type without limits
    // passes through.
    if ((!attr.first.empty() && walk::TypeInField(book, kAttrFirst, attr.first) != NO_ERROR) ||
        (!attr.second.empty() && walk::TypeInField(book, kAttrSecond, attr.second) != NO_ERROR))
        return "the limits of " + attr.name + " could not be typed";
    // One name field serves all languages, so the language must be picked before its name is
    // typed; the other way round the name would go to the language chosen before.
    for (const auto &[language, name] : attr.otherNames)
        if (Pick(book, kAttrLangs, language) != NO_ERROR || walk::TypeInField(book, kAttrName, name) != NO_ERROR)
            return "the name of " + attr.name + " in " + language + " could not be typed";
    if (!attr.otherNames.empty() && Pick(book, kAttrLangs, own) != NO_ERROR)
        return "the user's language could not be chosen again";
    if (!Enabled(book, kBookOk) || Press(book, kBookOk) != NO_ERROR || !Closed(book, ms))
        return "the attribute " + attr.name + " was not created";
    return {};
}

std::string AddIndexClassInNotebook(HWND classes, const NewClass &cls, int ms)
{
    const HWND book = OpenTemplate(classes, kClassBook, ms);
    if (!book)
        return "the new index class's notebook did not open";
    // Its replies are in once its lists are filled and it takes input again.
    if (!WaitFor(
            [&] {
                return !walk::Lines(walk::Control(book, kClassAcls)).empty() &&
                       !walk::Lines(walk::Control(book, kClassAvail)).empty() &&
                       walk::Query(walk::Control(book, kClassName)).fEnabled;
            },
            ms))
        return "the index-class notebook lists no access lists or attributes";
    if (walk::TypeInField(book, kClassName, cls.name) != NO_ERROR || Pick(book, kClassAcls, cls.acl) != NO_ERROR)
        return "the name and access list of " + cls.name + " could not be given";
    // The attributes are added in the order given. For a class the flag means required, and its
    // button is pressed directly after Add with no other pick in between, so the two presses must
    // stay together.
    for (const DefAttr &a : cls.attrs) {
        if (Pick(book, kClassAvail, a.name) != NO_ERROR || Press(book, kClassAdd) != NO_ERROR)
            return "the attribute " + a.name + " could not be added to " + cls.name;
        if (a.flag && Press(book, kClassRequired) != NO_ERROR)
            return "the attribute " + a.name + " could not be made required";
    }
    // Only the number of lines is compared, not the names: two attributes given must show as two
    // lines.
    if (walk::Lines(walk::Control(book, kClassIn)).size() != cls.attrs.size())
        return "the class's list does not show its attributes";
    // The steps from here on follow the notebook's pages, and each page is turned to before its
    // controls are used.
    if (!cls.viewAttr.empty() &&
        (!TurnTo(book, kClassViewAttr, kClassPages) || ChooseLine(book, kClassViewAttr, cls.viewAttr) != NO_ERROR))
        return "the view attribute " + cls.viewAttr + " could not be chosen";
    if (!cls.texts.empty() && !TurnTo(book, kClassTexts[0], kClassPages))
        return "the page of texts could not be turned to";
    // Fewer texts than fields leave the remaining fields alone, and texts beyond kClassPageTexts
    // are ignored. An empty text inside the list still takes up its field, which keeps the later
    // ones in place.
    for (size_t i = 0; i < cls.texts.size() && i < kClassPageTexts; ++i)
        if (walk::TypeInField(book, kClassTexts[i], cls.texts[i]) != NO_ERROR)
            return "the text " + cls.texts[i] + " could not be typed";
    // This page is visited even when the class names neither server nor collection, since the
    // first ones offered are then chosen explicitly.
    if (!TurnTo(book, kClassServer, kClassPages))
        return "the storage page could not be turned to";
    const std::string server = cls.server.empty() ? FirstOffered(book, kClassServer) : cls.server;
    if (server.empty() || ChooseLine(book, kClassServer, server) != NO_ERROR)
        return "the object server " + server + " could not be chosen";
    // The collection comes after the server because it is looked up among those of the server just
    // chosen.
    const std::string coll = cls.collection.empty() ? FirstOffered(book, kClassColl) : cls.collection;
    if (coll.empty() || ChooseLine(book, kClassColl, coll) != NO_ERROR)
        return "the collection " + coll + " of " + server + " could not be chosen";
    if (!cls.flow.empty()) {
        if (!TurnTo(book, kClassFlowCheck, kClassPages) || Press(book, kClassFlowCheck) != NO_ERROR)
            return "the workflow start could not be checked";
        // The workflow is chosen from the list only after the check box has been pressed.
        if (ChooseLine(book, kClassFlowList, cls.flow) != NO_ERROR)
            return "the workflow " + cls.flow + " is not offered";
    }
    if (!WaitFor([&] { return Enabled(book, kBookOk); }, ms))
        return "OK stays unusable with every page of " + cls.name + " filled in";
    if (Press(book, kBookOk) != NO_ERROR || !Closed(book, ms))
        return "the index class " + cls.name + " was not created";
    // A closed notebook is not enough: the view and index steps select the class in this
    // container, so its line must be there and the container must take input before they start.
    const HWND cnr = FolderCnr(classes);
    if (!WaitFor([&] { return LineOf(cnr, cls.name) >= 0 && walk::Query(cnr).fEnabled; }, ms))
        return "the index-classes window does not show " + cls.name;
    return {};
}

std::string AddViewInNotebook(HWND classes, const NewView &view, int ms)
{
    // The notebook is opened for view.cls, which must already be listed in the classes window.
    const HWND book = OpenFromClass(classes, view.cls, kCmdViews, kViewBook, ms);
    if (!book)
        return "no class-view notebook for " + view.cls;
    if (!WaitFor(
            [&] {
                return !walk::Lines(walk::Control(book, kViewAcls)).empty() &&
                       !walk::Lines(walk::Control(book, kViewLangs)).empty() &&
                       !walk::Lines(walk::Control(book, kViewAvail)).empty() && walk::Query(book).fEnabled;
            },
            ms))
        return "the class-view notebook lists nothing of " + view.cls;
    if (walk::TypeInField(book, kViewName, view.name) != NO_ERROR)
        return "the view's name could not be typed";
    for (const DefAttr &a : view.attrs) {
        // A required attribute carries its mark.
        const std::string line = LineOf(walk::Control(book, kViewAvail), a.name) >= 0 ? a.name : a.name + "(*)";
        if (Pick(book, kViewAvail, line) != NO_ERROR || Press(book, kViewAdd) != NO_ERROR)
            return "the attribute " + a.name + " could not be added to " + view.name;
        // The same flag that means required for a class means read-only for a view.
        if (a.flag && Press(book, kViewReadOnly) != NO_ERROR)
            return "the attribute " + a.name + " could not be made read-only";
    }
    if (walk::Lines(walk::Control(book, kViewIn)).size() != view.attrs.size())
        return "the view's list does not show its attributes";
    // This field is filled before the page is turned, while the notebook still shows the page it
    // opened with.
    if (!view.text2.empty() && walk::TypeInField(book, kViewText2, view.text2) != NO_ERROR)
        return "the view's second text could not be typed";
    // The second page is turned to only if something is to be entered there; otherwise OK is
    // pressed from the first.
    if ((!view.texts.empty() || !view.chosen.empty()) && !TurnTo(book, kViewTexts[0], kViewPages))
        return "the view's second page could not be turned to";
    for (size_t i = 0; i < view.texts.size() && i < std::size(kViewTexts); ++i)
        if (walk::TypeInField(book, kViewTexts[i], view.texts[i]) != NO_ERROR)
            return "the view text " + view.texts[i] + " could not be typed";
    if (!view.chosen.empty() && ChooseLine(book, kViewChosen, view.chosen) != NO_ERROR)
        return "the view's attribute " + view.chosen + " could not be chosen";
    // The conditions run from left to right: OK is pressed only once it is enabled, and the
    // notebook's closing is what counts as the view having been created.
    if (!WaitFor([&] { return Enabled(book, kBookOk); }, ms) || Press(book, kBookOk) != NO_ERROR || !Closed(book, ms))
        return "the view " + view.name + " was not created";
    return {};
}

std::string AddIndexInDialog(HWND classes, const std::string &cls, const std::string &name,
                             const std::vector<std::string> &attrs, int ms)
{
    const HWND dlg = OpenFromClass(classes, cls, kCmdIndexes, kIndexDlg, ms);
    if (!dlg || !WaitFor([&] { return !walk::Lines(walk::Control(dlg, kIndexAvail)).empty(); }, ms))
        return "no index dialog listing the attributes of " + cls;
    if (walk::TypeInField(dlg, kIndexName, name) != NO_ERROR)
        return "the index's name could not be typed";
    // The attributes go into the index in the order of attrs, one pick and one press of Add for
    // each. An empty list adds nothing and leaves it to the wait for OK to decide.
    for (const std::string &a : attrs)
        if (Pick(dlg, kIndexAvail, a) != NO_ERROR || Press(dlg, kIndexAdd) != NO_ERROR)
            return "the attribute " + a + " could not be added to the index";
    if (!WaitFor([&] { return Enabled(dlg, kIndexOk); }, ms) || Press(dlg, kIndexOk) != NO_ERROR || !Closed(dlg, ms))
        return "the index " + name + " was not added";
    return {};
}

// ---- what the library holds ------------------------------------------------------

USHORT ClassIdOf(SIMSESSION *s, const std::string &name)
{
    // The result is 0 both when the library has no such class and when the listing failed. Named
    // releases the reply, so nothing is freed here.
    RCSTRUCT rc{};
    const LONG got = ZarUdiListClasses(s, kAllClasses, nullptr, &rc);
    return Named(s, got, rc, name);
}

USHORT ViewIdOf(SIMSESSION *s, USHORT cls, const std::string &name)
{
    // The search covers the views of this one class, so a view with the same name under another
    // class is not found.
    RCSTRUCT rc{};
    const LONG got = ZarUdiListClassViews(s, cls, nullptr, &rc);
    return Named(s, got, rc, name);
}

USHORT AttrIdOf(SIMSESSION *s, const std::string &name)
{
    RCSTRUCT rc{};
    const LONG got = Qx3ListAttrs(s, nullptr, &rc);
    return Named(s, got, rc, name);
}

std::vector<std::string> IndexNamesOf(SIMSESSION *s, USHORT cls)
{
    // An empty result can mean that the class has no indexes or that the call failed; callers
    // cannot tell the two apart.
    std::vector<std::string> names;
    RCSTRUCT rc{};
    if (ZarUdiGetClassIndexes(s, cls, nullptr, &rc) != 0)
        return names;
    const auto *x = reinterpret_cast<const CLASSINDEXSTRUCT *>(rc.ulParam1);
    // The names are copied into strings here because the block they come from is released right
    // after the loop.
    for (uintptr_t i = 0; x && i < rc.ulParam2; ++i)
        names.push_back(Field(x[i].szIndexName, sizeof x[i].szIndexName));
    Free(s, rc.ulParam1);
    return names;
}

std::vector<std::vector<std::string>> DefItemTexts(SIMSESSION *s, const char *defClass, size_t values, USHORT id)
{
    // Reads the items of a definition class whose first attribute equals id, and returns one row
    // of texts for each. The count in values includes that first attribute, so with values = 3 a
    // row holds two texts. An unknown class, a different number of attributes or a failed search
    // gives an empty result.
    std::vector<std::vector<std::string>> items;
    const USHORT cls = ClassIdOf(s, defClass);
    RCSTRUCT rc{};
    if (!cls || ZarUdiGetClassInfo(s, FM_CLASSTYPE_CLASS, cls, nullptr, &rc) != 0)
        return items;
    const auto *info = reinterpret_cast<const CLASSINFOSTRUCT *>(rc.ulParam1);
    std::vector<USHORT> attrs;
    // The ids are copied out so that the class information can be released before the search.
    // Their order matters: the first is searched on and the others become the columns of a row.
    for (USHORT i = 0; info && i < info->usNbrAttrIds; ++i)
        attrs.push_back(info->pClassAttrStruct[i].usAttrId);
    Free(s, rc.ulParam1);
    if (attrs.size() != values)
        return items;
    char expr[64];
    // For attribute 12 and id 7 the expression reads "A12 EQ 7". Both numbers are 16-bit, so even
    // the longest one, "A65535 EQ 65535", fits easily.
    std::snprintf(expr, sizeof expr, "A%u EQ %u", static_cast<unsigned>(attrs[0]), static_cast<unsigned>(id));
    LIBSEARCHCRITERIASTRUCT c{};
    c.ulStruct = LIBSEARCHCRITERIASTRUCT_STRUCT;
    c.fSearch = FM_SEARCH_VIEW;
    c.pszSearchString = expr;
    // The class's own id serves as the view to search in. The criteria only point to expr, which
    // therefore has to outlive the call.
    c.usViewID = cls;
    RCSTRUCT src{};
    if (ZarUdiSearch(s, nullptr, nullptr, 1, FM_ITEMTYPE_DOCUMENT, FM_WIPFILTER_ALL, FM_SUSPEND_BOTH, 0, 1, &c,
                     SIM_SEARCH_MEMLIST, nullptr, &src) != 0)
        return items;
    const auto *ids = reinterpret_cast<const char *>(src.ulParam1);
    for (uintptr_t i = 0; ids && i < src.ulParam2; ++i) {
        // The search returns the item ids packed one after another, FM_ITEMID_SIZE bytes apart;
        // the last byte of each is left out of the text.
        const std::string item = Field(ids + i * FM_ITEMID_SIZE, FM_ITEMID_SIZE - 1);
        RCSTRUCT orc{};
        // An item that cannot be opened is skipped, so there may be fewer rows than hits.
        if (ZarUdiOpenItemAttr(s, item.c_str(), cls, FM_ACCESS_READ, nullptr, &orc) != 0 || !orc.ulParam1)
            continue;
        auto *h = reinterpret_cast<ITEM *>(orc.ulParam1);
        std::vector<std::string> texts;
        // Starts at 1 because the value of the first attribute is the id already searched for.
        for (size_t a = 1; a < attrs.size(); ++a) {
            RCSTRUCT arc{};
            ZarUdiReadAttr(s, h, attrs[a], nullptr, &arc);
            // A value that is not there becomes an empty text instead of being left out, so column
            // a - 1 always belongs to attrs[a]. The text is copied before its block is freed.
            texts.push_back(arc.ulParam1 ? reinterpret_cast<const char *>(arc.ulParam1) : "");
            Free(s, arc.ulParam1);
        }
        RCSTRUCT crc{};
        // The item is closed before the next one is opened, so a long list of hits never holds
        // more than one open.
        ZarUdiCloseAttr(s, h, FM_CLOSE_DROP, nullptr, &crc);
        items.push_back(texts);
    }
    Free(s, src.ulParam1);
    return items;
}

LONG AddLanguageIfMissing(SIMSESSION *s, const std::string &code, const std::string &name)
{
    // Languages are compared by code alone: one already listed under another name counts as
    // present and keeps that name. Calling this again for the same code is therefore harmless.
    for (const auto &[listed, _] : Languages(s))
        if (listed == code)
            return 0;
    // The code and name are copied into buffers of the library's fixed sizes; snprintf cuts a
    // longer text and always ends it with a zero.
    char c[FM_LANGCODE_SIZE] = {}, n[FM_LANGNAME_SIZE] = {};
    std::snprintf(c, sizeof c, "%s", code.c_str());
    std::snprintf(n, sizeof n, "%s", name.c_str());
    RCSTRUCT added{};
    return Qx3DefineNatLang(s, FM_DEFINE_ADD, c, n, nullptr, &added);
}

// ---- the walk of a new kind of document --------------------------------------

KindOfDocument TheKindOfDocument(const std::string &acl, const std::string &otherLanguage)
{
    KindOfDocument k;
    k.acl = acl;
    k.otherLanguage = otherLanguage;
    // A text of 1 to 40 characters, with a second name in the other language, so the notebook must
    // list at least two languages before it is filled in.
    k.a1 = {"A1", AttrType::kVariable, "1", "40", {{otherLanguage, "A1DE"}}};
    // No limits and no other names, so the attribute notebook's steps for these are skipped.
    k.a2 = {"A2", AttrType::kLong, {}, {}, {}};
    // The server and collection are not set here, which makes the notebook step take the first
    // ones offered.
    k.c2.name = "C2";
    k.c2.acl = acl;
    // A1 is required, so the view notebook may list it with its mark, as "A1(*)".
    k.c2.attrs = {{"A1", true}, {"A2", false}};
    k.c2.viewAttr = "A1";
    // Twelve texts in the order of kClassTexts, each long text followed by its short form.
    k.c2.texts = {"Claim title", "CT", "Claim heading", "CH", "Claim reference", "CR",
                  "Claim party", "CP", "Claim office",  "CO", "Claim summary",   "CS"};
    k.c2.flow = "WF1";
    // Here true makes A1 read-only. The four texts fill the fields of kViewTexts in order, and
    // "A2" is the attribute chosen below them.
    k.v2 = {"C2", "V2", {{"A1", true}, {"A2", false}}, "V2 text", {"V2 heading", "VH", "V2 second", "VS"}, "A2"};
    k.index = "I2";
    k.indexAttrs = {"A1"};
    return k;
}

std::string DefineKindOfDocument(HWND frame, const KindOfDocument &kind, int ms)
{
    // The order follows what each step needs: the class picks from existing attributes, and the
    // view and index are opened from the existing class. The first failure ends the walk with its
    // reason, and what was already defined stays in the library. The time limit applies to each
    // wait, not to the whole walk.
    const HWND defs = OpenMainFolder(frame, "Library Definitions", ms);
    if (!defs)
        return "the library-definitions folder did not open";
    const HWND attributes = OpenDefinitionsWindow(defs, "Attributes", ms);
    if (!attributes)
        return "the attributes window did not open";
    for (const NewAttr *a : {&kind.a1, &kind.a2})
        if (std::string why = AddAttributeInNotebook(attributes, *a, ms); !why.empty())
            return why;
    const HWND classes = OpenDefinitionsWindow(defs, "Index Classes", ms);
    if (!classes)
        return "the index-classes window did not open";
    // The switch comes before the class is added, because the check at the end looks for the view
    // and index as lines under the class.
    if (!ToTreeView(classes, ms))
        return "the index-classes window does not switch to its tree view";
    if (std::string why = AddIndexClassInNotebook(classes, kind.c2, ms); !why.empty())
        return why;
    if (std::string why = AddViewInNotebook(classes, kind.v2, ms); !why.empty())
        return why;
    if (std::string why = AddIndexInDialog(classes, kind.c2.name, kind.index, kind.indexAttrs, ms); !why.empty())
        return why;
    // The tree shows the class with its view and its index below it.
    const HWND cnr = FolderCnr(classes);
    const bool children = WaitFor(
        [&] {
            const LONG cls = LineOf(cnr, kind.c2.name);
            return cls >= 0 && LineOf(cnr, kind.v2.name) > cls && LineOf(cnr, kind.index) > cls &&
                   walk::Query(cnr).fEnabled;
        },
        ms);
    return children ? std::string()
                    : "the tree does not show " + kind.v2.name + " and " + kind.index + " below " + kind.c2.name;
}

} // namespace kqz::sa::steps
