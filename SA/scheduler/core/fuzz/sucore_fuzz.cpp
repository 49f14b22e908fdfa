// Schedule records come back from the configuration server as any program
// wrote them, times from the keyboard, rows from the library: each reader
// takes arbitrary bytes, and a record it accepts decodes to the same record
// after encoding again.
#include "kqzsucore.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace kqz::su;
    UtilSettings s;
    if (DecodeSettings(data, size, &s)) {
        const std::string again = EncodeSettings(s);
        UtilSettings back;
        if (again.size() != kSettingsBytes || !DecodeSettings(again.data(), again.size(), &back) || !(back == s))
            std::abort();
        for (bool now : {false, true}) {
            const auto calls = PlanSchedule(s, now);
            if (calls.size() > 32 || (now && calls.size() != 1))
                std::abort();
        }
        const std::string key = LockKey("WS1", "ADMIN");
        const uint32_t flags = FlagsFromSettings(kLsRs | kLibServer, s, key);
        (void)PictureString(flags);
        (void)PopupCommands(flags, s, key);
        (void)MenuCommands(flags, s, key);
        (void)SplitOwner(s.owner);
    } else if (size == kSettingsBytes) {
        std::abort();
    }

    const std::string_view text(reinterpret_cast<const char *>(data), size);
    uint16_t minutes = 0;
    if (ParseTime(text, &minutes)) {
        if (minutes > kMidnight)
            std::abort();
        uint16_t again = 0;
        // A time written back reads as the same time; midnight as 0 reads
        // back as midnight typed "00:00".
        const bool same =
            ParseTime(FormatTime(minutes), &again) && (again == minutes || (minutes == 0 && again == kMidnight));
        if (minutes < kMidnight && !same)
            std::abort();
    }
    (void)TitleForView(text, "LIBSRV1", " - Symbolsicht");
    (void)ObjectText(text, "OBJSRV1");
    (void)WorkstationPart(text);
    (void)TrimServerName(text);
    uint32_t count = size ? data[0] : 0;
    for (const StatusRow &row : DecodeStatusRows(data, size, count, size > 1 ? data[1] : kStatusRowBytes))
        if (row.inserts.size() > kStatusMaxInserts)
            std::abort();
    uint32_t word = 0;
    for (size_t i = 0; i + 4 < size && i < 64; i += 5) {
        const uint32_t bit =
            uint32_t{data[i]} | uint32_t{data[i + 1]} << 8 | uint32_t{data[i + 2]} << 16 | uint32_t{data[i + 3]} << 24;
        word = RecordPageBit(word, bit, data[i + 4] & 1);
    }
    (void)ScheduleComplete(word);
    return 0;
}
