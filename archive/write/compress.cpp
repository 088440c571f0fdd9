// compress: writes the data of one file into the archive being built:
// compressed when that makes it smaller, stored otherwise (and at once for
// the extensions of archive and compressed formats), enciphered when a
// password is set; fills the entry record with the file's size, time and
// mode and with the sizes, CRC and check bytes of the stored bytes.
#include "compress.h"

#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include "bitio.h"
#include "common.h"
#include "crc.h"
#include "crypt.h"
#include "encode.h"
#include "segment.h"
#include "stream.h"

const char *cx_szExclude_Extensions = ".ARQ.ZIP.ZOO.ARC.ARJ.LBR.PAK.LZH.CAB";
int16_t cx_bUncompressable = 0;

namespace {

constexpr uint16_t MODE_FILE = 0x8000;
constexpr uint16_t MODE_PERMISSIONS = 0x01C0;  // read, write, execute for the owner
constexpr size_t EXTENSION_LENGTH = 4;         // the dot and three characters

// The name's extension, from its last ".", is one of the excluded ones.
bool HasExcludedExtension(const char *name) {
  const char *extension = strrchr(name, '.');
  if (extension == nullptr || strlen(extension) != EXTENSION_LENGTH) return false;
  for (const char *candidate = cx_szExclude_Extensions; strlen(candidate) >= EXTENSION_LENGTH; ++candidate)
    if (strncasecmp(candidate, extension, EXTENSION_LENGTH) == 0) return true;
  return false;
}

// Fewer bytes of the entry reached the file behind hOut than it needs: the
// drive is full. Checked only on drives that are not removable.
bool WriteIncomplete(const CX_ENTRY *entry, int64_t start, int32_t *drive) {
  const CX_FILE_SLOT *slot = cx_GetOpenFileInfo(entry->hOut);
  if (slot == nullptr || slot->pName == nullptr) return false;
  *drive = cx_HandleDrive(entry->hOut);
  if (cx_IsDriveRemovable(*drive)) return false;
  if (cx_FlushFile(entry->hOut) != CX_OK) return true;
  return start + int64_t{entry->lCompressed_Size} > cxTell(entry->hOut);
}

}  // namespace

int16_t cx_TakeSourceStatus(CX_ENTRY *entry, struct stat *status) {
  if (cx_HandleStatus(entry->hIn, status) != 0) return CX_ERR_BAD_HANDLE;
  if (status->st_size < 0 || static_cast<uint64_t>(status->st_size) > UINT32_MAX) return CX_ERR_NOT_SUPPORTED;
  entry->lOriginal_Size = static_cast<uint32_t>(status->st_size);
  entry->lTime = static_cast<uint32_t>(status->st_mtime);
  entry->wMode = static_cast<uint16_t>(MODE_FILE | (status->st_mode & MODE_PERMISSIONS));
  entry->nOwner = 0;
  entry->nGroup = 0;
  entry->nMethod = CX_METHOD_COMPRESSED;
  return CX_OK;
}

int16_t cxCompressFile(CX_ENTRY *entry) {
  if (entry->hIn < 0 || entry->hOut < 0) return CX_ERR_BAD_HANDLE;
  cx_InitializeCRCTable();
  struct stat source;
  if (cx_TakeSourceStatus(entry, &source) != CX_OK) return CX_ERR_GENERAL;
  cx_Notify(entry, cx_State.job.cx_bArchive_Has_Changed ? CX_MSG_REPLACING : CX_MSG_ADDING, 0);
  cx_DecideEncipherment(entry);
  cx_State.codec.cx_hIn = entry->hIn;
  cx_State.codec.cx_hOut = entry->hOut;
  const int64_t start = cxTell(entry->hOut);

  // A store-only job and the formats that are compressed already are stored at once.
  cx_bUncompressable = cx_State.job.cx_bStore_Only || HasExcludedExtension(entry->szName) ? 1 : 0;
  if (!cx_bUncompressable) {
    int16_t result = cx_CompressSegments(entry, source);
    if (result < 0) {
      cx_Notify(entry, result, 0);
      return result;
    }
  }
  // Storing starts again at both starts; an output that cannot go back to
  // its start (a full drive refusing to write out its buffer) is incomplete.
  bool rewound = true;
  if (cx_bUncompressable) {
    entry->nMethod = CX_METHOD_STORED;
    rewound = cxLseek(cx_State.codec.cx_hIn, 0, CX_SEEK_SET) == 0 &&
              cxLseek(cx_State.codec.cx_hOut, start, CX_SEEK_SET) == start;
    if (rewound) CX_TRY(cx_Store(entry));
  }
  int32_t drive = 0;
  if (WriteIncomplete(entry, start, &drive) || !rewound) {
    // The caller cuts the output back to the entry's start.
    (void)cxLseek(cx_State.codec.cx_hOut, start, CX_SEEK_SET);
    cx_Notify(entry, CX_ERR_WRITE_INCOMPLETE, drive);
    return CX_ERR_WRITE_INCOMPLETE;
  }
  cx_Notify(entry, CX_MSG_ADDED, 0);
  cx_State.job.cx_bArchive_Has_Changed = 0;
  if (entry->nFlags & CX_FLAG_ENCRYPTED) cx_MakeCheckBytes(entry);
  return CX_OK;
}
