/*
 * Numbered settings files of the server programs' windows (the monitors'
 * window options): one "key=value " line a key, keys and values in decimal,
 * keys 1 to N in order and then the end line "<end key> ", which tells that
 * the file was written whole.
 *
 * Anyone may edit such a file, so reading checks every line: a line longer
 * than a line the programs write is skipped whole, a key that is not a
 * number from 1 to the end key or a value that is not a number is skipped,
 * and the file is read as an installation file (a regular file only, and no
 * more than a bound), so that nothing put in its place holds its reader up.
 */
#ifndef KQZ_SETTINGS_H
#define KQZ_SETTINGS_H

#include "kqz/dos_base.h"

#include <map>
#include <vector>

namespace kqz::cmn {

// The pairs of the file; the end line as pairs[endKey] = 1. false when the
// file cannot be read.
KQZAPI bool ReadNumberedSettings(const char *path, int endKey, std::map<int, long> &pairs);
// Writes values[i] under key i + 1, then the end line; false when the file
// cannot be written whole.
KQZAPI bool WriteNumberedSettings(const char *path, const std::vector<long> &values, int endKey);

} // namespace kqz::cmn

#endif
