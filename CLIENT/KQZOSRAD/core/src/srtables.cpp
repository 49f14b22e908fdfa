// The class, view and attribute tables the search forms read, built once at
// client start from the library's lists, and the check of a saved search
// against them.
#include "kqzsrcore.h"
#include "srtext.h"

#include "kqzauoim.h"

#include <algorithm>
#include <vector>

namespace kqz::sr {

bool ViewEntry::Holds(uint16_t attrId) const
{
    return std::find(attrIds.begin(), attrIds.end(), attrId) != attrIds.end();
}

// The id is the index, so gaps between ids stay as empty slots: id 5 in an empty table makes six
// slots. A second definition with the same id replaces the first.
void SearchTables::SetAttr(AttrDef def)
{
    if (attrs_.size() <= def.id)
        attrs_.resize(size_t{def.id} + 1);
    const uint16_t id = def.id;
    attrs_[id] = std::move(def);
}

// The pointer leads into the table itself and does not survive a SetAttr that makes the table
// grow.
const AttrDef *SearchTables::Attr(uint16_t id) const
{
    if (id >= attrs_.size() || !attrs_[id])
        return nullptr;
    return &*attrs_[id];
}

// 0 is also the answer for an empty table, so it does not prove that attribute 0 exists.
uint16_t SearchTables::HighestAttrId() const
{
    for (size_t id = attrs_.size(); id > 0; --id)
        if (attrs_[id - 1])
            return static_cast<uint16_t>(id - 1);
    return 0;
}

const ViewEntry *SearchTables::View(uint16_t viewId) const
{
    for (const ClassEntry &c : classes)
        for (const ViewEntry &v : c.views)
            if (v.viewId == viewId)
                return &v;
    return nullptr;
}

// Call this after the last SetAttr: the view takes a copy of the ids defined at this moment, and
// later ones are missing from it. A repeated call replaces the entry at the front instead of
// adding another.
void SearchTables::AddAllClasses(std::string_view allClassesName, std::string_view allViewsName)
{
    ClassEntry all;
    all.classId = kAllClasses;
    all.name = std::string(allClassesName);
    ViewEntry view;
    view.viewId = kAllViews;
    view.name = std::string(allViewsName);
    view.searchable = true;
    for (size_t id = 0; id < attrs_.size(); ++id)
        if (attrs_[id])
            view.attrIds.push_back(static_cast<uint16_t>(id));
    all.views.push_back(std::move(view));
    if (!classes.empty() && classes.front().classId == kAllClasses)
        classes.front() = std::move(all);
    else
        classes.insert(classes.begin(), std::move(all));
}

// The tables are emptied first and filled step by step, so after an error out holds only a part
// and must not be used. The result names the step that failed, or the class when it has no views.
TableBuild BuildSearchTables(SearchCatalog &catalog, std::string_view allClassesName, std::string_view allViewsName,
                             SearchTables &out)
{
    out = SearchTables{};
    std::vector<SearchCatalog::Named> classes;
    if (uint32_t rc = catalog.ListClasses(classes); rc != 0)
        return {rc, "ListClasses"};
    for (const SearchCatalog::Named &c : classes) {
        if (catalog.IsReservedClass(c.name))
            continue;
        std::vector<SearchCatalog::Named> views;
        if (uint32_t rc = catalog.ListViews(c.id, views); rc != 0)
            return {rc, "ListClassViews"};
        if (views.empty())
            return {kRcViewless, c.name};
        ClassEntry entry;
        entry.classId = c.id;
        entry.name = c.name;
        for (const SearchCatalog::Named &v : views) {
            ViewEntry view;
            view.viewId = v.id;
            view.name = v.name;
            if (uint32_t rc = catalog.ViewAttrs(v.id, view.attrIds); rc != 0)
                return {rc, "GetClassInfo"};
            if (uint32_t rc = catalog.CanSearch(v.id, view.searchable); rc != 0)
                return {rc, "QueryClassPriv"};
            entry.views.push_back(std::move(view));
        }
        out.classes.push_back(std::move(entry));
    }
    std::vector<uint16_t> attrs;
    if (uint32_t rc = catalog.ListAttrs(attrs); rc != 0)
        return {rc, "ListAttrs"};
    for (uint16_t id : attrs) {
        if (catalog.IsReservedAttr(id))
            continue;
        AttrDef def;
        if (uint32_t rc = catalog.AttrInfo(id, def); rc != 0)
            return {rc, "GetAttrInfo"};
        // The id from the list decides the slot, whatever AttrInfo left in def.id.
        def.id = id;
        out.SetAttr(std::move(def));
    }
    out.AddAllClasses(allClassesName, allViewsName);
    return {};
}

// The first clause or phrase that does not fit decides the code. A search without clauses passes
// with 0.
uint16_t VerifySearch(const SearchTables &tables, const SavedSearch &search)
{
    for (const SearchClause &clause : search.clauses) {
        const ViewEntry *view = tables.View(clause.viewId);
        if (!view)
            return kRcViewUnknown;
        if (!view->searchable)
            return kRcNotSearchable;
        // Both tests are needed: a view's ids are stored as the catalog lists them, while reserved
        // attributes get no definition, so a view may hold an id that Attr does not know.
        for (const SearchPhrase &p : clause.phrases)
            if (!view->Holds(p.attrId) || !tables.Attr(p.attrId))
                return kRcAttrNotInView;
    }
    return 0;
}

std::optional<std::string> OimStorageForm::Convert(const std::string &text, uint16_t type) const
{
    std::vector<char> buffer(text.size() + OIM_TIMESTAMP_SIZE + 16, 0);
    char *result = buffer.data();
    // ConvertToOim takes a 16-bit size, so the buffer's size is capped at 65535.
    uint16_t size = static_cast<uint16_t>(std::min<size_t>(buffer.size(), UINT16_MAX));
    // A text that leaves no room is refused before the call. One of 70000 bytes meets the capped
    // size of 65535 and gives nullopt.
    if (text.size() + 1 >= size || ConvertToOim(text.c_str(), type, &result, &size) == 0)
        return std::nullopt;
    std::string out(result);
    if (TrimsBlanks(type))
        out = TrimBlanks(out);
    return out;
}

} // namespace kqz::sr
