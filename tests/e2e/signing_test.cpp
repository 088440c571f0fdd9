// End-to-end tests of signed setup files: mksetup makes a key pair and signs,
// the setup tells what it carries (--info) and, asked for a key
// (--verify-key or VELTRANE_VERIFY_KEY), runs only when signed with that
// key. HOME, the XDG directories and TMP are pinned to a scratch directory.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "built_programs.h"
#include "program.h"
#include "sha256.h"
#include "tempdir.h"

namespace {

using testing_support::Exists;
using testing_support::ProgramResult;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::kMksetup;

// ARQ_SOURCE_DIR and ARQ_BINARY_DIR must expand to string literals, because they are joined to the
// paths by literal concatenation.
const std::string kSample = ARQ_SOURCE_DIR "/examples/alpha-writer";
const std::string kStub = ARQ_BINARY_DIR "/setup/quillset";
// Looked for in standard output; the complaint about an unreadable key file is looked for in
// standard error instead.
constexpr char kRefusal[] = "box: Veltrane Setup: This setup file is not signed with the expected key.  Setup will abort.";

// Tests make keys with NewKey, then setup files with Pack, then run those with Setup; a key has to
// exist before Pack can sign with it. Keys, setup files and the home all lie below scratch_.
// GoogleTest builds a new fixture for each test, so nothing passes from one test to the next, but
// runs within one test share the same home.
class Signing : public ::testing::Test {
 protected:
  std::string path(const std::string &name) const { return scratch_ / name; }
  std::string home() const { return scratch_ / "home"; }

  ProgramResult Mksetup(const std::vector<std::string> &arguments) {
    // The fixed SOURCE_DATE_EPOCH keeps the time of day out of the output, so that a signed and an
    // unsigned pack of the same files can be compared byte for byte.
    return testing_support::RunProgram(kMksetup, arguments, {{"SOURCE_DATE_EPOCH", "1700000000"}});
  }
  // Packs the sample behind the host-built setup program, signed with key unless it is empty.
  void Pack(const std::string &out, const std::string &key) {
    std::vector<std::string> arguments{"-o", out, "--stub", kStub, "--script", kSample + "/setup.ins"};
    // The option goes in before the files directory, which stays the last argument.
    if (!key.empty()) arguments.insert(arguments.end(), {"--sign", key});
    arguments.push_back(kSample + "/files");
    ProgramResult packed = Mksetup(arguments);
    ASSERT_EQ(packed.status, 0) << packed.err;
  }
  // Leaves the secret key at path(name) and the public key beside it with ".pub" added. Like Pack
  // it returns void, as the ASSERT macros require, and a failed ASSERT ends only the helper, not
  // the calling test.
  void NewKey(const std::string &name) {
    ProgramResult made = Mksetup({"--new-key", path(name)});
    ASSERT_EQ(made.status, 0) << made.err;
  }
  // Runs a setup file; extra replaces the values of the pinned variables it names.
  ProgramResult Setup(const std::string &file, const std::vector<std::string> &arguments,
                      const std::vector<std::pair<std::string, std::string>> &extra = {}) {
    testing_support::MakeDirs(home());
    testing_support::MakeDirs(path("tmp"));
    std::vector<std::pair<std::string, std::string>> environment{
        {"HOME", home()}, {"ARQ_DRIVE_C", home()}, {"XDG_CONFIG_HOME", home() + "/.config"},
        {"XDG_DATA_HOME", home() + "/.local/share"}, {"XDG_DESKTOP_DIR", home() + "/Desktop"},
        {"TMP", path("tmp")}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"VELTRANE_VERIFY_KEY", ""}};
    // Only variables already in the list are replaced; a name missing from it is dropped without a
    // word. VELTRANE_VERIFY_KEY therefore needs its entry above, or the tests could not set it.
    for (const auto &[name, value] : extra)
      for (auto &variable : environment)
        if (variable.first == name) variable.second = value;
    return testing_support::RunProgram(file, arguments, environment);
  }

  TempDir scratch_;
};

