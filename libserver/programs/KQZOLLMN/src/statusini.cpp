// KQZOLLMN.INI: the status window's colours, scales, history, size and place.
//
// Lines are "key=value " with decimal numbers; the file is complete when it
// holds key 99. Anyone may edit it, so each value is checked against what the
// window can show: a malformed line is skipped, a value out of range keeps the
// default, a scale of 0 becomes the smallest scale. A file without key 99 (cut
// short) keeps only the size, place and state it holds.
#include "consumer.h"

#include "kqzsettings.h"

#include <cstring>
#include <map>
#include <vector>

namespace kqz::llmn {
namespace {

constexpr int kComplete = 99;

bool ValidColour(long c)
{
    return c == -3 || c == -2 || c == -1 || (c >= 1 && c <= 15 && c != 7);
}

template <typename T>
void Take(const std::map<int, long> &pairs, int key, T &out, long lo, long hi)
{
    auto it = pairs.find(key);
    if (it != pairs.end() && it->second >= lo && it->second <= hi)
        out = static_cast<T>(it->second);
}

void TakeColour(const std::map<int, long> &pairs, int key, int32_t &out)
{
    auto it = pairs.find(key);
    if (it != pairs.end() && ValidColour(it->second))
        out = static_cast<int32_t>(it->second);
}

void LoadLabels(LsDisplay &d, HMODULE res)
{
    const ULONG ids[5] = {26, 30, 31, 44, 28};
    for (size_t i = 0; i < 5; ++i) {
        std::memset(d.labels[i], 0, sizeof d.labels[i]);
        (void)WinLoadString(0, res, ids[i], sizeof d.labels[i], d.labels[i]);
    }
}

void Read(LsDisplay &d, const char *file)
{
    d.normalX = d.normalY = d.minimizedX = d.minimizedY = 0;
    d.paused = 1;
    d.windowState = 0;
    SetDisplayDefaults(d);
    std::map<int, long> p;
    if (!kqz::cmn::ReadNumberedSettings(file, kComplete, p))
        return;
    Take(p, 9, d.width, 0, INT16_MAX);
    Take(p, 10, d.height, 0, INT16_MAX);
    Take(p, 17, d.windowState, 0, 2);
    Take(p, 18, d.normalX, INT16_MIN, INT16_MAX);
    Take(p, 19, d.normalY, INT16_MIN, INT16_MAX);
    Take(p, 20, d.minimizedX, INT16_MIN, INT16_MAX);
    Take(p, 21, d.minimizedY, INT16_MIN, INT16_MAX);
    Take(p, 24, d.paused, 0, 1);
    if (!p.count(kComplete))
        return;
    const int colourKeys[kColours] = {1, 2, 3, 4, 5, 22, 23};
    for (size_t i = 0; i < kColours; ++i)
        TakeColour(p, colourKeys[i], d.colours[i]);
    Take(p, 6, d.history, 0, 2);
    Take(p, 7, d.timeScale, 0, 60000);
    Take(p, 8, d.countScale, 0, 10000);
    if (d.timeScale == 0)
        d.timeScale = 250;
    if (d.countScale == 0)
        d.countScale = 1;
    Take(p, 11, d.historyLabel, 41, 43);
    Take(p, 12, d.historyItem, 612, 614);
    Take(p, 13, d.timeLabel, 34, 36);
    Take(p, 14, d.timeItem, 609, 611);
    Take(p, 15, d.countLabel, 37, 40);
    Take(p, 16, d.countItem, 604, 607);
}

ULONG Write(LsDisplay &d, const char *file, HWND frame)
{
    if (frame && d.windowState == 0) {
        SWP swp{};
        if (WinQueryWindowPos(frame, &swp)) {
            d.width = static_cast<int16_t>(swp.cx);
            d.height = static_cast<int16_t>(swp.cy);
            d.normalX = static_cast<int16_t>(swp.x);
            d.normalY = static_cast<int16_t>(swp.y);
        }
    }
    const std::vector<long> values = {
        d.colours[kClrBackground],
        d.colours[kClrText],
        d.colours[kClrGraph],
        d.colours[kClrTimeLine],
        d.colours[kClrBlockLine],
        d.history,
        d.timeScale,
        d.countScale,
        d.width,
        d.height,
        d.historyLabel,
        d.historyItem,
        d.timeLabel,
        d.timeItem,
        d.countLabel,
        d.countItem,
        d.windowState,
        d.normalX,
        d.normalY,
        d.minimizedX,
        d.minimizedY,
        d.colours[kClrBusy],
        d.colours[kClrIdle],
        d.paused,
    };
    return kqz::cmn::WriteNumberedSettings(file, values, kComplete) ? 0 : 1;
}

} // namespace
} // namespace kqz::llmn

extern "C" ULONG LLsReadWriteIni(ULONG ulMode, kqz::llmn::LsDisplay *pDisplay, const char *pszFile, HWND hwndFrame,
                                 HMODULE hmodResources)
{
    using namespace kqz::llmn;
    if (!pDisplay || !pszFile)
        return 1;
    ULONG rc = 0;
    if (ulMode == 1)
        Read(*pDisplay, pszFile);
    else if (ulMode == 2)
        rc = Write(*pDisplay, pszFile, hwndFrame);
    LoadLabels(*pDisplay, hmodResources);
    return rc;
}
