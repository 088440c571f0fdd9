// main: arq's entry point: the command line is read and checked before any
// archive is touched, then the verb runs between the engine's set-up and
// clean-up.
#include "arq.h"
#include "common/signals.h"
#include "cx.h"

int main(int argc, char **argv) {
  arq::Options options;
  int early = arq::ParseCommandLine(argc, argv, &options);
  if (early >= 0) return early;

  // A signal cancels the run at its next step: the engine removes its
  // temporary files, the old archive and existing files stay as they were.
  CatchTerminationSignals();
  cxInit();
  int status = arq::EXIT_USAGE;
  if (options.verb == "l") status = arq::List(options);
  if (options.verb == "t") status = arq::Test(options);
  if (options.verb == "x") status = arq::Extract(options);
  if (options.verb == "p") status = arq::Print(options);
  if (options.verb == "a") status = arq::Add(options);
  if (options.verb == "d") status = arq::Delete(options);
  cxCleanup();
  return ExitStatusAfterSignal(status);
}
