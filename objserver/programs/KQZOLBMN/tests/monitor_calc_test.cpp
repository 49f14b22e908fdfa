/*
 * The monitor's numbers without windows: the command line, the options file,
 * the statistics rings and the timer's redraws, the layout, the graph's
 * points, the pie's wedges and the processor table.
 */
#include "fixture.h"
#include "mnwin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace kqz::lbmn;

// ---- The command line ----------------------------------------------------------

struct CommandCase {
    std::vector<const char *> args; // after the program's name
    ULONG box, rc;
    // A case that is taken must give all five strings; a refused case stops after its return code
    // and leaves them null.
    const char *server = nullptr, *shortName = nullptr, *config = nullptr, *user = nullptr, *password = nullptr;
    bool verbose = false;
};

TEST(MonitorCommandLine, TakesOrRefusesEachForm)
{
    // The taken forms show that options open with '-' or '/', that their letter may be in either
    // case while the value keeps its own, and that the configuration id may be left out. Names and
    // ids come back upper-cased. An over-long short name is cut ("ABCDEFGHIJK" gives "ABCDEFGH"),
    // but an over-long server name, configuration id or credential is refused: the long -U value
    // has 32 characters, one above kCredentialMax.
    const CommandCase cases[] = {
        {{"SRV"}, 0, 0, "SRV", "SRV", "OKVCONFIG", "NULL", "NULL", false},
        {{"net.srv1", "cfg1", "-Uadmin"}, 0, 0, "NET.SRV1", "SRV1", "CFG1", "admin", "NULL", false},
        {{"SRV", "/pSecret", "-uBob"}, 0, 0, "SRV", "SRV", "OKVCONFIG", "Bob", "Secret", false},
        {{"SRV", "CFG", "-Ua", "-Pb", "more"}, 0, 0, "SRV", "SRV", "CFG", "a", "b", true},
        {{"SRV", "CFG", "-Ua", "-Pb"}, 0, 0, "SRV", "SRV", "CFG", "a", "b", false},
        // A further argument that is no option is the verbose one, never a second option.
        {{"SRV", "CFG", "-Ua", "extra"}, 0, 0, "SRV", "SRV", "CFG", "a", "NULL", true},
        {{"SRV", "CFG", "extra"}, 0, 0, "SRV", "SRV", "CFG", "NULL", "NULL", true},
        {{"ABCDEFGHIJK"}, 0, 0, "ABCDEFGHIJK", "ABCDEFGH", "OKVCONFIG", "NULL", "NULL", false},
        {{}, 303, 9893},
        {{"SRV_1"}, 302, 9874},
        {{"NET."}, 302, 9874},
        {{""}, 302, 9874},
        {{"A23456789012345678901234567890123456"}, 302, 9874}, // 36 characters: never cut to another name
        {{"SRV", "CFG", "-Uone", "-Utwo"}, 309, 9874},
        {{"SRV", "CFG", "-uone", "-Utwo"}, 309, 9874},
        {{"SRV", "CFG", "-Xone"}, 309, 9874},
        {{"SRV", "CFG", "-Uone", "-Xtwo"}, 309, 9874},
        {{"SRV", "CFG", "-U"}, 309, 9874},
        {{"SRV", "CFG", "-U12345678901234567890123456789012"}, 309, 9874},
        {{"SRV", "CONFIGURATION1234"}, 309, 9874}, // 17 characters
    };
    for (const CommandCase &c : cases) {
        // The program's name takes argv[0], so a case without arguments still passes an argc of 1.
        // No null pointer ends the list; argc alone bounds it.
        std::vector<const char *> argv{"KQZOLBMN"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string line;
        for (const char *a : argv)
            line += std::string(a) + " ";
        SCOPED_TRACE(line);
        // A new result for each case, so that a verbose flag or credential of the case before
        // cannot satisfy this one.
        MonitorCommandLine out;
        const CommandLineVerdict v = LbsParseCommandLine(static_cast<int>(argv.size()), argv.data(), "OKVCONFIG", out);
        EXPECT_EQ(v.box, c.box);
        EXPECT_EQ(v.rc, c.rc);
        // Going on here is needed: the expected strings of a refused case are null, and a
        // std::string must not be compared with a null pointer.
        if (c.box)
            continue;
        EXPECT_EQ(out.server, c.server);
        EXPECT_EQ(out.shortName, c.shortName);
        EXPECT_EQ(out.configId, c.config);
        EXPECT_EQ(out.user, c.user);
        EXPECT_EQ(out.password, c.password);
        EXPECT_EQ(out.verbose, c.verbose);
    }
}

// ---- The options file ----------------------------------------------------------

class MonitorOptionsFile : public FreshRoot {
protected:
    // Decodes the text into fresh defaults, so whatever differs from them afterwards came from the
    // file. Reading returns true even for a damaged or shortened text, since false only means that
    // the file could not be opened. The check is an EXPECT because an ASSERT cannot be used in a
    // function that returns a value.
    MonitorOptions Read(const std::string &text)
    {
        WriteHost(LbsOptionsPath(), text);
        MonitorOptions o;
        EXPECT_TRUE(LbsReadOptionsFile(LbsOptionsPath(), o));
        return o;
    }
};

TEST_F(MonitorOptionsFile, WithoutAFileTheWindowStartsPausedOnTheSmallestScales)
{
    // Two fields are moved off their defaults first, to prove that a failed read puts the defaults
    // back and does not just leave the caller's values alone.
    MonitorOptions o;
    o.paused = 0;
    o.graph.usPeriod = 2;
    EXPECT_FALSE(LbsReadOptionsFile(LbsOptionsPath(), o));
    EXPECT_EQ(o.paused, 1);
    EXPECT_EQ(o.graph.usPeriod, 0);
    EXPECT_EQ(o.graph.usPeriodItem, 614);
    EXPECT_EQ(o.graph.usTimeIncrement, 1000);
    EXPECT_EQ(o.graph.usRequestIncrement, 1);
    EXPECT_EQ(o.width, 580);
    EXPECT_EQ(o.height, 430);
    EXPECT_EQ(o.normalX, 20);
    EXPECT_EQ(o.state, 0);
    EXPECT_EQ(o.colours[kClrBackground], CLR_PALEGRAY);
    EXPECT_EQ(o.colours[kClrIdle], CLR_CYAN);
}

TEST_F(MonitorOptionsFile, AFileCutShortKeepsOnlyPlaceSizeStateAndPause)
{
    // The text has no closing "99" line. Keys 1, 2, 6, 7 and 8 hold valid colours and scales and
    // are dropped all the same, while 9, 10, 17 to 21 and 24 are kept. The key numbers do not
    // follow the colour slots: key 1 is the background (slot 1) and key 2 the text (slot 0).
    const MonitorOptions o =
        Read("1=4 \n2=3 \n6=2 \n7=250 \n8=100 \n9=640 \n10=480 \n17=2 \n18=12 \n19=-34 \n20=5 \n21=6 \n24=0 \n");
    EXPECT_EQ(o.colours[kClrBackground], CLR_PALEGRAY);
    EXPECT_EQ(o.colours[kClrText], CLR_BLACK);
    EXPECT_EQ(o.graph.usPeriod, 0);
    EXPECT_EQ(o.graph.usTimeIncrement, 1000);
    EXPECT_EQ(o.graph.usRequestIncrement, 1);
    EXPECT_EQ(o.width, 640);
    EXPECT_EQ(o.height, 480);
    EXPECT_EQ(o.state, 2);
    EXPECT_EQ(o.normalX, 12);
    EXPECT_EQ(o.normalY, -34);
    EXPECT_EQ(o.minimisedX, 5);
    EXPECT_EQ(o.minimisedY, 6);
    EXPECT_EQ(o.paused, 0);
}

TEST_F(MonitorOptionsFile, LinesThatDoNotParseOrFitAreSkipped)
{
    // This text does end with "99", so each good line counts and each bad one is skipped alone: no
    // '=', an empty or negative key, a value that is no number, and a key of 300 digits. The end
    // line after that long key must still be recognised, or the colours would fall back to their
    // defaults.
    const MonitorOptions o = Read("x=3 \n5 \n=7 \n2=abc \n-3=4 \n2=4 \n1=99 \n3=-3 \n6=5 \n7=300 \n8=10 \n"
                                  "9=40000 \n12=612 \n17=9 \n23=14 \n" +
                                  std::string(300, '1') + "=2 \n99 \n");
    EXPECT_EQ(o.colours[kClrText], CLR_GREEN);          // the good line of key 2
    EXPECT_EQ(o.colours[kClrBackground], CLR_PALEGRAY); // 99 is no colour
    EXPECT_EQ(o.colours[kClrGraph], CLR_WHITE);         // -3: the slot's default
    EXPECT_EQ(o.colours[kClrIdle], CLR_BROWN);
    EXPECT_EQ(o.graph.usPeriod, 0); // 5 is no period; the item alone changes nothing
    EXPECT_EQ(o.graph.usPeriodItem, 614);
    EXPECT_EQ(o.graph.usTimeIncrement, 1000); // 300 is no increment
    // Only key 8 was given. The label and menu item below follow from its value, without keys 15
    // and 16 in the file.
    EXPECT_EQ(o.graph.usRequestIncrement, 10);
    EXPECT_EQ(o.graph.usRequestLabel, 38);
    EXPECT_EQ(o.graph.usRequestItem, 605);
    EXPECT_EQ(o.width, 580); // beyond 16 bits
    EXPECT_EQ(o.state, 0);
}

TEST_F(MonitorOptionsFile, WrittenOptionsReadBackAndTheFileHasEveryKeyInOrder)
{
    MonitorOptions o;
    o.colours[kClrRequests] = CLR_GREEN;
    // Each command sets a whole group, value, label and menu item together: 612 gives period 2
    // with 43 and 612, which the file shows under keys 6, 11 and 12.
    ASSERT_TRUE(LbsGraphCommand(612, o.graph));
    ASSERT_TRUE(LbsGraphCommand(609, o.graph));
    ASSERT_TRUE(LbsGraphCommand(607, o.graph));
    o.width = 700;
    o.state = 1;
    o.minimisedX = 3;
    o.paused = 0;
    ASSERT_TRUE(LbsWriteOptionsFile(LbsOptionsPath(), o));
    // The exact text pins the format: ascending keys, a blank before each line end, and "99" last,
    // without which a later read would drop the colours and scales.
    EXPECT_EQ(ReadHost(LbsOptionsPath()), "1=15 \n2=-1 \n3=-2 \n4=2 \n5=4 \n6=2 \n7=250 \n8=1000 \n9=700 \n10=430 \n"
                                          "11=43 \n12=612 \n13=34 \n14=609 \n15=40 \n16=607 \n17=1 \n18=20 \n"
                                          "19=20 \n20=3 \n21=0 \n22=2 \n23=5 \n24=0 \n99 \n");
    MonitorOptions back;
    ASSERT_TRUE(LbsReadOptionsFile(LbsOptionsPath(), back));
    EXPECT_EQ(back.colours, o.colours);
    // Compares the whole option block bytewise, so the labels and menu items have to survive the
    // round trip as well as the three scales.
    EXPECT_EQ(std::memcmp(&back.graph, &o.graph, sizeof o.graph), 0);
    EXPECT_EQ(back.width, 700);
    EXPECT_EQ(back.state, 1);
    EXPECT_EQ(back.minimisedX, 3);
    EXPECT_EQ(back.paused, 0);
    // The directory does not exist, so the file cannot be opened for writing.
    EXPECT_FALSE(LbsWriteOptionsFile(root + "/NO/SUCH/KQZOLBMN.INI", o));
}

// ---- The statistics rings and the timer ------------------------------------------

TEST(MonitorStatistics, SixtyTicksMakeAMinuteAndSixtyMinutesAnHour)
{
    LBS_PARENT_PARMS p{};
    for (int i = 0; i < 60; ++i)
        LbsAccumulateStatistics(p, 5, 500);
    // A ring's position is the entry to be written next. After 60 ticks it has wrapped from 59 to
    // 0, and that wrap is what closes the minute.
    EXPECT_EQ(p.ausRingPos[kRingSeconds], 0);
    EXPECT_EQ(p.ausRingPos[kRingMinutes], 1);
    // The minute sums its seconds: 60 * 5 = 300 requests and 60 * 500 = 30000 ms, so the average
    // is 30000 / 300 = 100 ms.
    const LBS_STAT_ENTRY &m = p.aStats[kRingMinutes][0];
    EXPECT_EQ(m.ulRequests, 300u);
    EXPECT_EQ(m.ulTotalMs, 30000u);
    EXPECT_EQ(m.ulAverageMs, 100u);
    EXPECT_EQ(p.aStats[kRingSeconds][59].ulAverageMs, 100u);
    EXPECT_EQ(p.ulTotalRequests, 300u);
    EXPECT_EQ(p.ausRingPos[kRingHours], 0);

    // An idle second has no average; 59 more minutes make the first hour.
    LbsAccumulateStatistics(p, 0, 0);
    EXPECT_EQ(p.aStats[kRingSeconds][0].ulAverageMs, 0u);
    // The idle tick above and these 3539 make 3540, which is 59 minutes. With the first 60 ticks
    // that is 3600, so the minutes ring wraps and closes an hour.
    for (int i = 1; i < 60 * 60 - 60; ++i)
        LbsAccumulateStatistics(p, 0, 0);
    EXPECT_EQ(p.ausRingPos[kRingMinutes], 0);
    EXPECT_EQ(p.ausRingPos[kRingHours], 1);
    // Only the first minute had requests, so the hour holds its 300 and the average stays 30000 /
    // 300; idle minutes do not pull it down.
    EXPECT_EQ(p.aStats[kRingHours][0].ulRequests, 300u);
    EXPECT_EQ(p.aStats[kRingHours][0].ulAverageMs, 100u);
}

TEST(MonitorStatistics, ASumBeyondThirtyTwoBitsStaysAtTheLargestValue)
{
    LBS_PARENT_PARMS p{};
    // The minute's sum is 60 * 0xF0000000, far beyond 32 bits. Dividing the capped total by the 60
    // requests would give about 71.6 million, so the average has to be taken before the cap.
    for (int i = 0; i < 60; ++i)
        LbsAccumulateStatistics(p, 1, 0xF0000000u);
    EXPECT_EQ(p.aStats[kRingMinutes][0].ulTotalMs, 0xFFFFFFFFu);
    EXPECT_EQ(p.aStats[kRingMinutes][0].ulAverageMs, 0xF0000000u); // from the true sum
}

TEST(MonitorStatistics, TheGraphIsRedrawnEverySecondOrOnThe59thOr3599thTick)
{
    const struct {
        uint16_t period;
        int ticks;
        std::vector<int> due;
    } cases[] = {
        {kRingSeconds, 3, {1, 2, 3}},
        {kRingMinutes, 120, {59, 118}},
        {kRingHours, 7200, {3599, 7198}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.period);
        // The caller owns the counter and passes it by reference. It starts again when a redraw is
        // due, so the second one comes a full period later: 59 + 59 = 118, and 3599 + 3599 = 7198.
        uint16_t ticks = 0;
        std::vector<int> due;
        for (int t = 1; t <= c.ticks; ++t)
            if (LbsGraphTickDue(c.period, ticks))
                due.push_back(t);
        EXPECT_EQ(due, c.due);
    }
}

// ---- Layout, graph and pie -------------------------------------------------------

TEST(MonitorLayout, ANarrowWindowPutsTheProcessorTitleAtTheEdge)
{
    const FontCell f;
    const LONG title = TextWidth(f, "Processor activity"); // 126
    // The width is 4 * 126 - 4 = 500, so a column is 125 wide, one less than the title. Centred,
    // the title would start at 62 - 63 = -1, outside the window.
    LayoutInput in{4 * title - 4, 400, false, title, 200, 100};
    StatLayout l = LbsComputeLayout(f, in);
    EXPECT_EQ(l.processorTitleX, 1);
    // The graph title never runs into the processor title.
    EXPECT_GE(l.graphTitleX, l.processorTitleX + title + f.c);

    in.width = 800;
    l = LbsComputeLayout(f, in);
    EXPECT_EQ(l.K, 200);
    EXPECT_EQ(l.processorTitleX, 100 - title / 2);
    // The title is centred on the area right of the first column: 200 + 600 / 2 = 500, less half
    // its width of 200.
    EXPECT_EQ(l.graphTitleX, 300 + 200 - 100);
    EXPECT_EQ(l.left, 200);
    EXPECT_EQ(l.right, 800 - 14);
    EXPECT_EQ(l.top, 400 - 8 - 16);
    EXPECT_EQ(l.bottom, 400 - 50 - 100);
    EXPECT_EQ(l.labelX, 100 + 49);
    EXPECT_EQ(l.rows[0], 250 - 48);
    // The rows run down from 202 in steps of 24 to 58; y grows upwards in window coordinates, so
    // later rows have smaller values.
    EXPECT_EQ(l.rows[6], 250 - 48 - 6 * 24);
    // The pie fits the column beside the graph.
    EXPECT_EQ(l.pieX, 100);
    // The graph spans 250 to 376, a height of 126, and the pie sits at its middle, 313. Its radius
    // is a third of the smaller of that height and the column width, here 126 against 200.
    EXPECT_EQ(l.pieY, 376 - 63);
    EXPECT_EQ(l.pieR, 126 / 3);

    // A tall narrow window: the pie keeps to its column.
    l = LbsComputeLayout(f, LayoutInput{400, 1000, false, title, 200, 100});
    // The column is now 100 wide and less than the graph's height, so it sets the radius: 33, a
    // diameter of 66 inside the 100.
    EXPECT_EQ(l.pieR, 100 / 3);
}

TEST(MonitorLayout, TheMinimisedWindowDrawsOnlyThePieCentred)
{
    const StatLayout l = LbsComputeLayout(FontCell{}, LayoutInput{120, 80, true, 126, 200, 100});
    EXPECT_EQ(l.pieX, 60);
    EXPECT_EQ(l.pieY, 40);
    EXPECT_EQ(l.pieR, 20);
    const PaintPlan min = LbsPlanPaint(kPaintAll, true);
    EXPECT_TRUE(min.pie);
    EXPECT_FALSE(min.titles || min.labels || min.total || min.graph || min.controls);
    const PaintPlan normal = LbsPlanPaint(kPaintAll, false);
    EXPECT_TRUE(normal.pie && normal.titles && normal.labels && normal.total && normal.graph && normal.controls);
    const PaintPlan graph = LbsPlanPaint(kPaintGraph, false);
    // The timer's graph redraw leaves the background unfilled, so the parts it does not draw
    // again, such as the pie and the total, stay on the screen.
    EXPECT_TRUE(graph.graph && !graph.pie && !graph.total && !graph.fill);
    const PaintPlan stats = LbsPlanPaint(kPaintStatistics, false);
    EXPECT_TRUE(stats.total && stats.controls && !stats.graph);
}

TEST(MonitorLayout, PieWedgesStartAtWholeDegrees)
{
    // Each start is i * 360 / n cut to whole degrees, not a multiple of the cut sweep. With 7
    // slots the fourth starts at 1080 / 7 = 154, where 3 * 51 would give 153 and the error would
    // grow with each wedge.
    const struct {
        size_t slots;
        std::vector<LONG> starts;
        LONG sweep;
    } cases[] = {
        {0, {0}, 360},
        {1, {0}, 360},
        {3, {0, 120, 240}, 120},
        {7, {0, 51, 102, 154, 205, 257, 308}, 51},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.slots);
        std::vector<LONG> starts;
        for (const Wedge &w : LbsPieWedges(c.slots)) {
            starts.push_back(w.start);
            EXPECT_EQ(w.sweep, c.sweep);
        }
        EXPECT_EQ(starts, c.starts);
    }
}

