// pictures.h: the setup program's pictures (the wizard's side picture, its
// icon and the two boxes of the component list), drawn as XPM sources under
// setup/pictures and compiled in.
#ifndef SETUP_PICTURES_H
#define SETUP_PICTURES_H

#include <stdint.h>

#include <vector>

#include "pm/pm.h"

// Decodes an XPM image held as its C array of strings into pixels 0xRRGGBBAA
// (rows from the top; "None" is transparent). False, with nothing set, when
// the text is not an XPM image this reader knows (colours as "#RRGGBB" or None).
[[nodiscard]] bool QsDecodeXpm(const char *const *xpm, int *width, int *height, std::vector<uint32_t> *pixels);

// Makes the four pictures known to the window core.
void QsRegisterPictures();

#endif  // SETUP_PICTURES_H
