// Tests of the digest trailer and the key files: the trailer's fields byte by
// byte, every way a file can fail its check (a changed byte anywhere, bytes
// appended, a cut file, a forged length or signature), digests cross-checked
// against an independent SHA-256, and key pairs that sign, verify and refuse.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "setup/keys.h"
#include "setup/trailer.h"
#include "sha256.h"
#include "tempdir.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// Seals small made-up setup files and forges them in known places, to pin down which trust result
// a given fault produces. A file is 3,017 bytes of program, 5,007 of archive and a 152-byte
// trailer. Sealed writes it, the tests alter a copy of its bytes, and Check reads the altered file
// and leaves the decoded trailer in read_. The key tests make their pairs in the same scratch
// directory, the secret key under the plain name and the public one beside it with .pub.
const std::string kProgram = std::string("\x7f" "ELF program part ", 17) + std::string(3000, 'p');
const std::string kArchive = std::string("\x67\x57\x04\x01", 4) + std::string(5000, 'a') + "end";

// A sealed file: program, archive, trailer (signed with the key file given).
std::string Sealed(const std::string &path, const std::string &secretKey = "") {
  WriteFile(path, kProgram + kArchive);
  // Opened for reading too, as the digest is taken from the bytes already in the file before the
  // trailer goes behind them.
  int fd = open(path.c_str(), O_RDWR);
  std::string error;
  EXPECT_TRUE(QsAppendTrailer(fd, kArchive.size(), secretKey, &error)) << error;
  close(fd);
  return ReadFile(path);
}

std::string Little(uint64_t value, int bytes) {
  std::string out;
  // Low byte first: 5,007 is 0x138F, so the bytes are 8F, 13 and then zeros.
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
  return out;
}

class Trailer : public ::testing::Test {
 protected:
  std::string file(const std::string &name) const { return scratch_ / name; }
  // Fills read_ as well, so what a test finds in read_ concerns its latest Check.
  QsTrust Check(const std::string &path, const QsPublicKey *key = nullptr) {
    return QsCheckSetupFile(path.c_str(), key, &read_);
  }
  QsPublicKey NewKey(const std::string &name) {
    QsPublicKey key{};
    std::string error;
    EXPECT_TRUE(QsMakeKeyPair(file(name), &key, &error)) << error;
    return key;
  }

  TempDir scratch_;
  QsTrailer read_;
};

TEST_F(Trailer, UnsignedTrailerLaysOutItsFields) {
  std::string bytes = Sealed(file("a.run"));
  ASSERT_EQ(bytes.size(), kProgram.size() + kArchive.size() + QS_TRAILER_SIZE);
  std::string trailer = bytes.substr(bytes.size() - QS_TRAILER_SIZE);
  // The digest covers the first 8,024 bytes; the trailer cannot be part of that, as it holds the
  // digest.
  std::string covered = bytes.substr(0, bytes.size() - QS_TRAILER_SIZE);
  EXPECT_EQ(trailer.substr(0, 8), std::string("VLTRAIL\x01", 8));                   // magic, version 1
  EXPECT_EQ(QsHex(reinterpret_cast<const uint8_t *>(trailer.data()) + 8, 32),        // digest
            testing_support::Sha256Hex(covered));
  EXPECT_EQ(trailer.substr(40, 8), Little(kArchive.size(), 8));                      // payload length
  EXPECT_EQ(trailer.substr(48, 8), std::string(8, '\0'));                            // flags, zero
  EXPECT_EQ(trailer.substr(56), std::string(96, '\0'));                              // no key, no signature
  EXPECT_EQ(Check(file("a.run")), QS_TRUST_OK);
  EXPECT_EQ(read_.payloadLength, kArchive.size());
  EXPECT_FALSE(read_.isSigned);
}

