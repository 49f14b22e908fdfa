// A small library of the tests' own behind the pane's services: items with
// their snapshots, classes and views, privileges, settings and a log, and a
// count of the calls the pane makes.
#ifndef KQZOTC_TESTS_FAKELIBRARY_H
#define KQZOTC_TESTS_FAKELIBRARY_H

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tccore.h"

namespace kqz::tc::test {

struct FakeItem {
    std::string id; // 16 characters
    USHORT type = FM_ITEMTYPE_DOCUMENT;
    USHORT indexClass = 0;
    std::vector<std::string> values; // one per attribute of the class's view, "" for none
    std::string checkout;
    ULONG openStatus = FM_OPEN_STATUS_CLOSED;
    USHORT priority = 0;
    USHORT wip = 0;
    USHORT release = 0;
    std::string flow;
    std::string enteredWB = "2026-03-01-10.00.00.000000";
};

struct FakeView {
    USHORT indexClass = 0;
    std::string name;
    std::vector<USHORT> attrs;
    bool see = true;                    // privilege 115
    bool noView = false;                // the user has no view of the class (6227)
    std::vector<USHORT> grants = {155}; // privileges beside 115
};

class FakeLibrary : public Services {
public:
    FakeLibrary();
    ~FakeLibrary() override;
    std::map<USHORT, FakeView> views;                          // by view code
    std::map<USHORT, std::pair<USHORT, std::string>> attrDefs; // code: type, name
    std::vector<FakeItem> items;                               // the library's items
    std::vector<std::string> folder;                           // ids in the open object's table of contents
    std::map<std::string, std::string> settings;               // "group/item/key" -> bytes
    std::map<std::string, std::string> flows;                  // flow id -> name
    std::vector<std::pair<ULONG, ULONG>> logs;
    std::vector<TOCENTRYSTRUCT> pendingUpdates;
    SHORT displayCount = 200;
    char decimal = '.';
    ULONG codePage = 850;
    PFNSLSORTEXIT sortExit = nullptr;
    int indexClassViewCalls = 0, listViewsCalls = 0, snapshotCalls = 0, getTocCalls = 0, puts = 0;
    int openTocs = 0;

    static std::string Key(USHORT group, USHORT item, const USHORT *key);
    void Set(USHORT group, USHORT item, const USHORT *key, const void *data, size_t len);
    template <typename T>
    void SetValue(USHORT group, USHORT item, const USHORT *key, T v)
    {
        Set(group, item, key, &v, sizeof v);
    }
    std::string Get(USHORT group, USHORT item, const USHORT *key) const;
    bool Logged(ULONG msg) const;
    FakeItem *Item(const std::string &id);
    // A document of the class in the library, and in the open object's table of contents.
    FakeItem &Put(const std::string &id, USHORT indexClass, std::vector<std::string> values, bool inFolder = true);
    // A table-of-contents entry of an item in the library.
    TOCENTRYSTRUCT Entry(const std::string &id, USHORT action = 0) const;

    USHORT CnfGet(USHORT group, USHORT item, const USHORT *key, void *buf, LONG len, ULONG *got) override;
    USHORT CnfPut(USHORT group, USHORT item, const USHORT *key, const void *data, LONG len) override;
    SHORT DisplayCount() override { return displayCount; }
    LONG GetTOC(const char *id, Selections sel, void **toc, const TOCENTRYSTRUCT **entries, ULONG *count) override;
    void CloseTOC(void *toc) override;
    LONG GetTOCUpdates(void *toc, std::vector<TOCENTRYSTRUCT> *updates) override;
    LONG IndexClassView(USHORT indexClass, USHORT *view) override;
    LONG ClassPriv(USHORT view, std::string *priv) override;
    LONG HasPriv(const std::string &priv, USHORT code, bool *granted) override;
    LONG ItemIndexClass(const char *id, USHORT *indexClass) override;
    LONG ViewInfo(USHORT view, std::string *name, std::vector<USHORT> *attrs) override;
    LONG AttrInfo(USHORT code, ATTRINFOSTRUCT *info) override;
    LONG ListViews(std::vector<std::pair<USHORT, std::string>> *out) override;
    LONG WorkFlowName(const char *flowId, std::string *name) override;
    USHORT Invalidate(const char *) override { return 0; }
    USHORT PrefetchTOC(const TOCENTRYSTRUCT *, ULONG) override { return 0; }
    USHORT Snapshot(const char *id, bool countUse, SNAPSHOTSTRUCT **snap, ULONG *detail) override;
    void FreeSnapshot(SNAPSHOTSTRUCT *snap) override;
    void DropUse(const char *) override {}
    USHORT SortExit(USHORT, PFNSLSORTEXIT *exit) override
    {
        *exit = sortExit;
        return 0;
    }
    void Log(ULONG msg, ULONG rc) override { logs.emplace_back(msg, rc); }
    std::string Text(ULONG id) override;
    char DecimalSeparator() override { return decimal; }
    ULONG CodePage() override { return codePage; }
    int CompareNational(const char *a, const char *b) override;
    std::string FromOim(USHORT type, const char *value) override;
    std::string ToOim(USHORT type, const char *text) override;
    bool FromTimestamp(const char *ts, std::string *date, std::string *time) override;

private:
    struct Snap;
    std::map<SNAPSHOTSTRUCT *, std::unique_ptr<Snap>> snaps_;
    std::vector<TOCENTRYSTRUCT> toc_;
};

// A pane's model over the library: a folder (or work basket) holding the ids.
struct ModelFixture {
    FakeLibrary lib;
    Shared shared;
    Model m;
    ModelFixture();
    void Open(SHORT kind = kKindFolder);
    // The ids of the items of a class in the order the list shows them.
    std::vector<std::string> Lines(int classIndex, bool allItems = false);
};

} // namespace kqz::tc::test

#endif
