// A send module of the tests in place of the spool's: its dialog keeps what it
// was given, reads a file record's image file while it is "shown", and can be
// held open until the test lets it return.
#include "sendseen.h"

#include "kqz/faxrec.h"
#include "kqz/fxsapi.h"

#include <sys/stat.h>

#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>

namespace {

std::mutex m;
std::condition_variable cv;
std::vector<SendSeen> seen;
bool hold = false;
uint16_t answer = 0;

} // namespace

extern "C" {

__attribute__((visibility("default"))) uint16_t Fr2SendDialog(uint32_t owner, uint16_t count, void *records)
{
    SendSeen s;
    s.owner = owner;
    s.count = count;
    const auto *first = static_cast<const uint8_t *>(records);
    if (const auto length = kqz::fax::RequestLength(first, count))
        s.block.assign(first, first + *length);
    if (const auto decoded = kqz::fax::DecodeRequest(s.block, count);
        decoded && decoded->size() == 1 && (*decoded)[0].kind == kqz::fax::kKindFile) {
        std::ifstream in((*decoded)[0].name, std::ios::binary);
        s.fileThere = in.good();
        s.fileBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        struct stat st {};
        if (stat((*decoded)[0].name.c_str(), &st) == 0)
            s.fileMode = st.st_mode & 07777;
    }
    std::unique_lock lock(m);
    seen.push_back(std::move(s));
    cv.notify_all();
    cv.wait(lock, [] { return !hold; });
    return answer;
}

__attribute__((visibility("default"))) void TestSendSeen(std::vector<SendSeen> *out)
{
    std::lock_guard lock(m);
    *out = seen;
}

__attribute__((visibility("default"))) void TestSendHold(bool h)
{
    std::lock_guard lock(m);
    hold = h;
    cv.notify_all();
}

__attribute__((visibility("default"))) void TestSendAnswer(uint16_t a)
{
    std::lock_guard lock(m);
    answer = a;
}

__attribute__((visibility("default"))) void TestSendReset()
{
    std::lock_guard lock(m);
    seen.clear();
    hold = false;
    answer = 0;
    cv.notify_all();
}

} // extern "C"
