// kqzlmdemo: a client of the list manager server (scripts/run).
//   kqzlmdemo write LIST GROUP ITEM TEXT   stores TEXT as a record
//   kqzlmdemo read LIST GROUP ITEM         prints the record's head and text
// Both log on to KQZOCSVR (KQZLMSERVER names another) under a random name.
#include "kqzlm.h"

#include "kqzcmn.h"
#include "kqz/dos_proc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

LSTSESSION *Logon()
{
    const char *server = std::getenv("KQZLMSERVER");
    char name[8] = {};
    CmnGenerateRandomString(name, sizeof name);
    LSTSESSION *s = nullptr;
    APIRET rc = LM_RC_EXCHANGE;
    // The server may still be on its way up.
    for (int i = 0; i < 50 && rc == LM_RC_EXCHANGE; ++i) {
        rc = CnfLogon(server, name, 0, &s);
        if (rc == LM_RC_EXCHANGE)
            DosSleep(100);
    }
    if (rc != NO_ERROR) {
        std::fprintf(stderr, "kqzlmdemo: CnfLogon %u\n", rc);
        return nullptr;
    }
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    bool write = argc == 6 && std::strcmp(argv[1], "write") == 0;
    bool read = argc == 5 && std::strcmp(argv[1], "read") == 0;
    if (!write && !read) {
        std::fprintf(stderr, "usage: kqzlmdemo write LIST GROUP ITEM TEXT | read LIST GROUP ITEM\n");
        return 2;
    }
    LSTSESSION *s = Logon();
    if (!s)
        return 1;
    int result = 0;
    if (write) {
        APIRET rc =
            CnfWriteData(s, argv[2], argv[3], argv[4], argv[5], static_cast<ULONG>(std::strlen(argv[5])), 0, nullptr);
        std::printf("kqzlmdemo: CnfWriteData %s %s.%s: %u\n", argv[2], argv[3], argv[4], rc);
        result = rc == NO_ERROR ? 0 : 1;
    } else {
        const ULONG cb = 64;
        ULONG count = 0;
        void *recs = nullptr;
        APIRET rc = CnfReadData(s, argv[2], argv[3], argv[4], cb, 0, &count, &recs, nullptr);
        if (rc == NO_ERROR) {
            const auto *head = static_cast<const CNFRECORD *>(recs);
            std::string text(static_cast<const char *>(recs) + sizeof(CNFRECORD), cb);
            text.resize(strnlen(text.c_str(), cb));
            std::printf("kqzlmdemo: CnfReadData %s %s.%s: \"%s\"\n", argv[2], head->szGroup, head->szItem,
                        text.c_str());
            CnfFree(&recs);
        } else {
            std::printf("kqzlmdemo: CnfReadData %s %s.%s: %u\n", argv[2], argv[3], argv[4], rc);
            result = 1;
        }
    }
    CnfLogoff(s);
    return result;
}
