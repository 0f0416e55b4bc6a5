// Pixel formats: the table compared field by field with a second, independent
// transcription kept here as text, and the three lookups.

#include <stdint.h>
#include <stdlib.h>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cu.h"

namespace {

// id bits bytes samples family colour-mask alpha-mask working alpha-byte
// with-alpha without-alpha four channel positions | names separated by ','
const char* const kTable[] = {
    "-2  8 0 0 0 0x0000000000000000 0x0000000000000000 -2 -1 -2 -2 -1 0 0 0 |",
    " 1  8 4 3 1 0x00FFFFFF00000000 0x0000000000000000  2 -1  2  1  1 2 3 0 | RGB-24,RGB,24-bit",
    " 2  8 4 4 1 0x00FFFFFF00000000 0xFF00000000000000  2  0  2  1  1 2 3 0 | RGBA-32,RGBA,32-bit",
    " 3  8 4 4 2 0xFFFFFFFF00000000 0x0000000000000000  4 -1  4  3  0 1 2 3 | CMYK-32,CMYK",
    " 4  8 5 5 2 0xFFFFFFFF00000000 0x00000000FF000000  4  4  4  3  0 1 2 3 | CMYKA-40,CMYKA",
    " 5  8 1 1 1 0xFF00000000000000 0x0000000000000000  2 -1 -2  5  0 0 0 0 | Pal-8,Pal",
    " 6  8 1 1 3 0xFF00000000000000 0x0000000000000000  2 -1 -2  6  0 0 0 0 | Gray-8,Gray,Grayscale",
    " 7 16 2 1 1 0x7FFF000000000000 0x0000000000000000  2 -1 -2  7  1 2 3 0 | RGB-15,15-bit",
    " 8 16 2 1 1 0xFFFF000000000000 0x0000000000000000  2 -1 -2  8 -1 0 0 0 | RGB-16,16-bit",
    " 9 16 2 1 1 0x7FFF000000000000 0x8000000000000000  2 -1  9 -2 -1 0 0 0 | RGBA-16,16a-bit",
    "10 18 4 1 1 0x3FFFF00000000000 0x0000000000000000  2 -1 -2 10  1 2 3 0 | RGB-18",
    "11  8 1 1 4 0x0000000000000000 0xFF00000000000000  2  0 11 -2 -1 0 0 0 | Alpha-8,Alpha",
    "12  8 4 3 1 0x00FFFFFF00000000 0x0000000000000000  2 -1 -2 12  1 2 3 0 | HLS-24,HLS",
    "13  8 4 3 1 0x00FFFFFF00000000 0x0000000000000000  2 -1 -2 13  1 2 3 0 | HSV-24,HSV",
    "14  0 0 0 0 0x0000000000000000 0x0000000000000000 14 -1 -2 -2 -1 0 0 0 |",
};

// Splits at commas and drops empty pieces, so a row with nothing after its bar gives an empty list
// and "RGB-24,RGB,24-bit" gives three names. Each char is widened by value, which is enough
// because the names are plain ASCII.
std::vector<std::wstring> Names(const std::string& list) {
  std::vector<std::wstring> out;
  std::istringstream in(list);
  std::string name;
  while (std::getline(in, name, ',')) {
    if (!name.empty()) out.emplace_back(name.begin(), name.end());
  }
  return out;
}

// The row number is also the id passed to the lookup. For rows 1 to 14 it equals the first number
// of the text; row 0 instead holds -2, the id carried by the fallback entry.
TEST(PixelTable, EveryFieldMatchesTheSecondTranscription) {
  for (long row = 0; row < 15; ++row) {
    SCOPED_TRACE(kTable[row]);
    const std::string line = kTable[row];
    const size_t bar = line.find('|');
    // The masks are read as strings because a stream in decimal mode would take the 0 of "0x..."
    // and stop at the x, shifting every later field.
    std::istringstream in(line.substr(0, bar));
    long id, bits, bytes, samples, family, working, alphaByte, withAlpha, withoutAlpha, ch[4];
    std::string color, alpha;
    in >> id >> bits >> bytes >> samples >> family >> color >> alpha >> working >> alphaByte >>
        withAlpha >> withoutAlpha >> ch[0] >> ch[1] >> ch[2] >> ch[3];
    // Checked after the last number, so a row with too few or malformed fields stops the test here
    // and is not reported as a mismatch in the table.
    ASSERT_TRUE(in) << "bad test row";
    std::string nameList = line.substr(bar + 1);
    // The nameless rows end at the bar, so the list is empty here; find_first_not_of then gives
    // npos and erase simply clears an empty string.
    nameList.erase(0, nameList.find_first_not_of(' '));

    const CuPixelInfo* info = row == 0 ? CuPixelInfoGet(0) : CuPixelInfoGet(row);
    EXPECT_EQ(info->id, id);
    EXPECT_EQ(info->bitsPerSample, bits);
    EXPECT_EQ(info->bytesPerPixel, bytes);
    EXPECT_EQ(info->samplesPerPixel, samples);
    EXPECT_EQ(info->family, family);
    // With base 16, strtoull accepts the 0x prefix and reads the full 64 bits.
    EXPECT_EQ(info->colorMask, strtoull(color.c_str(), nullptr, 16));
    EXPECT_EQ(info->alphaMask, strtoull(alpha.c_str(), nullptr, 16));
    EXPECT_EQ(info->workingFormat, working);
    EXPECT_EQ(info->alphaByte, alphaByte);
    EXPECT_EQ(info->withAlpha, withAlpha);
    EXPECT_EQ(info->withoutAlpha, withoutAlpha);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(info->channelPositions[k], ch[k]);
      EXPECT_EQ(info->extra[k], 0);
    }
    const std::vector<std::wstring> names = Names(nameList);
    // There are four name slots in a row, and the ones after the last name must be null. The
    // ASSERT matters because building a wstring from a null pointer is undefined.
    for (size_t k = 0; k < 4; ++k) {
      if (k < names.size()) {
        ASSERT_NE(info->names[k], nullptr);
        EXPECT_EQ(std::wstring(info->names[k]), names[k]);
      } else {
        EXPECT_EQ(info->names[k], nullptr);
      }
    }
  }
}

