/*
 * The first byte chooses what the rest is: a received message (read as the
 * inbox listing and the extraction read it: head, note, every attachment's
 * name and data), an address book, or a settings file. Whatever the input,
 * an attachment's name is only a name, and every entry a reader keeps passes
 * the checks it was read with.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "vimcore.h"

namespace {

namespace vim = kqz::vim;

bool OnlyAName(const std::string &name)
{
    if (name.empty() || name == "." || name == ".." || name.size() > 255)
        return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':')
            return false;
    return true;
}

void Message(std::string_view data)
{
    const vim::Received m(data);
    if (!m.Readable() && (m.AttachmentCount() != 0 || m.Note() != vim::kUnreadableNote))
        __builtin_trap();
    for (size_t i = 0; i < m.AttachmentCount(); ++i) {
        if (!OnlyAName(m.AttachmentName(i)))
            __builtin_trap();
        uint64_t written = 0;
        m.WriteAttachment(i, vim::ItemSink{[&](const void *, size_t n) {
                              written += n;
                              return true;
                          }});
        if (written != m.AttachmentSize(i))
            __builtin_trap();
    }
}

void Book(std::string_view text)
{
    std::vector<std::string> problems;
    for (const auto &e : vim::ParseAddressBook(text, problems))
        if (!vim::ValidAddress(e.address) || !vim::PlainText(e.display, vim::kDisplayNameMax))
            __builtin_trap();
}

// Whether a path has a ".." component.
bool ClimbsUp(const std::string &path)
{
    size_t start = 0;
    for (;;) {
        const size_t end = path.find_first_of("\\/", start);
        if (path.substr(start, end == std::string::npos ? std::string::npos : end - start) == "..")
            return true;
        if (end == std::string::npos)
            return false;
        start = end + 1;
    }
}

void Settings(std::string_view text)
{
    std::vector<std::string> problems;
    const vim::Settings s = vim::ParseSettings(text, problems);
    for (const auto &[user, store] : s.stores)
        if (!vim::ValidUserId(user) || store.empty() || ClimbsUp(store))
            __builtin_trap();
    for (const auto &user : s.localUsers)
        if (!vim::ValidUserId(user))
            __builtin_trap();
    if (s.smtpPort == 0)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view rest(reinterpret_cast<const char *>(data + 1), size - 1);
    switch (data[0] % 3) {
    case 0: Message(rest); break;
    case 1: Book(rest); break;
    default: Settings(rest); break;
    }
    return 0;
}
