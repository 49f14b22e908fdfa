/*
 * The window-free core of KQZOWFUL, without the shared state: the INI
 * parser, the logon-file layout, the request block's layout and checks, and
 * the daily log's record text. Each is a pure function of its input, so the
 * fuzz target and the tests reach them directly.
 */
#ifndef KQZOWFUL_WFCORE_H
#define KQZOWFUL_WFCORE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kqz::wf {

// The INI store: "key=value\0" entries one after the other, an empty string
// at the end, in a store of this size; reading stops once this much is used.
inline constexpr size_t kIniStoreSize = 4096;
inline constexpr size_t kIniStoreLimit = 3840;
inline constexpr size_t kIniLineMax = 255;

struct IniParse {
    uint32_t rc = 0; // 0, or 910 for a line without '=' after its key
    std::array<char, kIniStoreSize> store{};
    size_t used = 0; // bytes of the store in use, the final empty string excluded
};
IniParse ParseIni(std::string_view text);
// The value of the first entry whose key equals key (same length, case ignored).
std::optional<std::string_view> FindIni(const char *store, size_t size, std::string_view key);

// Logging mode from the value of Logging.
struct LogMode {
    bool file = true, forward = false;
};
LogMode LogModeFrom(std::string_view value);

// The logon file: exactly this many bytes, read through the installation-file
// reader with this bound.
inline constexpr size_t kLogonFileSize = 256;
inline constexpr size_t kPasswordMax = 8;
// A user id that may name a logon file: 1 to 8 characters of the library's
// user-id set.
bool ValidUserId(std::string_view id);
// The file's bytes for a password (its first 8 characters); draw gives
// random bytes (step and filler).
std::array<uint8_t, kLogonFileSize> EncodeLogonFile(std::string_view password, uint32_t (*draw)(void));
struct LogonRead {
    uint32_t rc = 0; // 0, or 912 when the file ends before the password does
    std::string password;
};
LogonRead DecodeLogonFile(std::span<const uint8_t> bytes);

// The request block: its fixed head, then D data bytes.
namespace req {
inline constexpr size_t kSemaphore = 0;
inline constexpr size_t kBroker = 4, kBrokerField = 9;
inline constexpr size_t kService = 13, kServiceField = 9;
inline constexpr size_t kFunction = 22, kFunctionField = 29;
inline constexpr size_t kLength = 51;
inline constexpr size_t kCapacity = 55;
inline constexpr size_t kServiceRc = 59;
inline constexpr size_t kModule = 63;
inline constexpr size_t kData = 67;
inline constexpr size_t kHead = kData;
} // namespace req

struct RequestHead {
    uint32_t semaphore = 0;
    std::string broker, service, function;
    uint32_t length = 0, capacity = 0, serviceRc = 0, module = 0;
};
// Block size for an input and a reply capacity: max of both, plus the head.
inline size_t RequestBlockSize(uint32_t input, uint32_t capacity)
{
    return req::kHead + (input > capacity ? input : capacity);
}
// Writes the head into a block of at least req::kHead bytes; false when a
// name does not fit its field (nothing written then).
bool EncodeRequestHead(const RequestHead &h, std::span<uint8_t> block);
// Reads and checks a head from a block of the given size: names ended
// within their fields, length and capacity within the data area.
std::optional<RequestHead> DecodeRequestHead(std::span<const uint8_t> block);

// The text of a log record and the line written for it.
std::string RecordText(uint16_t kind, uint32_t pid, int32_t rc, int32_t rc2, std::string_view function,
                       std::string_view api, std::string_view message);
inline constexpr size_t kRecordTextMax = 511;
std::string LogLine(uint32_t hours, uint32_t minutes, uint32_t seconds, uint32_t hundredths, std::string_view text);
// "QDQM<mm><dd>.LOG"
std::string LogFileName(uint32_t month, uint32_t day);

} // namespace kqz::wf

#endif
