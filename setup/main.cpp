// main: the setup executable's command line. Without options it installs the
// product it carries through the wizard; the options pick a front end or one
// of the archive tasks.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/printable.h"
#include "cx.h"
#include "pm/backends/headless/headless.h"
#include "setup/automation.h"
#include "setup/extras.h"
#include "setup/frontend.h"
#include "setup/info.h"
#include "setup/keys.h"
#include "setup/signals.h"
#include "setup/startup.h"
#include "setup/state.h"
#include "setup/transaction.h"
#include "setup/uninstall.h"

namespace {

constexpr char USAGE[] =
    "usage: %s [options]\n"
    "Installs the product this file carries.\n"
    "  --unattended       accept every default, answer Yes, Finish (no questions)\n"
    "  --response FILE    take the answers from FILE (press, type, select, tick, untick lines)\n"
    "  --target DIR       install into DIR\n"
    "  --ui NAME          the front end: gui (a window), tui (the terminal) or headless;\n"
    "                     without it a window when a display is named, else the terminal\n"
    "  --uninstall        remove the product (as its uninstall program does)\n"
    "  --dry-run          go through the panels and print what the install would do; write nothing\n"
    "  --progress json    one JSON object a line on stdout for every panel, file, percent and message\n"
    "  --save-response FILE  write the answers given as a response file that replays the install\n"
    "  --list             list the files carried\n"
    "  --check            test the file's digest, then every file carried; exit status 2 on damage\n"
    "  --info             print the product, version, payload size, digest and signer's key fingerprint\n"
    "  --verify-key FILE  run only if the file is signed with the public key in FILE\n"
    "                     (without the option: the key file named by VELTRANE_VERIFY_KEY, if set)\n"
    "  --extract DIR      unpack every file carried into DIR; files there already are\n"
    "                     kept (exit status 1) unless --overwrite is given\n"
    "  --overwrite        with --extract: replace files that exist\n"
    "  --help             this text\n"
    "Exit status: 0 installed, 1 declined or cancelled, 2 aborted or a file failed (the install is undone).\n"
    "An uninstall: 0 removed, 1 some files kept (changed since they were installed), 2 refused.\n";

struct CommandLine {
  QsRunOptions run;
  std::string response, ui, extract, verifyKey, progress;
  bool list = false, check = false, info = false, help = false, overwrite = false, dryRun = false;
};

bool Parse(int argc, char **argv, CommandLine *line) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::string *into) {
      if (i + 1 >= argc) return false;
      *into = argv[++i];
      return true;
    };
    if (arg == "--unattended") line->run.unattended = true;
    else if (arg == "--uninstall") line->run.uninstall = true;
    else if (arg == "--dry-run") line->dryRun = true;
    else if (arg == "--progress") { if (!value(&line->progress) || line->progress != "json") return false; }
    else if (arg == "--save-response") { if (!value(&line->run.saveResponse)) return false; }
    else if (arg == "--list") line->list = true;
    else if (arg == "--check") line->check = true;
    else if (arg == "--overwrite") line->overwrite = true;
    else if (arg == "--info") line->info = true;
    else if (arg == "--help" || arg == "-h") line->help = true;
    else if (arg == "--response") { if (!value(&line->response)) return false; }
    else if (arg == "--target") { if (!value(&line->run.target)) return false; }
    else if (arg == "--ui") { if (!value(&line->ui)) return false; }
    else if (arg == "--extract") { if (!value(&line->extract)) return false; }
    else if (arg == "--verify-key") { if (!value(&line->verifyKey)) return false; }
    else return false;
  }
  return true;
}

// The public key asked for (--verify-key, else VELTRANE_VERIFY_KEY); false when it cannot be read.
bool ReadVerifyKey(CommandLine *line) {
  if (line->verifyKey.empty() && getenv("VELTRANE_VERIFY_KEY") != nullptr) line->verifyKey = getenv("VELTRANE_VERIFY_KEY");
  if (line->verifyKey.empty()) return true;
  QsPublicKey key;
  std::string error;
  if (!QsReadPublicKeyFile(line->verifyKey, &key, &error)) {
    fprintf(stderr, "setup: %s\n", PrintableText(error).c_str());
    return false;
  }
  line->run.verifyKey = key;
  return true;
}

// The archive tasks work only on a file whose digest (and signature, when asked for) checks.
bool Trusted(const std::string &own, const CommandLine &line) {
  QsTrust trust = QsCheckSetupFile(own.c_str(), line.run.verifyKey ? &*line.run.verifyKey : nullptr);
  if (trust == QS_TRUST_OK) return true;
  fprintf(stderr, "setup: this setup file is %s\n", QsTrustText(trust));
  return false;
}

// What the command line asks for; its exit status.
int Perform(CommandLine &line) {
  if (!ReadVerifyKey(&line)) return 2;
  const QsPublicKey *key = line.run.verifyKey ? &*line.run.verifyKey : nullptr;
  if (line.info) return QsPrintInfo(QsOwnFile().c_str(), key, stdout);
  bool task = line.list || line.check || !line.extract.empty();
  if (task && !Trusted(QsOwnFile(), line)) return 2;
  if (line.list || line.check) QsTellPendingRecovery(QsOwnFile().c_str(), stderr);
  if (line.list) return QsListArchive(QsOwnFile().c_str(), stdout);
  if (line.check) return QsCheckArchive(QsOwnFile().c_str(), stdout);
  if (!line.extract.empty())
    return QsExtractArchive(QsOwnFile().c_str(), line.extract.c_str(), line.overwrite, stdout);
  qsDryRun = line.dryRun;
  if (!line.progress.empty()) QsSetProgressJson(stdout);
  // The uninstall program carries no archive: the manifest that names it says which product it removes.
  QsManifest own;
  bool uninstaller = cxIsArchive(QsOwnFile().c_str()) != CX_OK && QsFindOwnManifest(QsOwnFile(), &own);
  QsFrontEndRequest request;
  request.ui = line.ui;
  request.unattended = line.run.unattended;
  if (!line.response.empty()) {
    std::string error;
    if (!PmReadResponseFile(line.response, &request.responses, &error)) {
      fprintf(stderr, "setup: %s\n", PrintableText(error).c_str());  // it may quote the file's line
      return 2;
    }
    request.scripted = true;
    line.run.unattended = true;  // no person answers
  }
  request.quiet = !line.progress.empty();
  std::unique_ptr<PmBackend> backend = QsMakeFrontEnd(request);
  if (backend == nullptr) return 2;
  PmSetBackend(std::move(backend));
  return uninstaller ? QsRunUninstaller(own) : QsRun(line.run);
}

}  // namespace

int main(int argc, char **argv) {
  CommandLine line;
  if (!Parse(argc, argv, &line) || line.help) {
    fprintf(line.help ? stdout : stderr, USAGE, argv[0]);
    return line.help ? 0 : 2;
  }
  // A signal stops the run as Exit or Cancel would (an install is undone, the
  // archive tasks stop at their next entry); what setup made for itself is
  // removed, and the exit status tells the signal.
  QsCatchSignals();
  int status = Perform(line);
  return QsCaughtSignal() != 0 ? 128 + QsCaughtSignal() : status;
}