TEST_F(Trailer, AnyChangedOrMissingByteIsDamage) {
  const std::string good = Sealed(file("a.run"));
  const size_t end = good.size() - QS_TRAILER_SIZE;
  struct Case {
    const char *what;
    std::string bytes;
  };
  auto flipped = [&](size_t at) {
    std::string bytes = good;
    bytes[at] ^= 0x20;
    return bytes;
  };
  // With end at 8,024, end + 20 lies in the digest (bytes 8 to 39 of the trailer), end + 49 and
  // end + 53 in the eight bytes of flags and zeros, and end + 60 in the key. A byte appended
  // shifts the last 152 bytes off the trailer's start. A second trailer is well formed, but its
  // digest leaves out the first one. The trailer alone claims a payload of 5,007 bytes with none
  // in front of it.
  const Case cases[] = {
      {"first byte of the program", flipped(0)},
      {"a byte in the archive", flipped(kProgram.size() + 100)},
      {"last byte before the trailer", flipped(end - 1)},
      {"a byte of the stored digest", flipped(end + 20)},
      {"the magic", flipped(end + 2)},
      {"the version", flipped(end + 7)},
      {"an unknown flag", flipped(end + 49)},
      {"the zero field", flipped(end + 53)},
      {"a key byte of an unsigned trailer", flipped(end + 60)},
      {"a byte appended", good + "x"},
      {"a second trailer appended", good + good.substr(end)},
      {"the last byte cut", good.substr(0, good.size() - 1)},
      {"the trailer alone", good.substr(end)},
      {"shorter than a trailer", good.substr(end + 1)},
      {"no trailer at all", good.substr(0, end)},
      {"empty", ""},
  };
  for (const Case &row : cases) {
    WriteFile(file("bad.run"), row.bytes);
    EXPECT_EQ(Check(file("bad.run")), QS_TRUST_DAMAGED) << row.what;
  }
  // A file that is not there gets a result of its own, so a wrong path is not reported as damage.
  EXPECT_EQ(QsCheckSetupFile(file("missing.run").c_str(), nullptr), QS_TRUST_UNREADABLE);
}

TEST_F(Trailer, PayloadLengthMustFitInTheFile) {
  const std::string program = "program";
  // The program is 7 bytes, so the lengths are 0, 8 and the largest 64-bit value, which would wrap
  // round if the trailer's size were added to it. The digest is right in these three files, which
  // leaves the length as the only fault.
  for (uint64_t length : {uint64_t{0}, uint64_t{program.size() + 1}, ~uint64_t{0}}) {
    QsTrailer trailer;
    trailer.payloadLength = length;
    trailer.digest = QsDigestOfBytes(program.data(), program.size());
    WriteFile(file("forged.run"), program + QsEncodeTrailer(trailer));
    EXPECT_EQ(Check(file("forged.run")), QS_TRUST_DAMAGED) << length;
  }
  QsTrailer whole;
  whole.payloadLength = program.size();  // a file that is all payload is still well formed
  whole.digest = QsDigestOfBytes(program.data(), program.size());
  WriteFile(file("whole.run"), program + QsEncodeTrailer(whole));
  EXPECT_EQ(Check(file("whole.run")), QS_TRUST_OK);
}

TEST_F(Trailer, DecodeRoundTripsBothForms) {
  QsTrailer trailer;
  // Eight different bytes, so a wrong byte order or a cut to 32 bits would show.
  trailer.payloadLength = 0x0102030405060708ull;
  for (size_t i = 0; i < trailer.digest.size(); ++i) trailer.digest[i] = static_cast<uint8_t>(i * 7);
  // The unsigned pass comes first, while key and signature still have their starting values; the
  // signed pass fills both and they stay filled.
  for (bool isSigned : {false, true}) {
    trailer.isSigned = isSigned;
    if (isSigned) {
      trailer.publicKey.fill(0xA5);
      trailer.signature.fill(0x5A);
    }
    std::string bytes = QsEncodeTrailer(trailer);
    QsTrailer decoded;
    ASSERT_TRUE(QsDecodeTrailer(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), &decoded));
    EXPECT_EQ(decoded.digest, trailer.digest);
    EXPECT_EQ(decoded.payloadLength, trailer.payloadLength);
    EXPECT_EQ(decoded.isSigned, isSigned);
    EXPECT_EQ(decoded.publicKey, trailer.publicKey);
    EXPECT_EQ(decoded.signature, trailer.signature);
    EXPECT_EQ(QsEncodeTrailer(decoded), bytes);
    // A trailer one byte short, 151 of 152, must be refused and not read in part.
    EXPECT_FALSE(QsDecodeTrailer(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size() - 1, &decoded));
  }
}

