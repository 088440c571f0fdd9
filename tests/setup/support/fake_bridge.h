// A test double of the extraction bridge: entries are the files of a
// directory (fakeArchiveDirectory), found without regard to case; a missing
// entry or a failed copy shows the bridge's copy message.
#ifndef TESTS_SETUP_FAKE_BRIDGE_H
#define TESTS_SETUP_FAKE_BRIDGE_H

#include <string>
#include <vector>

extern std::string fakeArchiveDirectory;
// An entry whose copy waits until setup asks the worker to stop ("" for none).
extern std::string fakeHoldUntilStop;
// Entry names asked for, in order.
extern std::vector<std::string> fakeRequests;

#endif  // TESTS_SETUP_FAKE_BRIDGE_H
