// main: the command line of arq: the verb, the archive, options and names,
// checked before any archive is touched. Passwords are never taken from the
// command line.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <set>
#include <string>

#include "arq.h"
#include "common/signals.h"
#include "console.h"
#include "cx.h"

namespace {

const char kUsage[] =
    "usage: arq COMMAND ARCHIVE [OPTION...] [NAME...]\n"
    "\n"
    "commands:\n"
    "  l ARCHIVE [PATTERN...]   list the entries: sizes, ratio, method, time, flags\n"
    "  t ARCHIVE [PATTERN...]   test the entries: CRC and password\n"
    "  x ARCHIVE [-d DIR] [-r] [-o|-n] [PATTERN...]\n"
    "                           extract entries (all without a pattern)\n"
    "  a ARCHIVE [-r] [-s] [-j N] [--password-prompt|--password-file F] FILE|PATTERN...\n"
    "                           add files, replacing entries of the same name;\n"
    "                           a directory adds the files in it (-r: and below)\n"
    "  d ARCHIVE PATTERN...     delete entries\n"
    "\n"
    "options:\n"
    "  -d DIR             extract into DIR (default: the current directory)\n"
    "  -r                 with directories: add what lies below, extract into them\n"
    "  -o, -n             replace existing files / never replace them (default: ask)\n"
    "  -s, --store        store files without compressing them\n"
    "  -j, --threads N    compress on N threads (default: one per processor); the\n"
    "                     archive is the same for every N\n"
    "  --password-prompt  ask on the terminal for the password to encipher with\n"
    "  --password-file F  the password is the first line of the file F\n"
    "  --volumes DIR      an archive on A: or B: spans the volume directories\n"
    "                     DIR/1, DIR/2, ... instead of asking for diskettes\n"
    "  -h, --help         this text\n"
    "\n"
    "Patterns: * any characters, ? one character, [abc] one of a set. Flags in\n"
    "the list: t text, b binary, e enciphered, v continued on the next volume,\n"
    "! a name that would leave the destination (never extracted).\n"
    "Exit status: 0 all done, 1 some entries failed, 2 bad usage or unreadable archive.\n";

int Usage(const std::string &problem) {
  arq::Error("", "", problem + " (arq --help shows the usage)");
  return arq::EXIT_USAGE;
}

// The options each verb takes.
bool Allowed(const std::string &verb, const std::string &option) {
  static const std::set<std::string> x = {"-d", "-r", "-o", "-n", "--password-file", "--volumes"};
  static const std::set<std::string> a = {"-r",         "-s",          "--store",          "-j",
                                          "--threads",  "--volumes",   "--password-prompt", "--password-file"};
  static const std::set<std::string> reading = {"--password-file", "--volumes"};
  static const std::set<std::string> d = {"-r", "--password-file"};
  if (verb == "x") return x.count(option) != 0;
  if (verb == "a") return a.count(option) != 0;
  if (verb == "d") return d.count(option) != 0;
  return reading.count(option) != 0;
}

bool TakesValue(const std::string &option) {
  return option == "-d" || option == "--password-file" || option == "--volumes" || option == "-j" ||
         option == "--threads";
}

// A thread count: a whole number from 1 to 256, or -1.
int ThreadCount(const std::string &value) {
  char *end = nullptr;
  long count = strtol(value.c_str(), &end, 10);
  return !value.empty() && *end == '\0' && count >= 1 && count <= 256 ? static_cast<int>(count) : -1;
}

// Fills options from the arguments after the verb; an empty text or the problem.
std::string Parse(int argc, char **argv, arq::Options *options) {
  bool optionsEnded = false;
  for (int i = 2; i < argc; ++i) {
    std::string argument = argv[i];
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
      continue;
    }
    if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
      if (options->archive.empty())
        options->archive = argument;
      else
        options->patterns.push_back(argument);
      continue;
    }
    if (argument.rfind("--password", 0) == 0 && argument != "--password-prompt" && argument != "--password-file")
      return "passwords are not taken on the command line; use --password-prompt or --password-file";
    if (!Allowed(options->verb, argument)) return "option " + argument + " does not go with " + options->verb;
    std::string value;
    if (TakesValue(argument)) {
      if (i + 1 >= argc) return "option " + argument + " needs a value";
      value = argv[++i];
    }
    if (argument == "-d") options->directory = value;
    if (argument == "-r") options->recurse = true;
    if (argument == "-o") options->overwrite = arq::Overwrite::All;
    if (argument == "-n") options->overwrite = arq::Overwrite::Never;
    if (argument == "-s" || argument == "--store") options->store = true;
    if (argument == "--password-prompt") options->passwordPrompt = true;
    if (argument == "--password-file") options->passwordFile = value;
    if (argument == "--volumes") options->volumes = value;
    if (argument == "-j" || argument == "--threads") {
      options->threads = ThreadCount(value);
      if (options->threads < 0) return "option " + argument + " needs a number of threads from 1 to 256";
    }
  }
  if (options->archive.empty()) return "no archive named";
  if ((options->verb == "a" || options->verb == "d") && options->patterns.empty())
    return "no " + std::string(options->verb == "a" ? "files" : "entries") + " named";
  if (options->passwordPrompt && !options->passwordFile.empty())
    return "--password-prompt and --password-file exclude each other";
  return {};
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) return Usage("no command");
  std::string verb = argv[1];
  if (verb == "-h" || verb == "--help" || verb == "help") {
    fputs(kUsage, stdout);
    return arq::EXIT_DONE;
  }
  if (verb != "l" && verb != "t" && verb != "x" && verb != "a" && verb != "d") return Usage("unknown command " + verb);
  arq::Options options;
  options.verb = verb;
  for (int i = 2; i < argc; ++i)
    if (strcmp(argv[i], "-h") == 0 || strcmp(argv[i], "--help") == 0) {
      fputs(kUsage, stdout);
      return arq::EXIT_DONE;
    }
  std::string problem = Parse(argc, argv, &options);
  if (!problem.empty()) return Usage(problem);

  // A signal cancels the run at its next step: the engine removes its
  // temporary files, the old archive and existing files stay as they were.
  CatchTerminationSignals();
  cxInit();
  int status = arq::EXIT_USAGE;
  if (verb == "l") status = arq::List(options);
  if (verb == "t") status = arq::Test(options);
  if (verb == "x") status = arq::Extract(options);
  if (verb == "a") status = arq::Add(options);
  if (verb == "d") status = arq::Delete(options);
  cxCleanup();
  return ExitStatusAfterSignal(status);
}