// The value of a "field: value" line of --info.
std::string Field(const std::string &info, const std::string &field) {
  // Takes the first match anywhere in the text. For "version: 1.0\n" the match is at 0, the value
  // starts at 7 + 2 = 9 and the newline is at 12, which gives the three characters "1.0". A
  // missing field gives an empty string, the same as an empty value; a last line without a newline
  // is taken to its end.
  size_t at = info.find(field + ": ");
  if (at == std::string::npos) return "";
  at += field.size() + 2;
  return info.substr(at, info.find('\n', at) - at);
}

TEST_F(Signing, NewKeyKeepsTheSecretPrivateAndNeverReplacesIt) {
  ProgramResult made = Mksetup({"--new-key", path("vendor")});
  ASSERT_EQ(made.status, 0) << made.err;
  std::string secret = ReadFile(path("vendor"));
  // A 28-character label, 128 digits and one closing character make 157. This must be an ASSERT:
  // substr below throws when the text is shorter than 28, and an empty seed would be found in any
  // output.
  ASSERT_EQ(secret.size(), 28 + 128 + 1u);
  std::string seed = secret.substr(28, 64);
  EXPECT_EQ(made.out.find(seed), std::string::npos);
  EXPECT_EQ(made.err.find(seed), std::string::npos);
  struct stat status;
  ASSERT_EQ(stat(path("vendor").c_str(), &status), 0);
  // The mask drops the file type bits, leaving the permissions: read and write for the owner,
  // nothing for group and others.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_NE(made.out.find("fingerprint "), std::string::npos) << made.out;

  // The same path a second time must fail, and the bytes on disk must still be those read after
  // the first call.
  ProgramResult again = Mksetup({"--new-key", path("vendor")});
  EXPECT_EQ(again.status, 2);
  EXPECT_NE(again.err.find("never replaced"), std::string::npos) << again.err;
  EXPECT_EQ(ReadFile(path("vendor")), secret);
}

