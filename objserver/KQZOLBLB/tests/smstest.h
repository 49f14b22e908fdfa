// Fixture for the storage-management statements: each test starts from a new
// object-server database on each backend, with problem reporting started so
// that the reports can be read back from the root's first-failure log.
#ifndef KQZ_SMSTEST_H
#define KQZ_SMSTEST_H

#include "kqzlbsms.h"
#include "osdbtest.h"
#include "sqltest.h"

#include <string>
#include <vector>

class SmsTest : public DbTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The problem reports of one message number: each a list of the record's fields.
    std::vector<std::vector<std::string>> Problems(unsigned long msg) const;
    // The whole first-failure log, to look for what must never be there.
    std::string ProblemLog() const;

    // Adds an object row of status A (volume 0: staged only).
    static void AddObject(const char *name, int coll, int mgt, int cls, int vol);

    // Defines a storage group, a local storage class in it and a volume of that class
    // (label VOL1) in the group; answers the ids.
    void DefineBasics();
    int16_t group = 0, cls = 0;
    int32_t volume = 0;

private:
    bool prb_started_ = false;
};

// Field positions of a first-failure log line.
inline constexpr std::size_t kPrbNumber = 2;
inline constexpr std::size_t kPrbInsert1 = 10;
inline constexpr std::size_t kPrbText = 14;

#endif
