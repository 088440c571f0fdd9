// pictures: decodes the program's XPM pictures once and registers them with
// the window core under their resource numbers. The XPM texts are our own
// sources; the reader still checks every count and code it meets.
#include "setup/pictures.h"

#include <stdio.h>
#include <string.h>

#include <map>
#include <string>

#include "setup/resources.h"

namespace {

#include "setup/pictures/check.xpm"
#include "setup/pictures/icon.xpm"
#include "setup/pictures/nocheck.xpm"
#include "setup/pictures/side.xpm"

constexpr int MAX_SIDE = 4096;  // no picture of ours comes near it

// One colour line: "<code> c #RRGGBB" or "<code> c None".
bool ReadColour(const char *line, int perPixel, std::map<std::string, uint32_t> *colours) {
  if (strlen(line) < static_cast<size_t>(perPixel) + 4) return false;
  std::string code(line, static_cast<size_t>(perPixel));
  const char *value = strstr(line + perPixel, " c ");
  if (value == nullptr) return false;
  value += 3;
  unsigned red = 0, green = 0, blue = 0;
  if (strcmp(value, "None") == 0) {
    (*colours)[code] = 0;
  } else if (strlen(value) == 7 && sscanf(value, "#%2x%2x%2x", &red, &green, &blue) == 3) {
    (*colours)[code] = (red << 24) | (green << 16) | (blue << 8) | 0xFF;
  } else {
    return false;
  }
  return true;
}

bool ReadRow(const char *line, int width, int perPixel, const std::map<std::string, uint32_t> &colours,
             std::vector<uint32_t> *pixels) {
  if (strlen(line) != static_cast<size_t>(width) * static_cast<size_t>(perPixel)) return false;
  for (int x = 0; x < width; ++x) {
    auto found = colours.find(std::string(line + x * perPixel, static_cast<size_t>(perPixel)));
    if (found == colours.end()) return false;
    pixels->push_back(found->second);
  }
  return true;
}

// One picture: its resource number, size in pixels, stand-in text and source.
struct Picture {
  ULONG id;
  int width, height;
  const char *alt;
  const char *const *xpm;
  std::vector<uint32_t> pixels;  // empty until decoded, or when the source does not match the size
  PmBitmapResource resource;
};

}  // namespace

bool QsDecodeXpm(const char *const *xpm, int *width, int *height, std::vector<uint32_t> *pixels) {
  int w = 0, h = 0, count = 0, perPixel = 0;
  if (xpm == nullptr || sscanf(xpm[0], "%d %d %d %d", &w, &h, &count, &perPixel) != 4) return false;
  if (w <= 0 || h <= 0 || w > MAX_SIDE || h > MAX_SIDE || count <= 0 || perPixel < 1 || perPixel > 2) return false;
  std::map<std::string, uint32_t> colours;
  for (int i = 0; i < count; ++i)
    if (!ReadColour(xpm[1 + i], perPixel, &colours)) return false;
  std::vector<uint32_t> decoded;
  decoded.reserve(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int y = 0; y < h; ++y)
    if (!ReadRow(xpm[1 + count + y], w, perPixel, colours, &decoded)) return false;
  *width = w;
  *height = h;
  *pixels = std::move(decoded);
  return true;
}

void QsRegisterPictures() {
  // Where no picture can be drawn (a terminal, a text snapshot), a box stands as its text.
  static Picture pictures[] = {
      {QS_BMP_SIDE, 120, 261, "", side_xpm, {}, {}},
      {QS_BMP_NOCHECK, 11, 11, "[ ]", nocheck_xpm, {}, {}},
      {QS_BMP_CHECK, 11, 11, "[x]", check_xpm, {}, {}},
      {PM_POINTER_BASE + QS_PTR_ICON, 32, 32, "", icon_xpm, {}, {}},
  };
  static bool decoded = false;
  for (Picture &picture : pictures) {
    if (!decoded) {
      int width = 0, height = 0;
      if (!QsDecodeXpm(picture.xpm, &width, &height, &picture.pixels) || width != picture.width ||
          height != picture.height)
        picture.pixels.clear();
      picture.resource = PmBitmapResource{picture.id, picture.width, picture.height, picture.alt,
                                          picture.pixels.empty() ? nullptr : picture.pixels.data()};
    }
    PmRegisterBitmap(&picture.resource);
  }
  decoded = true;
}
