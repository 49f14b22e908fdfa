// The storage-management definitions of an object server with one fixed-disk
// volume, as statements: the destager's tests and the system test kit make
// their object servers from them.
#ifndef KQZ_STAGEDEFS_H
#define KQZ_STAGEDEFS_H

#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char *kStage = "S:\\STAGE\\";
inline constexpr int16_t kCollection = 1;
inline constexpr int16_t kLocalMgt = 3, kLocalClass = 4;
inline constexpr int16_t kOtherMgt = 8, kOtherClass = 6;

// A fixed-disk volume VOLE of class 4 with two buckets, a class 6 that
// moves its parts to another object server, management classes 3 (to class 4) and 8 (to class 6), and a
// configuration with search batches of two files.
inline std::vector<std::string> Definitions()
{
    return {
        "INSERT INTO BASE_DEVMGR VALUES (1, 'KQZOHDDM', " + std::to_string(1u << ('E' - 'A')) +
            ", 'Y', 'Fixed disk', ' ')",
        "INSERT INTO BASE_STORAGECLASS VALUES (4, 'FIXED', 1, 0, ' ', ' ', ' ', 40)",
        "INSERT INTO BASE_OBJSERVERS VALUES (2, 'OBJSRV2', 20)",
        "INSERT INTO BASE_STORAGECLASS VALUES (6, 'ELSE', 2, 2, 'COLLA', 'MGCA', 'FIXED', 60)",
        "INSERT INTO BASE_STGCLSDEV VALUES (4, 1)",
        "INSERT INTO BASE_STGGROUP VALUES (1, 'GROUP')",
        "INSERT INTO BASE_STGGRPCLASS VALUES (1, 4)",
        "INSERT INTO BASE_STGGRPCLASS VALUES (1, 6)",
        "INSERT INTO BASE_VOLUMES VALUES (10, 'VOLE', 43981, 4, 1000000000, 900000000, 0, 1, 'A', 2, "
        "'2026-01-01', ' ')",
        "INSERT INTO BASE_STGGRPVOLUME VALUES (1, 10)",
        "INSERT INTO BASE_MGTCLASS VALUES (3, 'MGCA', 0, 0, 30)",
        "INSERT INTO BASE_MGTTRANS VALUES (3, 1, 4, 31, 30, 0, 0)",
        "INSERT INTO BASE_MGTCLASS VALUES (8, 'MGCE', 0, 0, 80)",
        "INSERT INTO BASE_MGTTRANS VALUES (8, 1, 6, 81, 30, 0, 0)",
        "INSERT INTO BASE_COLLECTIONS VALUES (1, 'COLLA', 1, 3)",
        "INSERT INTO BASE_LIBSERVERS VALUES (1, 'LIBSRV', 11)",
        "INSERT INTO BASE_LIBPATRON VALUES (1, 'PATRON', 'PASSW0RD', 0)",
        "INSERT INTO BASE_CONTROL VALUES ('CFG1', 'Y', 'destage test', 2, -1, 5000, 60000, 30000, 30, 60, "
        "5, 2, 10, 50, '0100', 60, '0100', 60, '0100', 60, '0100', 60, '0100', 60, '0200', 120, '2230', 90)",
    };
}

#endif
