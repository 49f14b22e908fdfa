// What the tests' send dialog saw of each call, read by the tests through the
// module's own entries.
#ifndef KQZ_FA_SENDSEEN_H
#define KQZ_FA_SENDSEEN_H

#include <cstdint>
#include <string>
#include <vector>

struct SendSeen {
    uint32_t owner = 0;
    uint16_t count = 0;
    std::vector<uint8_t> block; // the records as the dialog got them
    bool fileThere = false;     // a file record's image file, while the dialog was shown
    std::string fileBytes;
    unsigned fileMode = 0; // its permission bits
};

// The calls so far; whether the dialog waits before it returns; forgetting the calls.
typedef void (*PFNSENDSEEN)(std::vector<SendSeen> *out);
typedef void (*PFNSENDHOLD)(bool hold);
typedef void (*PFNSENDRESET)();
typedef void (*PFNSENDANSWER)(uint16_t answer); // what the dialog returns
#define SEND_ANSWER_ENTRY "TestSendAnswer"
#define SEND_SEEN_ENTRY   "TestSendSeen"
#define SEND_HOLD_ENTRY   "TestSendHold"
#define SEND_RESET_ENTRY  "TestSendReset"

#endif
