// kqzlcdemo: a client program of the library client, as scripts/run shows it.
//
//   kqzlcdemo LIBRARY
//
// Logs on to the running library server LIBRARY as KQZADMIN (the password is
// the setting KQZ_INIT_ADMIN_PASSWORD, as the installation made the library
// with it; never a command-line argument), stores a part of 102 400 bytes as
// part 1 of a new item and commits, then retrieves the part and compares it.
// The workstation's request daemon starts with the first session when it does
// not run. Prints
//   lcdemo: stored item <item id> part 1 (102400 bytes)
//   lcdemo: retrieved part 1: 102400 bytes, equal
// and exits 0, or says what failed and exits 1.
#include "kqzlc.h"
#include "kqzlcord.h"
#include "kqzlcpart.h"

#include <sys/random.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr ULONG kPartLength = 102400;
constexpr uint32_t kDocument = 1; // the item's semantic type
constexpr uint16_t kNewPart = 0;  // a part the item does not have yet (sent as "2")
constexpr uint16_t kRetrieveToDaemon = 1;
constexpr const char *kRepType = "DEMO";

int Fail(const char *what, unsigned long rc)
{
    std::printf("lcdemo: %s failed: %lu\n", what, rc);
    return 1;
}

// Ends the request and waits for its response: the library code of the first
// reply that is not 0 (in *failedReply its number), or 0; a code of the
// library client's own when the response did not come.
unsigned long Send(PLIBSESSION s, int16_t replies, int16_t *failedReply)
{
    ULONG number = 0;
    if (const uint16_t rc = LibEndRequest(s, 0, 0, 0, 0, LC_REPLY_MODE_RELEASE, 0, 0, &number); rc != 0)
        return rc;
    LSTELEMHANDLE *response = nullptr;
    if (const uint16_t rc = LibGetResponse(s, number, LC_RESPONSE_WAIT_MS, &response); rc != 0)
        return rc;
    unsigned long result = 0;
    for (int16_t i = 1; i <= replies && result == 0; ++i) {
        uint16_t code = 0;
        int32_t lib = 0, sql = 0, os = 0, cache = 0, iso = 0;
        const uint16_t rc = LibGetReplyInfo(response, i, &code, &lib, &sql, &os, &cache, &iso, nullptr, nullptr);
        result = rc != 0 ? rc : static_cast<unsigned long>(lib);
        *failedReply = i;
    }
    (void)LibFreeItemPart(s, LIB_PART_FREE_FORCE, response);
    return result;
}

int Run(const char *library, const char *password)
{
    PLIBSESSION s = nullptr;
    if (const uint16_t rc = LibStartSession("", "", "", "", 0, 0, &s, 0); rc != 0)
        return Fail("the session's start", rc);
    int status = 1;
    do {
        if (const uint16_t rc =
                LibChooseLibrary(s, library, "LCDEMO", LC_ADMIN_PATRON, password, 0, nullptr, 0, nullptr, nullptr);
            rc != 0) {
            Fail("the choice of library and patron", rc);
            break;
        }
        if (const uint16_t rc = LibConnectLibrary(s, LC_CONNECT_PRIORITY); rc != 0) {
            Fail("the logon", rc);
            break;
        }
        // The part: random bytes, so that equal means the same part came back.
        std::vector<unsigned char> bytes(kPartLength);
        for (size_t at = 0; at < bytes.size();) {
            const ssize_t n = getrandom(bytes.data() + at, bytes.size() - at, 0);
            if (n > 0)
                at += static_cast<size_t>(n);
        }
        char itemId[LIB_ITEMID_BUFFER] = {};
        LSTELEMHANDLE *part = nullptr;
        void *storage = nullptr;
        char rep[9];
        std::snprintf(rep, sizeof rep, "%s", kRepType);
        uint16_t rc = LibStoreItemOnly(s, nullptr, kDocument, itemId);
        if (rc != 0) {
            Fail("the store-item order", rc);
            break;
        }
        rc = static_cast<uint16_t>(LibAllocateItemPart(s, kPartLength, LIB_PART_KIND_STORE, 0, &part));
        if (rc == 0)
            rc = static_cast<uint16_t>(LibXtractItemPartStorage(part, &storage));
        if (rc != 0) {
            Fail("the part's element", rc);
            break;
        }
        std::memcpy(storage, bytes.data(), bytes.size());
        if ((rc = LibStoreItemPart(s, kNewPart, itemId, rep, 1, kPartLength, part, nullptr)) != 0 ||
            (rc = LibEndTransaction(s, LC_END_COMMIT)) != 0) {
            (void)LibFreeItemPart(s, LIB_PART_FREE_FORCE, part);
            Fail("the store-part order", rc);
            break;
        }
        int16_t failed = 0;
        if (const unsigned long code = Send(s, 3, &failed); code != 0) {
            std::printf("lcdemo: the store was answered %lu (reply %d)\n", code, failed);
            break;
        }
        std::printf("lcdemo: stored item %s part 1 (%lu bytes)\n", itemId, static_cast<unsigned long>(kPartLength));

        if ((rc = LibRetrieveItemPart(s, kRetrieveToDaemon, itemId, rep, 1, 0)) != 0 ||
            (rc = LibEndTransaction(s, LC_END_COMMIT)) != 0) {
            Fail("the retrieve order", rc);
            break;
        }
        if (const unsigned long code = Send(s, 2, &failed); code != 0) {
            std::printf("lcdemo: the retrieve was answered %lu (reply %d)\n", code, failed);
            break;
        }
        LSTELEMHANDLE *back = nullptr;
        ULONG length = 0;
        void *got = nullptr;
        if (const APIRET found = LibFindItemPart(s, itemId, rep, 1, 0, 0, 0, &back); found != 0) {
            Fail("the retrieved part's element", found);
            break;
        }
        const bool read =
            LibXtractItemPartLength(back, &length) == 0 && LibXtractItemPartStorage(back, &got) == 0 && got;
        const bool equal = read && length == kPartLength && std::memcmp(got, bytes.data(), kPartLength) == 0;
        std::printf("lcdemo: retrieved part 1: %lu bytes, %s\n", static_cast<unsigned long>(length),
                    equal ? "equal" : "different");
        (void)LibFreeItemPart(s, LIB_PART_FREE_FORCE, back);
        status = equal ? 0 : 1;
    } while (false);
    (void)LibDisconnectLibrary(s);
    (void)LibEndSession(s);
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s LIBRARY (the administrator's password in KQZ_INIT_ADMIN_PASSWORD)\n", argv[0]);
        return 2;
    }
    const char *password = std::getenv("KQZ_INIT_ADMIN_PASSWORD");
    if (!password || !*password) {
        std::fprintf(stderr, "kqzlcdemo: KQZ_INIT_ADMIN_PASSWORD is not set\n");
        return 2;
    }
    return Run(argv[1], password);
}
