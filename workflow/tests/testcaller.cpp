// A caller process for the tests: count calls of ECHOSRV of the user service
// module, each asking for a reply of its own size and content (or, with a
// third argument "frame", of KQZOWFSV's FREESHAREDMEMSRV with too little
// input, answered 902; with "view", a display view of the document named
// second, left open as the process ends); its exit code is the number of
// wrong answers.
#include "kqzowfrc.h"
#include "kqzowful.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char **argv)
{
    if (argc < 3)
        return 100;
    const int count = std::atoi(argv[1]);
    const std::string tag = argv[2];
    int wrong = 0;
    if (argc > 3 && std::strcmp(argv[3], "view") == 0)
        return QHLDISPLAYDOCVIEW(tag.c_str(), nullptr) == 0 ? 0 : 1;
    if (argc > 3 && std::strcmp(argv[3], "frame") == 0) {
        for (int i = 0; i < count; ++i) {
            uint8_t in[7] = {};
            const uint32_t pid = static_cast<uint32_t>(getpid());
            std::memcpy(in, &pid, 4);
            uint32_t cb = 0, src = 0;
            if (SbmCallService(SBM_BROKER_NAME, SBM_SERVICE_NAME, "FREESHAREDMEMSRV", in, sizeof in, nullptr, &cb, &src,
                               60000) != 0 ||
                src != WF_RC_BAD_COUNT)
                ++wrong;
        }
        return wrong;
    }
    for (int i = 0; i < count; ++i) {
        const std::string body = tag + "-" + std::to_string(i) + ";";
        const uint32_t want = static_cast<uint32_t>(body.size() * (i + 1));
        std::string in(8, '\0');
        const uint32_t pid = static_cast<uint32_t>(getpid());
        std::memcpy(&in[0], &pid, 4);
        std::memcpy(&in[4], &want, 4);
        in += body;
        char out[1024] = {};
        uint32_t cb = sizeof out, src = 1;
        uint32_t rc = SbmCallService(SBM_BROKER_NAME, "WFTESTSV", "ECHOSRV", in.data(),
                                     static_cast<uint32_t>(in.size()), out, &cb, &src, 60000);
        std::string expected;
        while (expected.size() < want)
            expected += body;
        if (rc != 0 || src != 0 || cb != want || std::string(out, cb) != expected)
            ++wrong;
    }
    return wrong;
}