TEST_F(Trailer, DigestOfALargeFileMatchesAnIndependentOne) {
  // Several read blocks and a part block: the digest streams correctly.
  std::string bytes(3 * (1 << 20) + 12345, '\0');
  // The pattern varies along the file, so blocks skipped, read twice or swapped would change the
  // digest.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  WriteFile(file("large"), bytes);
  int fd = open(file("large").c_str(), O_RDONLY);
  QsDigest digest;
  ASSERT_TRUE(QsDigestOfFile(fd, bytes.size(), &digest));
  EXPECT_EQ(QsHex(digest.data(), digest.size()), testing_support::Sha256Hex(bytes));
  EXPECT_FALSE(QsDigestOfFile(fd, bytes.size() + 1, &digest));  // past the end
  close(fd);
}

TEST_F(Trailer, SignedFileVerifiesWithItsKeyOnly) {
  QsPublicKey key = NewKey("vendor");
  QsPublicKey other = NewKey("other");
  std::string bytes = Sealed(file("signed.run"), file("vendor"));
  // No key is asked for here, so the result only says that the signature fits the key stored
  // beside it; whose key that is takes the argument used below.
  EXPECT_EQ(Check(file("signed.run")), QS_TRUST_OK);
  EXPECT_TRUE(read_.isSigned);
  EXPECT_EQ(read_.publicKey, key);
  EXPECT_EQ(QsKeyFingerprint(key), testing_support::Sha256Hex(std::string(key.begin(), key.end())));
  EXPECT_EQ(Check(file("signed.run"), &key), QS_TRUST_OK);
  EXPECT_EQ(Check(file("signed.run"), &other), QS_TRUST_OTHER_KEY);
  Sealed(file("unsigned.run"));
  // Being unsigned counts against a file only when a key is expected; without one, the first test
  // gets QS_TRUST_OK.
  EXPECT_EQ(Check(file("unsigned.run"), &key), QS_TRUST_UNSIGNED);

  const size_t end = bytes.size() - QS_TRAILER_SIZE;
  for (size_t at : {end + 88, end + 151, end + 56, end + 40}) {  // signature, key, payload length
    std::string forged = bytes;
    // Turning the lowest bit takes the payload length from 5,007 to 5,006, which still fits in the
    // file. The digest does not cover the trailer, so the signature has to cover the length for
    // this change to show.
    forged[at] ^= 0x01;
    WriteFile(file("forged.run"), forged);
    EXPECT_EQ(Check(file("forged.run")), QS_TRUST_BAD_SIGNATURE) << at;
  }
  // Another key's signature over the same file, with the key put in as well, verifies only with that key.
  std::string resigned = Sealed(file("resigned.run"), file("other"));
  EXPECT_EQ(resigned.substr(0, end), bytes.substr(0, end));
  EXPECT_EQ(Check(file("resigned.run"), &key), QS_TRUST_OTHER_KEY);
}

