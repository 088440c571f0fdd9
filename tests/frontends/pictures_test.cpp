// Tests of the program's pictures: each decodes to the size its role fixes,
// the boxes look like an empty and a ticked box, and the XPM reader refuses
// texts it does not know instead of reading past them.
#include <gtest/gtest.h>

#include "setup/pictures.h"
#include "setup/resources.h"

namespace {

uint32_t At(const PmBitmapResource &picture, int x, int y) { return picture.pixels[y * picture.width + x]; }
uint8_t Alpha(uint32_t pixel) { return pixel & 0xFF; }
int Brightness(uint32_t pixel) { return ((pixel >> 24) & 0xFF) + ((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF); }

const PmBitmapResource &Registered(ULONG id) {
  QsRegisterPictures();
  const PmBitmapResource *picture = PmFindBitmap(id);
  EXPECT_NE(picture, nullptr) << id;
  static const PmBitmapResource none{0, 0, 0, "", nullptr};
  return picture != nullptr ? *picture : none;
}

TEST(Pictures, EachHasTheSizeOfItsRoleAndItsPixels) {
  struct Row {
    ULONG id;
    int width, height;
    const char *alt;
  };
  const Row rows[] = {{QS_BMP_SIDE, 120, 261, ""},
                      {QS_BMP_NOCHECK, 11, 11, "[ ]"},
                      {QS_BMP_CHECK, 11, 11, "[x]"},
                      {PM_POINTER_BASE + QS_PTR_ICON, 32, 32, ""}};
  for (const Row &row : rows) {
    const PmBitmapResource &picture = Registered(row.id);
    EXPECT_EQ(picture.width, row.width) << row.id;
    EXPECT_EQ(picture.height, row.height) << row.id;
    EXPECT_STREQ(picture.alt, row.alt) << row.id;
    EXPECT_NE(picture.pixels, nullptr) << row.id;
  }
}

TEST(Pictures, TheSidePictureIsOpaqueAndNotOneColour) {
  const PmBitmapResource &side = Registered(QS_BMP_SIDE);
  ASSERT_NE(side.pixels, nullptr);
  for (int i = 0; i < side.width * side.height; ++i) ASSERT_EQ(Alpha(side.pixels[i]), 0xFF) << i;
  // Darker at the top than at the bottom (the gradient), with a light glyph in the middle.
  EXPECT_LT(Brightness(At(side, 5, 5)), Brightness(At(side, 5, 255)));
  EXPECT_GT(Brightness(At(side, 60, 152 + 26)), 600);
}

TEST(Pictures, TheBoxesShowAnEmptyAndATickedBox) {
  const PmBitmapResource &empty = Registered(QS_BMP_NOCHECK), &ticked = Registered(QS_BMP_CHECK);
  ASSERT_NE(empty.pixels, nullptr);
  ASSERT_NE(ticked.pixels, nullptr);
  // Rounded corners are transparent, the edges are drawn.
  for (const PmBitmapResource *box : {&empty, &ticked}) {
    EXPECT_EQ(Alpha(At(*box, 0, 0)), 0);
    EXPECT_EQ(Alpha(At(*box, 10, 10)), 0);
    EXPECT_EQ(Alpha(At(*box, 5, 0)), 0xFF);
  }
  // The empty box is white inside; the ticked one is filled, with a white tick.
  EXPECT_EQ(At(empty, 5, 5), 0xFFFFFFFFu);
  EXPECT_EQ(At(empty, 4, 7), 0xFFFFFFFFu);
  EXPECT_NE(At(ticked, 1, 1), 0xFFFFFFFFu);
  EXPECT_EQ(At(ticked, 4, 7), 0xFFFFFFFFu);
  EXPECT_EQ(At(ticked, 8, 3), 0xFFFFFFFFu);
}

TEST(Pictures, TheReaderDecodesColoursAndTransparency) {
  const char *const xpm[] = {"3 2 3 1", "a c #FF0000", "b c #00ff80", ". c None", "ab.", ".ba"};
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  ASSERT_TRUE(QsDecodeXpm(xpm, &width, &height, &pixels));
  EXPECT_EQ(width, 3);
  EXPECT_EQ(height, 2);
  EXPECT_EQ(pixels, (std::vector<uint32_t>{0xFF0000FF, 0x00FF80FF, 0, 0, 0x00FF80FF, 0xFF0000FF}));
}

TEST(Pictures, TheReaderRefusesWhatItDoesNotKnow) {
  struct Row {
    const char *why;
    std::vector<const char *> lines;
  };
  const Row rows[] = {
      {"no header", {"x y", "a c #000000", "a"}},
      {"three characters a pixel", {"1 1 1 3", "abc c #000000", "abc"}},
      {"a colour by name", {"1 1 1 1", "a c red", "a"}},
      {"a short colour", {"1 1 1 1", "a c #FFF", "a"}},
      {"an unknown code", {"2 1 1 1", "a c #000000", "ab"}},
      {"a short row", {"2 1 1 1", "a c #000000", "a"}},
      {"a long row", {"2 1 1 1", "a c #000000", "aaa"}},
      {"a zero size", {"0 1 1 1", "a c #000000", ""}},
      {"a huge size", {"100000 1 1 1", "a c #000000", "a"}},
  };
  for (const Row &row : rows) {
    int width = -1, height = -1;
    std::vector<uint32_t> pixels{7};
    EXPECT_FALSE(QsDecodeXpm(row.lines.data(), &width, &height, &pixels)) << row.why;
    EXPECT_EQ(width, -1) << row.why;
    EXPECT_EQ(pixels, std::vector<uint32_t>{7}) << row.why;
  }
}

}  // namespace
