// The list manager's store: one SQLite database in WAL mode. Every change is
// one transaction, committed (synchronous=FULL) before the call returns, so
// an answer sent after it never announces a write that a crash could take
// back, and a crash mid-write leaves the previous state. Each element keeps
// who created it (the writer's creator text, empty for writes of this
// machine's owner and for elements older than the column); a replace keeps
// it.
#ifndef KQZLM_STORE_H
#define KQZLM_STORE_H

#include "kqz/dos_base.h"

#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kqz::lm::store {

struct Element {
    std::string group;
    std::string item;
    std::string data;
    std::string creator;
};

class Store {
public:
    Store() = default;
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;
    ~Store();

    // Opens (creating) the database file; false with a message in err.
    bool Open(const std::string &path, std::string &err);

    // Creates the list when missing and creates (recording creator) or
    // replaces the element.
    APIRET Write(std::string_view list, std::string_view group, std::string_view item, std::string_view data,
                 std::string_view creator = {});
    APIRET Read(std::string_view list, std::string_view group, std::string_view item, std::string &data);
    // Whether the element exists, and its creator.
    APIRET Find(std::string_view list, std::string_view group, std::string_view item, bool &exists,
                std::string &creator);
    APIRET Remove(std::string_view list, std::string_view group, std::string_view item);
    APIRET RemoveGroup(std::string_view list, std::string_view group);
    APIRET Destroy(std::string_view list);
    // Empty group: every group; empty item: every item.
    APIRET Enumerate(std::string_view list, std::string_view group, std::string_view item, bool withData,
                     std::vector<Element> &out);
    APIRET Lists(std::vector<std::string> &out);

private:
    enum Stmt {
        kBegin,
        kCommit,
        kRollback,
        kHasList,
        kAddList,
        kPut,
        kGet,
        kDel,
        kDelGroup,
        kDelList,
        kDelElems,
        kEnumAll,
        kEnumGroup,
        kEnumItem,
        kLists,
        kCreator,
        kCount
    };
    sqlite3_stmt *Prep(Stmt s);
    APIRET Code(int sqliteRc) const;
    // Adds the creator column to a store made before it.
    bool AddCreatorColumn(std::string &err);
    APIRET Begin();
    APIRET Commit();
    void Rollback();
    bool ListExists(std::string_view list, APIRET &rc);
    // Begins a unit of work on a list that must exist (rolled back when it does not).
    APIRET BeginOnList(std::string_view list);
    // Ends a unit of work by its last step's result: commit, or roll back with its code.
    APIRET Finish(int step);

    sqlite3 *db_ = nullptr;
    sqlite3_stmt *stmts_[kCount] = {};
};

} // namespace kqz::lm::store

#endif
