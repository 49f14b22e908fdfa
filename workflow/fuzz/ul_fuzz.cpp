// Fuzz target: the INI parser, the logon-file reader and the request-block
// checks on arbitrary bytes. Whatever they hold, the store stays within its
// bound and ends with an empty string, every lookup answers a value inside
// the store, a password has at most 8 characters, and a head that passes
// the checks names lengths inside its block and encodes back to itself.
#include "wfcore.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

using namespace kqz::wf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view text(reinterpret_cast<const char *>(data), size);
    IniParse ini = ParseIni(text);
    if (ini.used >= kIniStoreSize || ini.store[ini.used] != '\0')
        std::abort();
    for (std::string_view key : {std::string_view("Logging"), text.substr(0, size % 16)}) {
        auto v = FindIni(ini.store.data(), ini.store.size(), key);
        if (v && (v->data() < ini.store.data() || v->data() + v->size() > ini.store.data() + ini.store.size()))
            std::abort();
    }
    LogonRead logon = DecodeLogonFile({data, size});
    if (logon.password.size() > kPasswordMax || (logon.rc && !logon.password.empty()))
        std::abort();
    if (auto head = DecodeRequestHead({data, size})) {
        if (head->length > size - req::kHead || head->capacity > size - req::kHead)
            std::abort();
        std::vector<uint8_t> again(size);
        if (!EncodeRequestHead(*head, again))
            std::abort();
        auto back = DecodeRequestHead(again);
        if (!back || back->function != head->function || back->broker != head->broker)
            std::abort();
    }
    return 0;
}