TEST(MonitorLayout, GraphPointsRunNewestFirstAndStayInsideTheGraph)
{
    LBS_PARENT_PARMS p{};
    p.graph = kDefaultGraph;
    // Empty rings: both lines along the bottom.
    GraphLines g = LbsGraphLines(p, 100, 50, 400, 140, 7);
    ASSERT_EQ(g.requests.size(), 60u);
    EXPECT_TRUE(g.labels);
    // The labels take 7 from the top, 140 - 7 = 133, and a division is (133 - 50) / 8 = 10 in
    // whole numbers. The scale texts stand for eight divisions: 8 * 1000 ms is "8" seconds.
    EXPECT_EQ(g.top, 133);
    EXPECT_EQ(g.division, 10);
    EXPECT_EQ(g.responseScale, "8");
    EXPECT_EQ(g.requestsScale, "8");
    for (size_t i = 0; i < 60; ++i) {
        EXPECT_EQ(g.requests[i].y, 50);
        EXPECT_EQ(g.response[i].y, 50);
        // 300 units over 60 points make a step of 5, so the oldest point lies at 105.
        EXPECT_EQ(g.requests[i].x, 400 - 5 * static_cast<LONG>(i));
    }

    // 20 requests in a second on the smallest scale are capped one below the top;
    // the newest entry is the one before the ring's position.
    LbsAccumulateStatistics(p, 3, 3 * 1500);
    LbsAccumulateStatistics(p, 20, 20 * 250);
    g = LbsGraphLines(p, 100, 50, 400, 140, 7);
    // Uncapped, 20 requests would reach 50 + 20 * 10 = 250, far above the graph's top of 133.
    EXPECT_EQ(g.requests[0].y, 132);
    EXPECT_EQ(g.response[0].y, 50); // 250 ms: no whole division of 1 s
    EXPECT_EQ(g.requests[1].y, 50 + 3 * 10);
    // The average of 1500 ms counts as one whole division of 1000 ms; the rest is cut off.
    EXPECT_EQ(g.response[1].y, 50 + 1 * 10);

    // 250 ms a division: the response scale is 2 s; a graph too low for labels.
    ASSERT_TRUE(LbsGraphCommand(609, p.graph));
    ASSERT_TRUE(LbsGraphCommand(606, p.graph));
    g = LbsGraphLines(p, 100, 50, 400, 60, 7);
    // The box is only 10 high, and labels of 7 would leave 3 units for eight divisions. The scale
    // texts are still filled in.
    EXPECT_FALSE(g.labels);
    EXPECT_EQ(g.responseScale, "2");
    EXPECT_EQ(g.requestsScale, "800");

    // A graph narrower than 60 steps: the points left over stay at its left edge.
    g = LbsGraphLines(p, 100, 50, 130, 140, 7);
    // 30 units cannot hold 60 steps, so the step is held at 1 instead of falling to 0: point 29
    // lies at 130 - 29 = 101, and from point 30 on x stops at the left edge.
    EXPECT_EQ(g.requests[29].x, 101);
    EXPECT_EQ(g.requests[30].x, 100);
    EXPECT_EQ(g.requests[59].x, 100);
    EXPECT_EQ(g.requests[59].y, g.requests[30].y);

    // Nothing to draw when the box is turned over.
    EXPECT_TRUE(LbsGraphLines(p, 100, 50, 90, 140, 7).requests.empty());
}

