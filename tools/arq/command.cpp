// command: arq's command line: the verb, the archive, options and names,
// checked before any archive is touched. Passwords are never taken from the
// command line. Arguments echoed in messages are made printable.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <set>
#include <string>

#include "arq.h"
#include "common/printable.h"
#include "console.h"

namespace arq {

namespace {

// Turns argv into an Options record, or answers help, version and bad usage itself.
// ParseCommandLine looks for a help request first, then for the version, then stores the verb and
// hands the rest to Parse, which walks the arguments once. There Expanded splits clusters of
// letters, Allowed checks each option against the verb, and Apply records it; the checks that need
// the whole line follow the loop. Problems travel back as text, empty for none, and Usage prints
// them. Verbosity is not part of the record: Apply sets it in the console at once.
const char kUsage[] =
    "usage: arq COMMAND ARCHIVE [OPTION...] [NAME...]\n"
    "\n"
    "commands:\n"
    "  a ARCHIVE [-r] [-j] [-u] [-s] [-T N] [--password-prompt|--password-file F] FILE...\n"
    "                         add files, replacing the entries of the same path;\n"
    "                         with -r a folder is added with everything below it\n"
    "  x ARCHIVE [-d DIR] [-j] [-o|-n] [NAME...]\n"
    "                         extract entries (all without a NAME) into their folders\n"
    "  p ARCHIVE [NAME...]    write entries (all without a NAME) to standard output\n"
    "  l ARCHIVE [--json] [NAME...]\n"
    "                         list entries: sizes, ratio, method, time, flags, path\n"
    "  t ARCHIVE [NAME...]    test entries: CRC and password\n"
    "  d ARCHIVE NAME...      delete entries\n"
    "\n"
    "options:\n"
    "  -r                 a: add folders with everything below them\n"
    "  -j                 junk paths: a stores file names without their folders,\n"
    "                     x writes every entry into DIR itself\n"
    "  -u                 a: add only files newer than their entry or not in the archive\n"
    "  -d DIR             x: extract into DIR, made when missing (default: the current\n"
    "                     directory)\n"
    "  -o, -n             x: replace existing files / never replace them (default: ask)\n"
    "  -s, --store        a: store files without compressing them\n"
    "  -T, --threads N    a: compress on N threads (default: one per processor); the\n"
    "                     archive is the same for every N\n"
    "  --json             l: the list as JSON, for scripts\n"
    "  --password-prompt  a: ask on the terminal for the password to encipher with\n"
    "  --password-file F  the password is the first line of the regular file F\n"
    "                     (1,024 bytes at most)\n"
    "  --volumes DIR      an archive on A: or B: spans the volume directories\n"
    "                     DIR/1, DIR/2, ... instead of asking for diskettes\n"
    "  -q                 say nothing but errors\n"
    "  -v                 a line for every file\n"
    "  --version          the version of arq\n"
    "  -h, --help         this text\n"
    "\n"
    "Paths: arq a stores each file under its path as named on the command line,\n"
    "made relative: a leading \"/\", a drive and \"../\" steps are dropped (arq a x.arq\n"
    "-r /usr/share/doc stores usr/share/doc/...). arq x restores these folders\n"
    "below DIR. An update replaces the entry of the same path, letter case\n"
    "included.\n"
    "Names: x, p, l, t and d take a stored path as arq l shows it, or a pattern:\n"
    "* any characters, ? one character, [abc] one of a set. One without \"/\" is\n"
    "matched against the last part of each path, in any folder; one with \"/\"\n"
    "against the whole path. A name is compared in its letter case, a pattern\n"
    "ignores letter case and also takes the path it spells (a[1].txt).\n"
    "Links and folders: a link to a file is stored as the file's content; a link\n"
    "to a folder is not followed, and empty folders are not stored (an archive\n"
    "holds files only). Each is reported; what is left out makes the exit status 1.\n"
    "Letter case: arq x writes each entry under its stored name. An entry whose\n"
    "file this run has already written (names that differ only in letter case on\n"
    "a file system that ignores case, or two entries of one name) is not\n"
    "extracted and is reported.\n"
    "Passwords are asked on the terminal or read from a file, never taken from\n"
    "the command line. The cipher is the traditional one: it stops casual\n"
    "reading, not a determined attacker.\n"
    "Flags in the list: t text, b binary, e enciphered, v continued on the next\n"
    "volume, ! a name that would leave the destination (never extracted).\n"
    "Exit status: 0 all done, 1 something failed or was left out, 2 bad usage or\n"
    "an unreadable archive.\n";

// Returns the exit status so that a caller can report and leave in one statement. The problem is
// printed as it stands, because Error makes only its archive and subject printable; text typed by
// the user has to go through PrintableText before it gets here.
int Usage(const std::string &problem) {
  Error("", "", problem + " (arq --help shows the usage)");
  return EXIT_USAGE;
}

bool IsVerb(const std::string &verb) {
  return verb == "a" || verb == "d" || verb == "l" || verb == "p" || verb == "t" || verb == "x";
}

// The options each verb takes. -r is taken by x and d as well: folders are
// restored and matched by default now, and scripts that ask for it still run.
bool Allowed(const std::string &verb, const std::string &option) {
  // The sets are built on the first call and kept. The verbs p and t have no set of their own, so
  // they take only the options in everywhere. Each spelling needs its own entry, as -T and
  // --threads have.
  static const std::set<std::string> everywhere = {"-q", "-v", "--password-file", "--volumes"};
  static const std::set<std::string> a = {"-r", "-j", "-u", "-s", "--store", "-T", "--threads", "--password-prompt"};
  static const std::set<std::string> x = {"-d", "-j", "-o", "-n", "-r"};
  static const std::set<std::string> l = {"--json"};
  static const std::set<std::string> d = {"-r"};
  if (everywhere.count(option) != 0) return true;
  if (verb == "a") return a.count(option) != 0;
  if (verb == "x") return x.count(option) != 0;
  if (verb == "l") return l.count(option) != 0;
  if (verb == "d") return d.count(option) != 0;
  return false;
}

// Expanded and Parse both rely on this list. An option that needs a value but is missing here
// would be split as part of a cluster, and its value would be taken for the archive or a name.
bool TakesValue(const std::string &option) {
  return option == "-d" || option == "--password-file" || option == "--volumes" || option == "-T" ||
         option == "--threads";
}

// A thread count: a whole number from 1 to 256, or -1.
int ThreadCount(const std::string &value) {
  // strtol leaves end at the first character it cannot use, so "8" gives 8, while "8x" stops at
  // the x and gives -1. A number too large for a long comes back as LONG_MAX and fails the upper
  // limit.
  char *end = nullptr;
  long count = strtol(value.c_str(), &end, 10);
  return !value.empty() && *end == '\0' && count >= 1 && count <= 256 ? static_cast<int>(count) : -1;
}

// Options without a line here change nothing: -T and --threads are stored by Parse, because their
// value can be refused.
void Apply(const std::string &option, const std::string &value, Options *options) {
  if (option == "-d") options->directory = value;
  if (option == "-r") options->recurse = true;
  if (option == "-j") options->junkPaths = true;
  if (option == "-u") options->newerOnly = true;
  if (option == "-o") options->overwrite = Overwrite::All;
  if (option == "-n") options->overwrite = Overwrite::Never;
  if (option == "-s" || option == "--store") options->store = true;
  if (option == "--json") options->json = true;
  if (option == "--password-prompt") options->passwordPrompt = true;
  if (option == "--password-file") options->passwordFile = value;
  if (option == "--volumes") options->volumes = value;
  // These two take effect while the arguments are still being read, and the later one wins: "-q
  // -v" ends verbose.
  if (option == "-q") SetVerbosity(Verbosity::Quiet);
  if (option == "-v") SetVerbosity(Verbosity::Verbose);
}

// "-rjq" stands for "-r -j -q": single letters that take no value.
std::vector<std::string> Expanded(const std::string &argument) {
  // A single option such as -r and a long one such as --json pass through whole; without the test
  // of the second character --json would fall apart into letters.
  if (argument.size() <= 2 || argument[1] == '-') return {argument};
  std::vector<std::string> options;
  for (size_t i = 1; i < argument.size(); ++i) options.push_back(std::string("-") + argument[i]);
  // One letter that takes a value keeps the whole argument together. Split, "-T4" would become -T
  // and -4, and -T would swallow the next argument; kept whole, it is unknown to Allowed and is
  // refused.
  for (const std::string &option : options)
    if (TakesValue(option)) return {argument};
  return options;
}

// True when every "[" of a pattern has its "]".
bool BracketsClosed(const std::string &pattern) {
  // The search goes on behind each closing bracket, so a "[" inside a set counts as a member: in
  // "[a[b]" the set opened at 0 closes at 4 and the pattern passes. In "a[1].txt" the set runs
  // from 1 to 3, and "a[1" fails.
  for (size_t open = pattern.find('['); open != std::string::npos; open = pattern.find('[', open + 1)) {
    size_t members = open + 1;
    if (members < pattern.size() && (pattern[members] == '!' || pattern[members] == '^')) ++members;
    size_t close = pattern.find(']', members);
    if (close == std::string::npos) return false;
    open = close;
  }
  return true;
}

// Fills options from the arguments after the verb; an empty text or the problem.
std::string Parse(int argc, char **argv, Options *options) {
  bool optionsEnded = false;
  // Index 0 is the program and 1 the verb, which the caller has already checked.
  for (int i = 2; i < argc; ++i) {
    std::string argument = argv[i];
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
      continue;
    }
    // The first argument that is no option names the archive and later ones are names, so options
    // may stand before, between or after them. A lone "-" counts as a name, and after "--" so does
    // anything that starts with a dash.
    if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
      if (options->archive.empty())
        options->archive = argument;
      else
        options->names.push_back(argument);
      continue;
    }
    // Catches forms such as "--password=..." before Allowed sees them, because the message for an
    // unknown option repeats the argument and would print the password.
    if (argument.rfind("--password", 0) == 0 && argument != "--password-prompt" && argument != "--password-file")
      return "passwords are not taken on the command line; use --password-prompt or --password-file";
    for (const std::string &option : Expanded(argument)) {
      if (!Allowed(options->verb, option))
        return "option " + PrintableText(option) + " does not go with " + options->verb;
      // Compared before Apply runs, while overwrite still holds the choice of an earlier option.
      // Giving -o twice is accepted; -o followed by -n is not.
      if ((option == "-o" && options->overwrite == Overwrite::Never) ||
          (option == "-n" && options->overwrite == Overwrite::All))
        return "-o and -n exclude each other";
      std::string value;
      if (TakesValue(option)) {
        if (i + 1 >= argc) return "option " + option + " needs a value";
        // The next argument is taken whatever it looks like, even with a leading dash, and the
        // loop steps over it. An option with a value always comes alone out of Expanded, so one
        // argument never claims two values.
        value = argv[++i];
      }
      Apply(option, value, options);
      // The assignment sits behind the test of the option, so other options leave the thread count
      // alone. A refused count leaves -1 in options, but the caller then stops with a usage error.
      if ((option == "-T" || option == "--threads") && (options->threads = ThreadCount(value)) < 0)
        return "option " + option + " needs a number of threads from 1 to 256";
    }
  }
  if (options->archive.empty()) return "no archive named";
  if (options->verb == "a" && options->names.empty()) return "no files named";
  if (options->verb == "d" && options->names.empty()) return "no entries named";
  // Names given to the verb a are files on the host, where "[" is an ordinary character; for the
  // other verbs a name may be a pattern.
  for (const std::string &name : options->names)
    if (options->verb != "a" && !BracketsClosed(name))
      return PrintableText(name) + ": not a valid pattern (a \"[\" without its \"]\")";
  // Tested after the loop, so the order in which the two options were given does not matter.
  if (options->passwordPrompt && !options->passwordFile.empty())
    return "--password-prompt and --password-file exclude each other";
  return {};
}

// Looks at every argument up to "--", values of options included, so help is shown even when the
// rest of the line is wrong. After "--" a file named -h can still be added.
bool AsksForHelp(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--") == 0) return false;
    if (strcmp(argv[i], "-h") == 0 || strcmp(argv[i], "--help") == 0) return true;
  }
  return argc >= 2 && strcmp(argv[1], "help") == 0;
}

}  // namespace

int ParseCommandLine(int argc, char **argv, Options *options) {
  // Comes before the check of the verb, since "arq --help" and "arq help" have none that IsVerb
  // accepts.
  if (AsksForHelp(argc, argv)) {
    fputs(kUsage, stdout);
    return EXIT_DONE;
  }
  if (argc >= 2 && strcmp(argv[1], "--version") == 0) {
    printf("arq %s\n", ARQ_VERSION);
    return EXIT_DONE;
  }
  if (argc < 2) return Usage("no command");
  options->verb = argv[1];
  if (!IsVerb(options->verb)) return Usage("unknown command " + PrintableText(options->verb));
  std::string problem = Parse(argc, argv, options);
  if (!problem.empty()) return Usage(problem);
  // Tells the caller to go on with the filled options; any other result is the exit status to end
  // with.
  return -1;
}

}  // namespace arq
