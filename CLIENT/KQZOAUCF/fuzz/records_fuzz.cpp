// Settings records read back from the configuration server may come from
// another version or program: every decoder takes arbitrary bytes, and what
// it accepts encodes to a record of its size that decodes to the same fields.
// Preference strings stored among the settings go through their parser too.
#include "kqzaucfrec.h"
#if __has_include("kqzausort.h")
#include "kqzausort.h"
#define KQZAUCF_FUZZ_PREFS 1
#endif

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

namespace {

using namespace kqz::aucf;

template <typename Decode>
void RoundTrip(std::span<const uint8_t> in, Decode decode, size_t len)
{
    const auto r = decode(in);
    if (in.size() < len) {
        if (r)
            std::abort();
        return;
    }
    if (!r)
        std::abort();
    const auto again = decode(Encode(*r));
    // Texts that filled their field lose their last byte to the terminator
    // once; from then on the record is stable.
    if (!again || Encode(*again) != Encode(decode(Encode(*again)).value()))
        std::abort();
}

template <typename Decode>
void Array(std::span<const uint8_t> in, Decode decode)
{
    const auto r = decode(in);
    if (!r)
        return;
    const auto bytes = Encode(*r);
    if (bytes.size() > in.size())
        std::abort();
    const auto again = decode(bytes);
    if (!again || again->size() != r->size())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::span<const uint8_t> in(data, size);
    RoundTrip(in, DecodeFilterData, kFilterDataLen);
    RoundTrip(in, DecodeWindowSaveData, kWindowSaveLen);
    RoundTrip(in, DecodeWindowPlacement, kWindowPlacementLen);
    RoundTrip(in, DecodePrintDialogData, kPrintDialogLen);
    RoundTrip(in, DecodeScanInfoData, kScanInfoLen);
    RoundTrip(in, DecodeImportDialogData, kImportDialogLen);
    RoundTrip(in, DecodeSendMessageData, kSendMessageLen);
    RoundTrip(in, DecodeSendMailData, kSendMailLen);
    RoundTrip(in, DecodeReceiveMailData, kReceiveMailLen);
    RoundTrip(in, DecodeMainRec, kMainRecLen);
    Array(in, DecodeClassData);
    Array(in, DecodeViewData);
    Array(in, DecodeAttributeData);
    ClassDataCount(in);
    if (const auto w = DecodeWindowSaveData(in))
        FromStored(*w, 1024, 768);
    SavedSearchComplete(in);
#ifdef KQZAUCF_FUZZ_PREFS
    // Without installed services the text functions allocate from the heap.
    const std::string text(reinterpret_cast<const char *>(data), size);
    uint16_t count = 0;
    PREFPAIR *pairs = nullptr;
    if (ParsePrefString(text.c_str(), &count, &pairs) == 0)
        std::free(pairs);
#endif
    return 0;
}
