/*
 * Scanners through SANE: the devices SANE lists, each opened once by name and
 * kept open for the process, the options the layer shows (mode, depth,
 * resolution, source, scan area) as the device describes them, and the scan
 * of one batch, frame by frame through the page assembler.
 *
 * SANE is called under one lock (its backends need not be thread-safe); only
 * sane_cancel, which SANE allows at any time, is called from outside it, by
 * Terminate. A device whose calls fail with a status is closed, and opened
 * again by name at its next use.
 */
#ifndef KQZ_SCAN_SANESCAN_H
#define KQZ_SCAN_SANESCAN_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "frames.h"
#include "kqz/dos_base.h"
#include "scanprof.h"

namespace kqz::scan {

// What the dialogs show of one option.
struct Choice {
    bool present = false, enabled = false;
    std::vector<std::string> values; // as SANE names them (numbers in decimal)
    std::string current;
};
struct Options {
    Choice mode, depth, resolution, source;
    bool areaPresent = false;
    Area area;    // the current area
    Area areaMax; // the largest (left and top its least)
};

// How a scan ended.
struct BatchResult {
    ULONG code = 0;          // 0, or SIMSCN_RC_*
    uint32_t pages = 0;      // pages handed to the sink
    uint32_t saneStatus = 0; // SANE's status when it ended the batch
    uint32_t page = 0;       // the page it ended on, from 1
    std::string text;        // SANE's text of the status, or why a page was refused
};

// Takes a page: false when it cannot (the batch then ends with SIMSCN_RC_WS_FAILED).
using PageSink = std::function<bool(pages::Pixels &&page)>;
// Called between the reads of a batch, so that the caller's windows stay served.
using Pump = std::function<void()>;

// The SANE device names, SANE's order (sane_get_devices once more on each call).
std::vector<std::string> ListDevices();

// The options of a device (opened when it is not): false with why when it cannot be opened.
bool QueryOptions(const std::string &device, Options &out, std::string &why);

// Sets the profile's values on its device: 0, or SIMSCN_RC_SCANNER_GONE (the device cannot
// be opened), SIMSCN_RC_PROFILE_UNUSABLE (a value the device does not take), with why.
ULONG Apply(const Profile &p, std::string &why);

// Every stop is counted: a scan takes the count when it is asked for and ends at a stop that
// came after (StoppedSince), also one that came before its dialog was up.
uint64_t Stops();
bool StoppedSince(uint64_t stops);

// Scans a batch with the profile's values: one page on a flatbed, every sheet a document
// feeder holds. Each page goes to the sink as it is whole. A stop after `stops` ends it.
BatchResult ScanBatch(const Profile &p, const PageSink &sink, const Pump &pump, uint64_t stops);

// Stops every batch: the frame being read is cancelled. Any thread.
void Terminate();

// Whether a source name is a document feeder's (a batch of several sheets).
bool FeederSource(const std::string &source);

} // namespace kqz::scan

#endif