// Code that reaches fields by offset depends on this layout. The two 64-bit masks fill bytes 24 to
// 39, and the 48 bytes from 40 to 87 lie between them and the name pointers.
TEST(PixelTable, RowsAreTwentyFiveWordsWithNativeNamePointers) {
  EXPECT_EQ(offsetof(CuPixelInfo, colorMask), 24u);  // word 6, aligned for 64 bits
  EXPECT_EQ(offsetof(CuPixelInfo, workingFormat), 40u);
  EXPECT_EQ(offsetof(CuPixelInfo, names), 88u);
}

TEST(PixelGet, NumbersOutsideTheTableGiveRowZero) {
  // 4294967297 and -4294967295 both become 1 when cut to 32 bits, so a lookup that narrowed the id
  // before its range check would wrongly give row 1. Pointers are compared, so the answer must be
  // row 0 itself and not an equal copy.
  for (long id : {0L, 15L, -1L, -2L, 4294967297L, -4294967295L}) {
    EXPECT_EQ(CuPixelInfoGet(id), CuPixelInfoGet(0)) << id;
  }
  EXPECT_EQ(CuPixelInfoGet(0)->id, -2);
  // 14 is the last number inside the table; it is a real row although it has no names.
  EXPECT_EQ(CuPixelInfoGet(14)->id, 14);
  EXPECT_EQ(CuPixelInfoGet(14)->names[0], nullptr);
}

// "RGB-2" is a prefix of "RGB-24", so a name must match over its whole length. Empty and null
// names give row 0, not row 14, which has no names either.
TEST(PixelGetByName, AnyNameOfARowIgnoringCase) {
  struct {
    const wchar_t* name;
    int id;
  } const cases[] = {{L"rgb", 1},      {L"24-bit", 1},  {L"RGB-24", 1}, {L"grayscale", 6},
                     {L"16a-bit", 9},  {L"cmyka", 4},   {L"HSV", 13},   {L"unknown", -2},
                     {L"", -2},        {nullptr, -2},   {L"RGB-2", -2}};
  for (const auto& c : cases) {
    EXPECT_EQ(CuPixelInfoGetByName(c.name)->id, c.id) << (c.name ? c.name : L"(null)");
  }
}

// The old content is replaced, not appended to. Each row from 1 to 13 gives its first name in
// table order, the nameless rows 0 and 14 give nothing, and no separator follows the last name.
TEST(PixelFormatNames, MainNamesJoinedBySeparator) {
  std::wstring out = L"old";
  CuPixelInfoGetFormatNames(&out, L",");
  EXPECT_EQ(out,
            L"RGB-24,RGBA-32,CMYK-32,CMYKA-40,Pal-8,Gray-8,RGB-15,RGB-16,RGBA-16,RGB-18,Alpha-8,HLS-24,HSV-24");
  CuPixelInfoGetFormatNames(&out, L" | ");
  // 18 is the length of the expected start, 6 + 3 + 7 + 2 characters, and shows that a separator
  // of several characters goes in whole.
  EXPECT_EQ(out.compare(0, 18, L"RGB-24 | RGBA-32 |"), 0);
  CuPixelInfoGetFormatNames(nullptr, L",");  // nothing to fill
}

}  // namespace
