// The received-fax records' one encoder and decoder, and the checks of the
// names that reach the exit and the background program from the router.
#include "kqzfxrt.h"

#include "kqz/bytes.h"
#include "kqz/kqzroot.h"

#include <algorithm>
#include <cstring>

namespace kqz::fxrt {

namespace {

// A zero-terminated field: false when the value (with its zero) does not fit
// or holds a zero of its own.
bool PutText(std::span<uint8_t> out, size_t offset, size_t width, std::string_view value)
{
    // One byte of the width is kept for the zero, so with a width of 11 ten characters fit and
    // eleven are refused. An inner zero is refused because GetText would stop at it and give back
    // a shorter value.
    if (value.size() >= width || value.find('\0') != std::string_view::npos)
        return false;
    // No terminator is written here: it has to be in the buffer already, which EncodeRecord sees
    // to by passing a zero-filled one.
    std::memcpy(out.data() + offset, value.data(), value.size());
    return true;
}

std::optional<std::string> GetText(std::span<const uint8_t> in, size_t offset, size_t width)
{
    const auto *begin = reinterpret_cast<const char *>(in.data() + offset);
    // The search ends at the field's width, so a field without a zero is refused rather than read
    // on into what follows it.
    const size_t n = strnlen(begin, width);
    if (n == width)
        return std::nullopt;
    return std::string(begin, n);
}

bool PlainName(std::string_view name)
{
    // "." and ".." hold no separator, so they need tests of their own; with either one the joined
    // name would be a folder and not a file in it.
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

} // namespace

bool EncodeHeader(const RouteHeader &header, std::span<uint8_t> out)
{
    if (out.size() != kHeaderSize)
        return false;
    bytes::PutLe32(out.data() + kHdOffSemaphore, header.semaphore);
    bytes::PutLe16(out.data() + kHdOffResult, header.result);
    return true;
}

std::optional<RouteHeader> DecodeHeader(std::span<const uint8_t> in)
{
    if (in.size() != kHeaderSize)
        return std::nullopt;
    RouteHeader h;
    h.semaphore = bytes::GetLe32(in.data() + kHdOffSemaphore);
    h.result = bytes::GetLe16(in.data() + kHdOffResult);
    return h;
}

bool PutResult(std::span<uint8_t> header, uint16_t result)
{
    if (header.size() != kHeaderSize)
        return false;
    // Only the answer changes. The semaphore that EncodeHeader stored stays readable for whoever
    // has to post it afterwards.
    bytes::PutLe16(header.data() + kHdOffResult, result);
    return true;
}

bool EncodeRecord(const RouteRecord &record, std::span<uint8_t> out)
{
    if (out.size() != kRecordSize)
        return false;
    // The fields are gathered in a local buffer so that a refusal of the last one still leaves the
    // caller's bytes untouched.
    uint8_t buffer[kRecordSize] = {};
    std::span<uint8_t> b(buffer);
    if (!PutText(b, kRcOffFile, kRcFileLen, record.file) || !PutText(b, kRcOffSecond, kRcSecondLen, record.second) ||
        !PutText(b, kRcOffBasket, kRcBasketLen, record.workBasket))
        return false;
    std::memcpy(out.data(), buffer, kRecordSize);
    return true;
}

std::optional<RouteRecord> DecodeRecord(std::span<const uint8_t> in)
{
    if (in.size() != kRecordSize)
        return std::nullopt;
    // The size check above must come first, since GetText does not test its offsets against the
    // span. An empty field decodes to an empty string, not to a failure.
    auto file = GetText(in, kRcOffFile, kRcFileLen);
    auto second = GetText(in, kRcOffSecond, kRcSecondLen);
    auto basket = GetText(in, kRcOffBasket, kRcBasketLen);
    if (!file || !second || !basket)
        return std::nullopt;
    return RouteRecord{std::move(*file), std::move(*second), std::move(*basket)};
}

std::optional<std::string> ReceivedFile(std::string_view name, std::string_view receiveFolder)
{
    std::string_view base = name;
    // The split is at the last slash and the folder is compared as text, without resolving
    // anything: "/r/FAX/IN/../F1.TIF" has the folder part "/r/FAX/IN/.." and is refused.
    if (const size_t slash = name.rfind('/'); slash != std::string_view::npos) {
        if (name.substr(0, slash) != receiveFolder)
            return std::nullopt;
        base = name.substr(slash + 1);
    }
    if (!PlainName(base))
        return std::nullopt;
    std::string full;
    full.reserve(receiveFolder.size() + 1 + base.size());
    full.append(receiveFolder).append("/").append(base);
    // The limit counts the folder too: with the 9 characters of "/r/FAX/IN" and the slash, 245 are
    // left for the name.
    if (full.size() >= kRcFileLen)
        return std::nullopt;
    return full;
}

ArgumentFault RouteArguments(const char *file, const char *second, const char *basket, std::string_view receiveFolder,
                             RouteRecord *record)
{
    if (!file || !basket || !record)
        return ArgumentFault::Missing;
    // Each value is measured only as far as its field reaches: an argument
    // without its zero is never read beyond that.
    const size_t fileLen = strnlen(file, kRcFileLen);
    if (fileLen == kRcFileLen)
        return ArgumentFault::FileTooLong;
    const std::string_view name(file, fileLen);
    auto full = ReceivedFile(name, receiveFolder);
    // ReceivedFile gives the same empty answer for a bad name and for one too long. A plain name
    // can fail there by its length only, which tells the two apart.
    if (!full)
        return name.find('/') == std::string_view::npos && PlainName(name) ? ArgumentFault::FileTooLong
                                                                           : ArgumentFault::FileName;
    const size_t secondLen = second ? strnlen(second, kRcSecondLen) : 0;
    if (secondLen == kRcSecondLen)
        return ArgumentFault::SecondTooLong;
    const size_t basketLen = strnlen(basket, kRcBasketLen);
    if (basketLen == kRcBasketLen)
        return ArgumentFault::BasketTooLong;
    // The record is first written here, after the last check, so a refused call leaves it as it
    // was.
    record->file = std::move(*full);
    record->second.assign(second ? second : "", secondLen);
    record->workBasket.assign(basket, basketLen);
    return ArgumentFault::None;
}

std::string ReceiveFolder()
{
    return std::string(KqzRootDir()) + "/" + kReceiveFolder;
}

} // namespace kqz::fxrt