TEST_F(Trailer, KeyFilesAreWrittenPrivatelyAndNeverReplaced) {
  QsPublicKey key = NewKey("vendor");
  struct stat status;
  ASSERT_EQ(stat(file("vendor").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  std::string secret = ReadFile(file("vendor"));
  EXPECT_EQ(secret.rfind("veltrane-ed25519-secret-key ", 0), 0u);
  // 28 characters of prefix, 64 bytes as 128 hexadecimal digits, and the newline.
  EXPECT_EQ(secret.size(), 28 + 128 + 1u);
  EXPECT_EQ(ReadFile(file("vendor.pub")), "veltrane-ed25519-public-key " + QsHex(key.data(), key.size()) + "\n");
  // The secret key holds the public half after the seed.
  EXPECT_EQ(secret.substr(28 + 64, 64), QsHex(key.data(), key.size()));

  QsPublicKey again{};
  std::string error;
  EXPECT_FALSE(QsMakeKeyPair(file("vendor"), &again, &error));
  EXPECT_NE(error.find("never replaced"), std::string::npos) << error;
  EXPECT_EQ(ReadFile(file("vendor")), secret);
  // Only the public name is taken here; the refusal must come without leaving a secret key behind.
  WriteFile(file("lonely.pub"), "not mine");
  EXPECT_FALSE(QsMakeKeyPair(file("lonely"), &again, &error));
  EXPECT_FALSE(testing_support::Exists(file("lonely")));
  EXPECT_EQ(ReadFile(file("lonely.pub")), "not mine");
  // The full listing shows that neither refusal left a part-written or temporary file.
  EXPECT_EQ(testing_support::ListDir(scratch_.path()),
            (std::vector<std::string>{"lonely.pub", "vendor", "vendor.pub"}));

  QsPublicKey read{};
  ASSERT_TRUE(QsReadPublicKeyFile(file("vendor.pub"), &read, &error)) << error;
  EXPECT_EQ(read, key);
}

TEST_F(Trailer, MalformedKeyFilesAreRefused) {
  const std::string hex64(64, 'a');
  struct Case {
    const char *what;
    std::string content;
  };
  // The accepted form is the prefix, 64 digits and at most one newline. The last row is 28 + 64 +
  // 4,096 = 4,188 bytes.
  const Case publicCases[] = {
      {"empty", ""},
      {"another prefix", "veltrane-ed25519-secret-key " + hex64 + "\n"},
      {"a digit short", "veltrane-ed25519-public-key " + hex64.substr(1) + "\n"},
      {"a digit more", "veltrane-ed25519-public-key " + hex64 + "a\n"},
      {"not hexadecimal", "veltrane-ed25519-public-key " + std::string(63, 'a') + "g\n"},
      {"a second line", "veltrane-ed25519-public-key " + hex64 + "\n\n"},
      {"too large", "veltrane-ed25519-public-key " + hex64 + std::string(4096, ' ')},
  };
  for (const Case &row : publicCases) {
    WriteFile(file("bad.pub"), row.content);
    QsPublicKey key{};
    std::string error;
    EXPECT_FALSE(QsReadPublicKeyFile(file("bad.pub"), &key, &error)) << row.what;
    EXPECT_FALSE(error.empty()) << row.what;
  }
  WriteFile(file("good.pub"), "veltrane-ed25519-public-key " + hex64);  // the newline is optional
  QsPublicKey key{};
  std::string error;
  EXPECT_TRUE(QsReadPublicKeyFile(file("good.pub"), &key, &error)) << error;

  // A secret key whose public half was changed does not sign.
  NewKey("vendor");
  std::string secret = ReadFile(file("vendor"));
  // Digit 100 of 128 lies in the public half, which begins at digit 64. It becomes another valid
  // digit, so the form of the file stays right and only the match between seed and public half is
  // broken.
  secret[28 + 100] = secret[28 + 100] == '0' ? '1' : '0';
  WriteFile(file("damaged"), secret, 0600);
  QsTrailer trailer;
  trailer.payloadLength = 1;
  EXPECT_FALSE(QsSignTrailer(file("damaged"), &trailer, &error));
  EXPECT_NE(error.find("damaged"), std::string::npos) << error;
  EXPECT_FALSE(QsSignTrailer(file("vendor.pub"), &trailer, &error));  // a public key cannot sign
  EXPECT_FALSE(trailer.isSigned);
}

}  // namespace
