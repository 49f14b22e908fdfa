// The layout record comes back from the configuration server as any program
// wrote it, the privilege string from the library, number fields from the
// keyboard: each reader takes arbitrary bytes, and a layout it accepts
// encodes to the same bytes again.
#include "kqzsacore.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

// Runs one input through the layout, privilege, text and error-code readers in turn, each starting
// again from the first byte. Three properties end in abort: the layout round trip, the number
// round trip and the cap on inserts. Other results are discarded, so those calls matter only if
// they crash or trip a sanitizer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace kqz::sa;
    WindowLayout layout{};
    if (DecodeLayout(data, size, &layout)) {
        if (EncodeLayout(layout) != std::string(reinterpret_cast<const char *>(data), size))
            std::abort();
        WindowLayout table{};
        MergeSavedSlots(layout, &table);
        const ScreenMetrics screen{1024, 768, 20, 4};
        (void)MainWindowPlace(layout[kSlotMain], true, screen);
        const Rect frame{layout[1].x, layout[1].y, layout[1].cx, layout[1].cy};
        (void)PlaceBesideRecord(screen, &frame, {layout[2].x, layout[2].y, layout[2].cx, layout[2].cy});
    } else if (size == kLayoutRecordBytes) {
        // Size is the only ground for refusal: 704 bytes of any content must decode.
        std::abort();
    }

    std::string privs(FM_PRIVSTRING_BYTES, '\0');
    // Equal lengths on both sides keep the string's size, so short input leaves NULs behind it.
    privs.replace(0, size < FM_PRIVSTRING_CHARS ? size : FM_PRIVSTRING_CHARS, reinterpret_cast<const char *>(data),
                  size < FM_PRIVSTRING_CHARS ? size : FM_PRIVSTRING_CHARS);
    uint32_t flags = 0;
    (void)DecodePrivileges(privs.c_str(), &flags);

    const std::string_view text(reinterpret_cast<const char *>(data), size);
    uint32_t v32 = 0;
    uint16_t v16 = 0;
    // The largest value, 4294967295, has ten digits and still fits the field's ten-character
    // limit.
    if (ReadULongText(text, false, &v32) && !ReadULongText(std::to_string(v32), false, &v32))
        std::abort();
    (void)ReadULongText(text, true, &v32);
    (void)ReadShortText(text, true, &v16);
    (void)ReadShortText(text, false, &v16);
    (void)TitleWithView(text, "Details");
    (void)WorkstationPart(text);
    // The copy supplies the terminator that the view lacks.
    std::string type(text.substr(0, 8));
    (void)PlatformOfServerType(type.c_str());
    RCSTRUCT rc{};
    if (size >= 12) {
        // Low byte first: 01 02 00 80 gives 0x80000201. The cast keeps the top byte out of int's
        // sign bit.
        rc.ulRC = static_cast<ULONG>(data[0] | data[1] << 8 | data[2] << 16 | static_cast<ULONG>(data[3]) << 24);
        rc.ulExtRC = static_cast<ULONG>(data[4] | data[5] << 8 | data[6] << 16 | static_cast<ULONG>(data[7]) << 24);
        rc.ulExtReason = data[8] | data[9] << 8;
        if (MapApiError(0, &rc).inserts.size() > kMaxInserts)
            std::abort();
    }
    return 0;
}
