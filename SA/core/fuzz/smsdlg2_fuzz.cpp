// A management class's transitions come from the storage-management
// server and its rows' texts from the person: the reader takes as many
// transitions as the class's count says and no more, whatever they hold,
// and the rows built from them page, sort and send without reading past
// what they hold.
#include "kqzsasmsdlg2.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace kqz::sa;
    if (size < 2)
        return 0;
    const size_t textLen = data[0] % 16;
    const uint8_t ops = data[1];
    data += 2;
    size -= 2;
    const std::string_view text(reinterpret_cast<const char *>(data), std::min(textLen, size));
    (void)SmsMcSequenceOf(text);
    (void)SmsMcDaysOf(text, "Unlimited");
    (void)SmsUpperName(text, 8);
    data += text.size();
    size -= text.size();
    // Whole transitions only, copied so that a read past them is caught.
    const size_t whole = size / sizeof(SMSTRANSITION);
    std::vector<SMSTRANSITION> t(whole);
    if (whole)
        std::memcpy(t.data(), data, whole * sizeof(SMSTRANSITION));
    SMSMGTCLASS mc{};
    mc.pTransitions = whole ? t.data() : nullptr;
    mc.usTransCount = static_cast<USHORT>(whole);
    const std::vector<SmsTransition> read = SmsMcTransitionsOf(mc);
    if (read.size() != whole)
        __builtin_trap();
    SmsMcRows rows;
    std::string final;
    rows.Load(read, {"", std::string(text)}, &final);
    rows.Show(rows.first);
    for (int i = 0; i < 8; ++i) {
        if (ops & (1u << i))
            rows.NextPage();
        else
            rows.PreviousPage();
        for (size_t line = 0; line < kSmsMcLines; ++line)
            if (!rows.RowOfLine(line))
                __builtin_trap();
    }
    rows.Sort();
    (void)rows.Transitions(final);
    return 0;
}
