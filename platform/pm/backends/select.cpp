// select: picks and opens the front end of a run (see select.h).
#include "pm/backends/select.h"

#include <stdlib.h>

#include <algorithm>

#include "pm/backends/tui/tui.h"

namespace {

// Order is the fallback order: a run only ever moves rightwards from where it starts, so
// "headless" must stay last.
const std::vector<std::string> CHAIN = {"gui", "tui", "headless"};

const char *Describe(const std::string &name) {
  return name == "gui" ? "the window front end" : name == "tui" ? "the terminal front end" : "the headless front end";
}

bool Named(const char *variable) {
  const char *value = getenv(variable);
  // A variable that is set but empty counts as not set.
  return value != nullptr && *value != '\0';
}

std::unique_ptr<PmBackend> Open(const std::string &name, const PmFrontEndChoice &choice, std::string *why) {
  if (name == "gui") return PmMakeGui(why);
  if (name == "tui") return PmMakeTui(why);
  // When tui fails in an unscripted run that asked for "gui", "tui" or nothing, headless is
  // refused here, so the run ends with no front end instead of pressing default buttons.
  if (choice.scripted || choice.asked == "headless") return PmMakeHeadless(choice.headless);
  *why = "nobody would answer it: run with --unattended, --response FILE or --ui headless";
  return nullptr;
}

}  // namespace

bool PmDisplayNamed() { return Named("DISPLAY") || Named("WAYLAND_DISPLAY"); }

std::vector<std::string> PmFrontEndOrder(const std::string &asked, bool hasDisplay) {
  // Only the default order looks at hasDisplay; an explicit "gui" is tried even without a display.
  if (asked.empty()) return hasDisplay ? CHAIN : std::vector<std::string>{"tui", "headless"};
  auto at = std::find(CHAIN.begin(), CHAIN.end(), asked);
  if (at == CHAIN.end()) return {};
  // The tail from the asked name on: "tui" gives tui, headless; "headless" gives itself alone.
  return std::vector<std::string>(at, CHAIN.end());
}

std::unique_ptr<PmBackend> PmOpenFrontEnd(const PmFrontEndChoice &choice, FILE *messages) {
  // A scripted run ignores choice.asked, even an unknown name.
  std::vector<std::string> order =
      choice.scripted ? std::vector<std::string>{"headless"} : PmFrontEndOrder(choice.asked, PmDisplayNamed());
  for (size_t i = 0; i < order.size(); ++i) {
    std::string why;
    if (std::unique_ptr<PmBackend> backend = Open(order[i], choice, &why)) return backend;
    // Null messages silences the reports, but the next front end is still tried.
    if (messages == nullptr) continue;
    if (i + 1 < order.size())
      fprintf(messages, "setup: %s cannot start: %s; trying %s\n", Describe(order[i]), why.c_str(),
              Describe(order[i + 1]));
    else
      fprintf(messages, "setup: %s cannot start: %s\n", Describe(order[i]), why.c_str());
  }
  return nullptr;
}
