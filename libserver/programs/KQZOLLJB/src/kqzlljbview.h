// The view-module generator of the jobber: for a class view with static
// queries it writes a module of searches, one describe function per query
// type and one search function per query type and static query (and the
// three searches without a condition), builds it as the attribute-table
// modules are built, loads it and records the outcome in the view's module
// bookkeeping, where the view search finds it.
//
// Nothing from outside reaches a generated file: the statement texts are the
// fixed select lists, the view's database name ("ICV" and five digits), the
// conditions the expression printer writes with a "?" marker for every value,
// and the column names of the describe, each checked as a name. A search
// value only ever reaches the database bound to its marker.
#ifndef KQZ_LLJBVIEW_H
#define KQZ_LLJBVIEW_H

#include "kqzlljbgen.h"
#include "kqzllqx.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kqz::lljb {

// Codes of the view-module source writer (the module's status when it fails).
constexpr int32_t kRcViewNotListed = 7400, // the view is not in the static-query table
    kRcViewNoQueries = 7401,               // the view has none, or a static query's shape is missing
    kRcViewNoSqlda = 7402, kRcViewDescribe = 7403, kRcViewQueryType = 7404,
                  kRcViewTables = 7472; // a table was not current
// Query types: item ids, the view's rows, the items' and the view's rows joined.
constexpr int kViewQueryTypes = 3;

// One column of a query type's select list, as the describe gives it.
struct ViewColumn {
    int16_t type = 0;
    int16_t length = 0;
    std::string name;
};

// One static query of the module: its expression id and its shape.
struct ViewSearch {
    int32_t exprId = 0;
    const LS_EXPR_NODE *tree = nullptr;
};

struct ViewModuleText {
    std::string source;               // NAME.cpp
    kqz::sql::BindFile bind;          // NAME.BND: every cursor's statement
    std::vector<std::string> exports; // the entries, in the order written
};

// The select text of a query type over the view's database name without a
// condition: "SELECT ... FROM ...", or "" for a type other than 1 to 3.
std::string ViewSelectText(int type, const std::string &view);

// Renames the printer's placeholders "hvar________" and "svar________" in
// text into names of the function's own: from the sixth character on the
// expression id in decimal, the twelfth the query type.
void RenamePlaceholders(std::string &text, int32_t exprId, int type);

// The whole module's text: 0, 7349 (a name refused: the module, the view's
// database name or a column name), 7404, or the printer's failure code. A
// shape with IN or NOT IN gets no search function.
int32_t GenerateViewModuleText(LS_SESSION_DATA *s, const std::string &module, const std::string &view,
                               const std::array<std::vector<ViewColumn>, kViewQueryTypes> &columns,
                               const std::vector<ViewSearch> &searches, ViewModuleText &out);

// Writes NAME.cpp and NAME.BND of a view into dir from the static-query and
// query-expression tables (the caller holds both and found them current) and
// the describe of the view's three select lists: 0, or the status the view's
// module gets (7400 to 7404, 7349, 7351, the printer's code); for 7401 because
// a static query's shape is missing, *missing gets its expression id. Static
// queries below the query-inclusion threshold are left out; those below the
// module threshold are raised to it, in the table and the database.
int32_t LLsWriteViewDLLSource(LS_SESSION_DATA *s, int16_t view, const std::string &dir, const std::string &module,
                              int32_t *missing);

// Builds the module of one view (view > 0) or of every view marked for one (0),
// keeping each new module loaded and deleting the previous generation's files
// once the new one has loaded. Outcomes go into the views' bookkeeping and to
// the consumer (10044, 10029).
void LLsGenerateViewDLLs(LS_SESSION_DATA *s, int16_t view, LoadedModules &modules);

} // namespace kqz::lljb

#endif
