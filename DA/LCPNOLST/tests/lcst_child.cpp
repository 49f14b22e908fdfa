// A second process for the element store's tests: it opens the store of the
// root its parent names (KQZROOT) and obeys one line at a time on its
// standard input, answering one line on its standard output.
//
//   lcst_child NAME        connect under NAME ("KQZODAMN" makes it the daemon)
//   lcst_child lock MS     hold the store's mutex for MS milliseconds, then end
//
// Commands: "hold N" (create N parts of 64 bytes keyed HELD0...), "make KEY
// TEXT" (a part holding TEXT), "receive KEY TEXT" (a received part holding
// TEXT, as the daemon keeps one), "find KEY" (answer the retrieve's code and the
// text of the storage when it can be read), "give KEY PID", "giveat OFFSET
// PID" (the slot at that offset, as the daemon's give-element message names
// it), "hand KEY" (the part under KEY handed to the daemon, as a client
// hands one over for storing), "take KEY" (as the daemon takes a part handed over for storing: the
// code and the part's text), "usage" (the store's slots, how many are taken,
// the most taken at once), "disconnect", "quit" (end without disconnecting).
// Answers start with the code.
#include "kqzlcst.h"
#include "kqz/dos_mem.h"
#include "kqzsem.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace kqz::lcst;
namespace st = kqz::lcst; // the store's calls share the list manager's names

namespace {

void Answer(const std::string &line)
{
    std::cout << line << std::endl;
}

int HoldLock(int ms)
{
    HMTX h = 0;
    if (SemOpenMtxSem(kMutexName, &h) != NO_ERROR || SemMtxSemRequest(h, 1000, nullptr) != NO_ERROR)
        return 2;
    Answer("locked");
    usleep(static_cast<useconds_t>(ms) * 1000);
    SemMtxSemClear(h, nullptr);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    if (std::strcmp(argv[1], "lock") == 0 && argc == 3)
        return HoldLock(std::atoi(argv[2]));
    // The store prints its not-found notice on standard output: keep our answers apart.
    LSTSESSION *store = nullptr;
    APIRET rc = st::LstConnectListMgr("KQZCACHE", argv[1], nullptr, 0, &store);
    Answer(std::to_string(rc));
    if (rc)
        return 1;
    LSTLIST *list = st::LstQueryCatalogHandle(store);
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd, key;
        in >> cmd;
        if (cmd == "hold") {
            int n = 0;
            in >> n;
            APIRET last = NO_ERROR;
            for (int i = 0; i < n && !last; ++i) {
                LSTELEMHANDLE *e = nullptr;
                last = st::LstCreateElement(store, 64, 0, kTypePart, &e);
                if (!last)
                    last = st::LstSetElementKey(e, ("HELD" + std::to_string(i)).c_str());
            }
            Answer(std::to_string(last));
        } else if (cmd == "make") {
            std::string text;
            in >> key >> text;
            LSTELEMHANDLE *e = nullptr;
            rc = st::LstCreateElement(store, static_cast<ULONG>(text.size() + 1), 0, kTypePart, &e);
            if (!rc)
                rc = st::LstSetElementKey(e, key.c_str());
            if (!rc)
                std::memcpy(LstQueryElementStorage(e), text.c_str(), text.size() + 1);
            Answer(std::to_string(rc));
        } else if (cmd == "receive") {
            std::string text;
            in >> key >> text;
            LSTELEMHANDLE *e = nullptr;
            rc = st::LstCreateElement(store, static_cast<ULONG>(text.size() + 1), 0, kTypeReceived, &e);
            if (!rc)
                rc = st::LstSetElementKey(e, key.c_str());
            if (!rc)
                rc = LstSetElementStorage(e, text.data());
            if (!rc)
                rc = st::LstUpdateElement(e);
            Answer(std::to_string(rc));
        } else if (cmd == "find") {
            in >> key;
            LSTELEMHANDLE *e = nullptr;
            std::cout.flush();
            rc = st::LstRetrieveElement(list, 0, key.c_str(), 1, 0, 0, &e);
            auto *data = static_cast<const char *>(LstQueryElementStorage(e));
            Answer(std::to_string(rc) + " " +
                   (data ? std::string(data, strnlen(data, LstQueryElementLength(e))) : "-"));
        } else if (cmd == "give") {
            PID pid = 0;
            in >> key >> pid;
            LSTELEMHANDLE *e = nullptr;
            rc = st::LstRetrieveElement(list, 0, key.c_str(), 1, 0, 0, &e);
            if (!rc)
                rc = st::LstGiveElement(e, pid);
            Answer(std::to_string(rc));
        } else if (cmd == "giveat") {
            uint32_t at = 0;
            PID pid = 0;
            in >> at >> pid;
            LSTELEMHANDLE *e = ElementAt(store, at);
            Answer(std::to_string(e ? st::LstGiveElement(e, pid) : kRcNoElement));
        } else if (cmd == "hand") {
            in >> key;
            LSTELEMHANDLE *e = nullptr;
            rc = st::LstRetrieveElement(list, 0, key.c_str(), 1, 0, 0, &e);
            if (!rc)
                rc = st::LstUpdateElement(e);
            Answer(std::to_string(rc));
        } else if (cmd == "take") {
            in >> key;
            TakenPart part;
            rc = TakeHandedPart(store, key.c_str(), &part);
            auto *data = static_cast<const char *>(part.data);
            Answer(std::to_string(rc) + " " + (data ? std::string(data, strnlen(data, part.length)) : "-"));
            if (part.data)
                DosFreeMem(part.data);
        } else if (cmd == "usage") {
            StoreUsage u;
            rc = QueryStoreUsage(store, &u);
            Answer(std::to_string(rc) + " " + std::to_string(u.slots) + " " + std::to_string(u.taken) + " " +
                   std::to_string(u.peak));
        } else if (cmd == "disconnect") {
            Answer(std::to_string(st::LstDisconnectListMgr(store)));
            return 0;
        } else if (cmd == "quit") {
            return 0;
        } else {
            Answer("?");
        }
    }
    return 0;
}