TEST_F(Signing, InfoTellsProductPayloadDigestAndSigner) {
  NewKey("vendor");
  Pack(path("signed.run"), path("vendor"));
  Pack(path("unsigned.run"), "");
  std::string bytes = ReadFile(path("signed.run"));
  ProgramResult info = Setup(path("signed.run"), {"--info"});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_EQ(Field(info.out, "product"), "Alpha Writer");
  EXPECT_EQ(Field(info.out, "version"), "1.0");
  // A setup file is the stub, then the archive, then a 152-byte trailer. With a stub of 1000 bytes
  // and a file of 1652, the payload would be 1652 - 152 - 1000 = 500 bytes.
  size_t payload = bytes.size() - 152 - ReadFile(kStub).size();
  EXPECT_EQ(Field(info.out, "payload"), std::to_string(payload) + " bytes");
  // The digest covers stub and archive but not the trailer, and is worked out here independently
  // of the setup program.
  EXPECT_EQ(Field(info.out, "digest"), "SHA-256 " + testing_support::Sha256Hex(bytes.substr(0, bytes.size() - 152)) +
                                           " (matches)");
  // The fingerprint is the SHA-256 of the public key's 32 bytes.
  std::string publicHex = ReadFile(path("vendor.pub")).substr(28, 64);
  std::string publicKey;
  // Two hex digits become one byte, so "4a" gives 74 and the 64 digits give 32 bytes. Hashing the
  // hex text itself would give another fingerprint.
  for (size_t i = 0; i < publicHex.size(); i += 2)
    publicKey += static_cast<char>(std::stoi(publicHex.substr(i, 2), nullptr, 16));
  EXPECT_EQ(Field(info.out, "signed"), "yes, key fingerprint " + testing_support::Sha256Hex(publicKey));

  ProgramResult plain = Setup(path("unsigned.run"), {"--info"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(Field(plain.out, "signed"), "no");
  // Program and archive are the same; only the trailer tells the two apart.
  std::string unsignedBytes = ReadFile(path("unsigned.run"));
  EXPECT_EQ(unsignedBytes.substr(0, unsignedBytes.size() - 152), bytes.substr(0, bytes.size() - 152));
}

TEST_F(Signing, SignedWithTheKeyAskedForInstalls) {
  NewKey("vendor");
  Pack(path("signed.run"), path("vendor"));
  ProgramResult check = Setup(path("signed.run"), {"--verify-key", path("vendor.pub"), "--check"});
  EXPECT_EQ(check.status, 0) << check.err;
  // Here the key comes from the variable and in the checks around it from the option, so both ways
  // are seen to accept the right key.
  ProgramResult run = Setup(path("signed.run"), {"--unattended"}, {{"VELTRANE_VERIFY_KEY", path("vendor.pub")}});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(ReadFile(home() + "/Veltrane/Alpha/alpha.ini"), ReadFile(kSample + "/files/alpha.ini"));
  ProgramResult info = Setup(path("signed.run"), {"--info", "--verify-key", path("vendor.pub")});
  EXPECT_EQ(info.status, 0);
  EXPECT_EQ(Field(info.out, "signature"), "verified with the key asked for");
}

TEST_F(Signing, AnotherKeyOrNoSignatureIsRefusedBeforeAnythingIsWritten) {
  NewKey("vendor");
  NewKey("intruder");
  Pack(path("intruder.run"), path("intruder"));
  Pack(path("unsigned.run"), "");
  struct Case {
    const char *what;
    std::string file;
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::string>> environment;
  };
  // In the last row the variable names the key that did sign the file, so it alone would let the
  // run through; the refusal shows that the option decides.
  const Case cases[] = {
      {"another key, option", path("intruder.run"), {"--verify-key", path("vendor.pub")}, {}},
      {"another key, variable", path("intruder.run"), {}, {{"VELTRANE_VERIFY_KEY", path("vendor.pub")}}},
      {"not signed, option", path("unsigned.run"), {"--verify-key", path("vendor.pub")}, {}},
      {"the option wins over the variable", path("intruder.run"), {"--verify-key", path("vendor.pub")},
       {{"VELTRANE_VERIFY_KEY", path("intruder.pub")}}},
  };
  for (const Case &row : cases) {
    SCOPED_TRACE(row.what);
    std::vector<std::string> arguments = row.arguments;
    arguments.push_back("--unattended");
    ProgramResult run = Setup(row.file, arguments, row.environment);
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    EXPECT_NE(run.out.find(kRefusal), std::string::npos) << run.out;
    // All rows share one home, so these checks also cover what earlier rows might have left there.
    EXPECT_FALSE(Exists(home() + "/Veltrane"));
    EXPECT_FALSE(Exists(home() + "/.config/veltrane"));
    // --check and --info get the same refusal, although neither is asked to install.
    std::vector<std::string> check = row.arguments;
    check.push_back("--check");
    EXPECT_EQ(Setup(row.file, check, row.environment).status, 2);
    std::vector<std::string> info = row.arguments;
    info.push_back("--info");
    EXPECT_EQ(Setup(row.file, info, row.environment).status, 2);
  }
  // The signer's own key, and no key at all, let the same file run.
  EXPECT_EQ(Setup(path("intruder.run"), {"--verify-key", path("intruder.pub"), "--check"}).status, 0);
  // With no key asked for, a signature by an unknown key is no obstacle.
  EXPECT_EQ(Setup(path("intruder.run"), {"--check"}).status, 0);
}

TEST_F(Signing, AKeyFileThatCannotBeReadStopsTheRun) {
  Pack(path("unsigned.run"), "");
  // The label is right, but two digits stand where a public key has 64, so this file fails on its
  // content and missing.pub on opening.
  testing_support::WriteFile(path("bad.pub"), "veltrane-ed25519-public-key 00\n");
  for (const std::string &key : {path("missing.pub"), path("bad.pub")}) {
    ProgramResult run = Setup(path("unsigned.run"), {"--verify-key", key, "--unattended"});
    EXPECT_EQ(run.status, 2) << key;
    // Status 2 alone would not tell this from the refusal of an unsigned file; the key's path in
    // the message does.
    EXPECT_NE(run.err.find(key), std::string::npos) << run.err;
    EXPECT_FALSE(Exists(home() + "/Veltrane"));
  }
  // Signing with a file that is not a secret key writes nothing.
  ProgramResult packed = Mksetup({"-o", path("out.run"), "--script", kSample + "/setup.ins", "--sign", path("bad.pub"),
                                  kSample + "/files"});
  EXPECT_EQ(packed.status, 2);
  // The failed signing must not leave even a partial or unsigned setup file at the output path.
  EXPECT_FALSE(Exists(path("out.run")));
}

}  // namespace
