// Fuzz target: the block decoder through the expansion of one compressed
// entry. Built twice: plain, and with ARQ_FUZZ_PASSWORD, where the entry is
// enciphered and the password fits its check bytes, so that every stored
// byte is deciphered before it is decoded.
//
// Input: original size (4 bytes, little-endian, the low 20 bits used so that
// one input stays small), the entry's CRC (4 bytes), a flag byte (bit 0: a
// text entry with translation on), then the stored bytes of the entry.
#include <unistd.h>

#include <string>

#include "common.h"
#include "crypt.h"
#include "fuzz_support.h"
#include "header.h"
#include "stream.h"

namespace {

constexpr size_t PREFIX_SIZE = 9;
constexpr uint32_t SIZE_MASK = (1u << 20) - 1;
#ifdef ARQ_FUZZ_PASSWORD
constexpr bool ENCIPHERED = true;
#else
constexpr bool ENCIPHERED = false;
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < PREFIX_SIZE) return 0;
  fuzz::ResetEngine();
  const std::string stored = fuzz::Scratch() + "/stored.bin";
  const std::string output = fuzz::Scratch() + "/output.bin";
  fuzz::WriteBytes(stored, data + PREFIX_SIZE, size - PREFIX_SIZE);
  unlink(output.c_str());

  auto entry = cx_NewEntry();
  entry->nMethod = CX_METHOD_COMPRESSED;
  entry->lOriginal_Size = cx_UnpackBytes(4, data) & SIZE_MASK;
  entry->lCRC = cx_UnpackBytes(4, data + 4);
  entry->lCompressed_Size = static_cast<uint32_t>(size - PREFIX_SIZE);
  bool text = (data[8] & 1) != 0;
  entry->nFlags = text ? CX_FLAG_TEXT : CX_FLAG_BINARY;
  cx_State.settings.cx_bEnable_Translation = text ? 1 : 0;
  if (ENCIPHERED) {
    fuzz::Require(cxSetPassword("fuzz") == CX_OK, "the password is refused");
    entry->nFlags |= CX_FLAG_ENCRYPTED;
    cx_MakeCheckBytes(entry.get());
  }
  snprintf(entry->szName, sizeof entry->szName, "%s", output.c_str());
  entry->hIn = cxOpenFile(stored.c_str(), CX_OPEN_READ);
  entry->hOut = cxOpenFile(output.c_str(), CX_OPEN_CREATE | CX_OPEN_WRITE | CX_OPEN_EXCLUSIVE);
  fuzz::Require(entry->hIn >= 0 && entry->hOut >= 0, "cannot open the entry's files");

  uint32_t declared = entry->lOriginal_Size;
  int16_t result = cxExpandFile(entry.get());
  if (result == CX_OK)
    fuzz::Require(static_cast<uint32_t>(cxTell(entry->hOut)) == declared, "an entry passed with another size");
  cxCloseFile(entry->hIn);
  cxCloseFile(entry->hOut);
  cxCleanup();
  return 0;
}