TEST(MonitorProcessorTable, AnUnknownIdTakesTheLastFreeSlot)
{
    LbsProcessorTable t;
    t.SetCount(3);
    EXPECT_EQ(t.SetStateOfId(700, kBusy), 2);
    EXPECT_EQ(t.SetStateOfId(701, kIdle), 1);
    // A known id is looked for before a free slot is taken, so 700 returns to slot 2 and uses no
    // second one.
    EXPECT_EQ(t.SetStateOfId(700, kIdle), 2);
    EXPECT_EQ(t.SetStateOfId(702, kEnded), 0);
    // Slot 0 has ended but still belongs to id 702; an ended processor does not free its slot.
    EXPECT_EQ(t.SetStateOfId(703, kBusy), -1); // no room: dropped
    EXPECT_EQ(t.Slot(0).state, kEnded);
    EXPECT_EQ(t.Slot(2).state, kIdle);
    t.StopAll();
    for (size_t i = 0; i < t.Count(); ++i)
        EXPECT_EQ(t.Slot(i).state, kStopped);
    // A new count is capped at 50 and starts the table afresh, which also clears the stopped
    // states; 49 is then the last valid index.
    t.SetCount(80);
    EXPECT_EQ(t.Count(), kMaxProcessorSlots);
    EXPECT_EQ(t.Slot(49).state, kNotStarted);
    EXPECT_EQ(StateColour(kNotStarted, MonitorOptions{}.colours), CLR_WHITE);
    EXPECT_EQ(StateColour(kStopped, MonitorOptions{}.colours), CLR_DARKCYAN);
    // 9 is no ProcessorState; a state outside the enumeration gets a colour of its own and is not
    // taken for idle or busy.
    EXPECT_EQ(StateColour(9, MonitorOptions{}.colours), CLR_YELLOW);
}

} // namespace
