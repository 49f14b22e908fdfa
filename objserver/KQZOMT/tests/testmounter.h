/*
 * A test mounter (MTMOUNTER) run as a child of the test process for a test's
 * database, with the test process attached to its mount manager as a worker.
 * The child writes "init 0 ..." into its notes file once its tables are up;
 * the attach waits for that line, since a worker that attaches earlier finds
 * no mounter. Stop detaches before it kills the child, so the mount area is
 * never left pointing at a process table that is gone.
 */
#ifndef KQZ_TESTMOUNTER_H
#define KQZ_TESTMOUNTER_H

#include "kqzlbctl.h"
#include "kqzomt.h"

#include <sys/types.h>

#include <cstdint>
#include <string>

class TestMounter {
public:
    TestMounter() = default;
    TestMounter(const TestMounter &) = delete;
    TestMounter &operator=(const TestMounter &) = delete;
    ~TestMounter() { Stop(); }

    // Runs MTMOUNTER as the mounter of server on database, writing its notes
    // to notes, and attaches this process; a failure is a fatal test failure.
    void Start(const char *server, const char *database, const std::string &notes);
    // Detaches and ends the child; safe to call twice.
    void Stop();

    MNT_CLIENTAREA *area() const { return area_; }
    pid_t pid() const { return pid_; }
    const std::string &notes() const { return notes_; }

private:
    bool WaitInit() const;

    pid_t pid_ = -1;
    MNT_CLIENTAREA *area_ = nullptr;
    std::string notes_;
};

// The settings of a test that runs the mounter program (KQZOLBMT) and the
// programs that start it: short retry and watch periods so that a test waits
// little, a control-block wait long enough for a loaded machine, windows
// offscreen, and boxAnswers for the message boxes (empty: no box is expected).
void SetMounterProgramSettings(const char *boxAnswers);

// Defines a device manager serving the drives of the letters in drives and
// returns its id through id; a failure is a fatal test failure.
void AddDeviceManager(const char *module, const char *drives, int16_t *id);

// A control block named name whose volumes mount through the test mounter,
// under \OBJ\ with a mount time-out of 20 s; a failure is a fatal test failure.
void AllocateMountControl(const char *name, LBS_CONTROL **control);

// Gives drive letter of the fresh root the label record of a volume.
void LabelDrive(const std::string &root, char letter, const char *label, const char *serial);

#endif
