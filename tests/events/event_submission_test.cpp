/*
 * Checks that an event request is written only for a known device and event name. An accepted
 * request follows the same road as a request file in emails/: it is written under a unique name,
 * taken by the file step and sent as a frame. Before each test the fixture registers one
 * controller, Kitchen at 55-1.
 */
#include "events/event_submission.h"

#include "events/cycle_rig.h"

namespace velmar {
namespace {

class EventSubmissionTest : public test::CycleRig {
  protected:
    EventSubmissionTest() : submission(rt, modules.events.names, modules.events.files) {
        addController(55, 1, "Kitchen");
        scan();
    }
    EventSubmission submission;
};

TEST_F(EventSubmissionTest, OnlyKnownNamesAreWritten) {
    // Names must match exactly. Any text after a known event name, even when joined with the
    // request file's own separators, makes the name unknown.
    const struct {
        const char* device;
        const char* event;
        const char* error;
    } rows[] = {
        {"Nobody", "Lights On", "unknown device"},
        {"Kitchen", "Lights Dim", "unknown event"},
        {"kitchen", "Lights On", "unknown device"},  // names are exact
        {"Kitchen", "Lights On; -2030-01-01", "unknown event"},
        {"Kitchen", "Lights On\r\nPC; WDTKill", "unknown event"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(submission.submit(r.device, r.event), r.error) << r.device << r.event;
    // No rejected request leaves a file. The action fails both for an unknown device and for a
    // single argument.
    EXPECT_TRUE(emails().isEmpty());
    EXPECT_FALSE(rt.actions.run("SubmitEventRequest", {"Nobody", "Lights On"}));
    EXPECT_FALSE(rt.actions.run("SubmitEventRequest", {"Kitchen"}));
}

TEST_F(EventSubmissionTest, RequestTakesTheRoadOfARequestFile) {
    EXPECT_EQ(submission.submit("Kitchen", "Lights On"), "");
    EXPECT_TRUE(rt.actions.run("SubmitEventRequest", {"Kitchen", "Lights On"}));
    // Two requests, two unique names; no temporary file is left.
    EXPECT_EQ(emails(),
              (QStringList{"request Kitchen, Lights On.run", "request Kitchen, Lights On_.run"}));
    EXPECT_EQ(tmp.read("emails/request Kitchen, Lights On.run"), "Kitchen; Lights On\r\n");
    EXPECT_TRUE(files.step().taken);
    EXPECT_EQ(takeFrames(), QStringList{"08 37 01 65 45 56 01 01 01 00 00"});
}

}  // namespace
}  // namespace velmar
