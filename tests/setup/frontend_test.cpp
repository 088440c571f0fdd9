// Tests of the choice of front end: which backends are tried in which order,
// and that a run without a person is headless.
#include <gtest/gtest.h>

#include "setup/frontend.h"
#include "tempdir.h"

namespace {

using Names = std::vector<std::string>;

TEST(FrontEnd, OrderFollowsTheRequestAndTheSurroundings) {
  struct Case {
    QsFrontEndRequest request;
    bool display, terminal;
    Names order;
  };
  QsFrontEndRequest person, unattended, scripted, asked;
  unattended.unattended = true;
  scripted.scripted = true;
  asked.ui = "tui";
  const Case cases[] = {
      {person, true, true, {"gui", "tui", "headless"}},
      {person, false, true, {"tui", "headless"}},
      {person, false, false, {"headless"}},
      {unattended, true, true, {"headless"}},
      {scripted, true, false, {"headless"}},
      {asked, true, true, {"tui"}},
  };
  for (const Case &row : cases)
    EXPECT_EQ(QsFrontEndOrder(row.request, row.display, row.terminal), row.order);
}

TEST(FrontEnd, HeadlessNeedsAnAnswerer) {
  QsFrontEndRequest person;
  person.ui = "headless";
  EXPECT_EQ(QsMakeFrontEnd(person), nullptr);
  QsFrontEndRequest unattended;
  unattended.unattended = true;
  std::unique_ptr<PmBackend> backend = QsMakeFrontEnd(unattended);
  ASSERT_NE(backend, nullptr);
  EXPECT_STREQ(backend->Name(), "headless");
  QsFrontEndRequest missing;
  missing.ui = "gui";
  testing_support::ScopedEnv noDisplay("DISPLAY", std::nullopt);
  EXPECT_EQ(QsMakeFrontEnd(missing), nullptr);  // no display here: said, not crashed
}

}  // namespace
