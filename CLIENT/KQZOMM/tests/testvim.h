// A VIM module of the tests' own, for the provider behaviours the system's
// module does not show (a ZENTAB provider, a logon needing only a password,
// status 16 answers, a note longer than announced, an inbox of any size):
// the test fills its script through the entry TESTVIMSCRIPT and reads back
// what the binding passed.
#ifndef KQZ_TESTVIM_H
#define KQZ_TESTVIM_H

#include "kqz/vim.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace kqz::mmtest {

struct BookEntry {
    std::string address, first, second;
};

struct InboxAttachment {
    std::string name, data;
};

struct InboxMessage {
    std::string sender, subject;
    uint16_t priority = VIM_PRIORITY_NORMAL;
    uint16_t unread = 1;
    bool hasNote = true;
    std::string note;
    uint32_t announced = 0; // the note size the enumeration tells; 0: its real size
    std::vector<InboxAttachment> attachments;
};

struct SentMessage {
    std::string subject, note;
    uint16_t priority = 0xFFFF;
    std::vector<std::string> to, cc, files;
    int sendCalls = 0;
    bool lastSendHadCallback = false;
};

struct Script {
    std::mutex lock;
    // Capabilities.
    std::string provider = "TESTVIM";
    uint16_t nameNeeded = 0, passwordNeeded = 0, pathNeeded = 0;
    uint32_t codePage = VIM_CODEPAGE;
    // Logon.
    VIMSTATUS defaultInfoStatus = VIMSTS_SUCCESS;
    std::string defaultName = "CLERK1", defaultPath;
    std::string password = "right";
    VIMSTATUS entityStatus = VIMSTS_SUCCESS;
    int sessionsOpened = 0;
    std::vector<std::string> passwordsTried; // only whether they were right is looked at
    // Address book.
    std::vector<BookEntry> book;
    std::string bookOpened;
    std::vector<uint32_t> bookSelectors;
    // Sending.
    VIMSTATUS firstSendStatus = VIMSTS_SUCCESS; // the answer of a send with a callback
    VIMSTATUS sendStatus = VIMSTS_SUCCESS;      // the answer of a send without one
    std::vector<std::string> unknownNames;
    std::vector<SentMessage> sent;
    int discarded = 0;
    // Receiving.
    std::vector<InboxMessage> inbox;
    int enumerations = 0;
    std::vector<uint32_t> noteBufferSizes;
    // Counters.
    std::atomic<int> initialised{0};
    std::atomic<int> terminated{0};

    // Back to a plain provider that needs no logon, with empty stores.
    void Reset()
    {
        std::lock_guard<std::mutex> hold(lock);
        provider = "TESTVIM";
        nameNeeded = passwordNeeded = pathNeeded = 0;
        codePage = VIM_CODEPAGE;
        defaultInfoStatus = VIMSTS_SUCCESS;
        defaultName = "CLERK1";
        defaultPath.clear();
        password = "right";
        entityStatus = VIMSTS_SUCCESS;
        sessionsOpened = 0;
        passwordsTried.clear();
        book.clear();
        bookOpened.clear();
        bookSelectors.clear();
        firstSendStatus = sendStatus = VIMSTS_SUCCESS;
        unknownNames.clear();
        sent.clear();
        discarded = 0;
        inbox.clear();
        enumerations = 0;
        noteBufferSizes.clear();
        initialised = 0;
        terminated = 0;
    }
};

using PFNTESTVIMSCRIPT = Script *(*)();
inline constexpr const char *kScriptEntry = "TESTVIMSCRIPT";

} // namespace kqz::mmtest

#endif
