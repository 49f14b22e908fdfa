// A library session of the test's own process through the library client and
// the request daemon, as a program of the workstation holds one: the orders
// its caller adds go out with Send, and the response's replies are read by
// their index (0 is the connect the daemon puts in front of a transaction's
// first request). Parts go to the daemon in elements of the workstation's
// store and come back there. Only the tests that link the library client
// include this; the kit itself knows nothing of it.
#ifndef KQZ_SYSLIBCLIENT_H
#define KQZ_SYSLIBCLIENT_H

#include "syskit.h"

#include "kqzlc.h"
#include "kqzllcodes.h"
#include "kqzlcord.h"
#include "kqzlcpart.h"

#include "kqz/bytes.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

namespace kqz::syskit {

// The codes of one reply of a response.
struct ReplyCodes {
    uint16_t rc = 0xFFFF; // of LibGetReplyInfo itself
    uint16_t code = 0;
    int32_t library = -1, sql = 0, objectServer = 0;
};

class LibrarySession {
public:
    LibrarySession() = default;
    ~LibrarySession() { End(); }
    LibrarySession(const LibrarySession &) = delete;
    LibrarySession &operator=(const LibrarySession &) = delete;

    // A session of the kit's library, connected as the patron.
    uint16_t Start(const char *password, const char *patron = kAdmin, const char *application = "SYSKIT")
    {
        uint16_t rc = LibStartSession("", "", "", "", 0, 0, &s, 0);
        if (rc == 0)
            rc = LibChooseLibrary(s, kLibrary, application, patron, password, 0, nullptr, 0, nullptr, nullptr);
        if (rc == 0)
            rc = LibConnectLibrary(s, LC_CONNECT_PRIORITY);
        return rc;
    }
    void End()
    {
        if (!s)
            return;
        (void)Free();
        (void)LibDisconnectLibrary(s);
        (void)LibEndSession(s);
        s = nullptr;
    }
    // Sends the open request and waits for its response (freed by Free or
    // the next Send).
    uint16_t Send()
    {
        (void)Free();
        ULONG number = 0;
        uint16_t rc = LibEndRequest(s, 0, 0, 0, 0, LC_REPLY_MODE_RELEASE, 0, 0, &number);
        if (rc == 0)
            rc = LibGetResponse(s, number, LC_RESPONSE_WAIT_MS, &response);
        return rc;
    }
    ReplyCodes Reply(int16_t i) const
    {
        ReplyCodes r;
        int32_t cache = 0, iso = 0;
        r.rc =
            LibGetReplyInfo(response, i, &r.code, &r.library, &r.sql, &r.objectServer, &cache, &iso, nullptr, nullptr);
        return r;
    }
    // Reply i as the library server wrote it (its own form), empty when the
    // response has none.
    std::string ReplyBytes(int16_t i) const
    {
        const void *p = nullptr;
        if (!response || LibGetReply(response, LC_WHICH_REPLY, i, &p) != 0 || !p)
            return {};
        const auto *b = static_cast<const uint8_t *>(p);
        return std::string(reinterpret_cast<const char *>(b), kqz::bytes::GetLe32(b));
    }
    // The replies of the response from first on, each read, of its reply
    // code and answered 0, and none after them: what was not, or empty.
    std::string Answered(int16_t first, std::initializer_list<kqz::ls::ReplyCode> codes) const
    {
        int16_t i = first;
        for (kqz::ls::ReplyCode code : codes) {
            const ReplyCodes r = Reply(i);
            if (r.rc != 0 || r.code != kqz::ls::Wire(code) || r.library != 0)
                return "reply " + std::to_string(i) + ": " + std::to_string(r.rc) + ", code " + std::to_string(r.code) +
                       " (expected " + std::to_string(kqz::ls::Wire(code)) + "), library " + std::to_string(r.library) +
                       ", object server " + std::to_string(r.objectServer);
            ++i;
        }
        if (const ReplyCodes r = Reply(i); r.rc != LCERR_BAD_REPLY_INDEX)
            return "reply " + std::to_string(i) + " after the last: " + std::to_string(r.rc);
        return {};
    }
    // Frees the response: the code of freeing it.
    APIRET Free()
    {
        const APIRET rc = response ? LibFreeItemPart(s, LIB_PART_FREE_FORCE, response) : 0;
        response = nullptr;
        return rc;
    }
    // An element of the store holding the bytes, for a store of them; null
    // with *rc when none could be had.
    LSTELEMHANDLE *Element(const std::string &bytes, APIRET *rc = nullptr)
    {
        LSTELEMHANDLE *part = nullptr;
        void *storage = nullptr;
        APIRET got = LibAllocateItemPart(s, static_cast<ULONG>(bytes.size()), LIB_PART_KIND_STORE, 0, &part);
        if (got == 0 && (LibXtractItemPartStorage(part, &storage) != 0 || !storage))
            got = LCERR_BAD_ELEMENT;
        if (rc)
            *rc = got;
        if (got != 0)
            return nullptr;
        std::memcpy(storage, bytes.data(), bytes.size());
        return part;
    }
    // The part the daemon received for this process, taken out of the store
    // into *bytes: the store's code (9123 when it holds none).
    APIRET TakePart(const std::string &item, const char *rep, uint32_t part, std::string *bytes)
    {
        char repType[9] = {};
        std::snprintf(repType, sizeof repType, "%s", rep);
        LSTELEMHANDLE *back = nullptr;
        APIRET rc = LibFindItemPart(s, item.c_str(), repType, part, 0, 0, 0, &back);
        if (rc != 0 || !back)
            return rc != 0 ? rc : LCERR_LST_NOT_FOUND;
        ULONG length = 0;
        void *storage = nullptr;
        if (LibXtractItemPartLength(back, &length) == 0 && LibXtractItemPartStorage(back, &storage) == 0 && storage)
            bytes->assign(static_cast<const char *>(storage), length);
        else
            bytes->clear();
        return LibFreeItemPart(s, LIB_PART_FREE_FORCE, back);
    }

    PLIBSESSION s = nullptr;
    LSTELEMHANDLE *response = nullptr;
};

} // namespace kqz::syskit

#endif
