/*
 * The collection a library starts with: its first object server holds it
 * from the creation of the library on, an object server added later gets it
 * at once, and items stored without a collection of their own go to it.
 * Every part of the system that writes or expects that collection takes
 * its name from here.
 */
#ifndef KQZ_DEFCOLL_H
#define KQZ_DEFCOLL_H

namespace kqz {

inline constexpr const char kDefaultCollection[] = "WXN.CLLCT001";

} // namespace kqz

#endif
