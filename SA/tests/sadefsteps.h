/*
 * A person's steps in the administration program's library-definitions
 * windows, shared by the walks and the driver for scripts, without a test
 * framework: an attribute made in its notebook, an index class in its five
 * pages, a view of a class in its two, an index in its dialog; and the
 * second session's reads of what the library then holds (ids by name,
 * indexes, the texts of the definition items).
 *
 * Each step answers "" when it went as a person expects, else the step
 * that failed; the reads answer what the library lists, never what a
 * window shows.
 */
#ifndef KQZ_SA_DEF_STEPS_H
#define KQZ_SA_DEF_STEPS_H

#include "kqzapi.h"

#include "kqz/win_driver.h"

#include <string>
#include <vector>

namespace kqz::sa::steps {

// The windows of the library-definitions folder's records ("Attributes",
// "Index Classes") opened from the folder window, their listing ended: the
// window, or 0 when it did not open within ms.
HWND OpenDefinitionsWindow(HWND defs, const std::string &record, int ms);
// The index-classes window's view switched to the tree: false when its
// title never says so.
bool ToTreeView(HWND classes, int ms);

// The attribute types in the order of the notebook's type buttons.
enum class AttrType { kFixed, kVariable, kShort, kLong, kDecimal, kDate };
// A new attribute: its name in the user's language, its type and limits
// (empty: as the page offers them), and its names in other languages,
// each as the language's line in the notebook's list and the name.
struct NewAttr {
    std::string name;
    AttrType type = AttrType::kFixed;
    std::string first, second;
    std::vector<std::pair<std::string, std::string>> otherNames;
};
std::string AddAttributeInNotebook(HWND attributes, const NewAttr &attr, int ms);

// An attribute of a class or view and its flag: required in a class,
// read-only in a view.
struct DefAttr {
    std::string name;
    bool flag = false;
};
// The number of text fields of the index-class notebook's third page.
inline constexpr size_t kClassPageTexts = 12;
// A new index class: page 1's name, access list and attributes in their
// order; page 2's view attribute; page 3's texts, in the fields' order
// (each pair's long text, then its short one); page 4's object server and
// collection (empty: the first offered); page 5's workflow started
// automatically (empty: none).
struct NewClass {
    std::string name, acl;
    std::vector<DefAttr> attrs;
    std::string viewAttr;
    std::vector<std::string> texts;
    std::string server, collection, flow;
};
std::string AddIndexClassInNotebook(HWND classes, const NewClass &cls, int ms);
// A new view of a class, from the class's views mode: its name, its
// attributes in their order and its second text on page 1; page 2's four
// texts (long, short, long, short) and its chosen attribute (empty: none).
struct NewView {
    std::string cls, name;
    std::vector<DefAttr> attrs;
    std::string text2;
    std::vector<std::string> texts;
    std::string chosen;
};
std::string AddViewInNotebook(HWND classes, const NewView &view, int ms);
// A new index of a class over its attributes, ascending, from the index
// dialog.
std::string AddIndexInDialog(HWND classes, const std::string &cls, const std::string &name,
                             const std::vector<std::string> &attrs, int ms);

// ---- what the library holds ------------------------------------------------------

// The id of the index class, view of a class or attribute of that name (0:
// none listed).
USHORT ClassIdOf(SIMSESSION *s, const std::string &name);
USHORT ViewIdOf(SIMSESSION *s, USHORT cls, const std::string &name);
USHORT AttrIdOf(SIMSESSION *s, const std::string &name);
// The names of a class's indexes.
std::vector<std::string> IndexNamesOf(SIMSESSION *s, USHORT cls);
// The texts (every value but the key) of each item of the definition class
// (KQZ$INDX or KQZ$VIEW) that describes the class or view id; none when the
// definition class is not there as the program keeps it.
std::vector<std::vector<std::string>> DefItemTexts(SIMSESSION *s, const char *defClass, size_t values, USHORT id);

// A national language of the library, added when the library lists none of
// that code: 0, or the library's code.
LONG AddLanguageIfMissing(SIMSESSION *s, const std::string &code, const std::string &name);

// ---- the walk of a new kind of document --------------------------------------

// What the walk defines in the windows: the attributes A1 and A2, the
// index class C2 over them with every page filled in, its view V2 and its
// index I2 (the work baskets WB1, WB2 and the workflow WF1 come before it,
// made with AddWorkBasketInDialog and AddWorkflowInDialog).
struct KindOfDocument {
    std::string acl;           // the class's access list
    std::string otherLanguage; // the line of the second language in the attribute notebook
    NewAttr a1, a2;
    NewClass c2;
    NewView v2;
    std::string index;
    std::vector<std::string> indexAttrs;
};
KindOfDocument TheKindOfDocument(const std::string &acl, const std::string &otherLanguage);
// The walk through library definitions from the main window (frame): the
// attributes, the class, its view and its index made in their windows, and
// the class shown in the tree view with the view and the index as its
// children. "" or the step that failed.
std::string DefineKindOfDocument(HWND frame, const KindOfDocument &kind, int ms);

} // namespace kqz::sa::steps

#endif
