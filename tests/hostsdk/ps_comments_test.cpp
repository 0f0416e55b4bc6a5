// The comment scanner, the line buffer and the line reader, over memory
// streams, with profiles on the stand-in host's tracked heap.
#include <string.h>

#include <string>

#include "case_name.h"
#include "host_fixture.h"
#include "ps_comments.h"
#include "util.h"

namespace {

using ovsdk::detail::LineReader;
using ovsdk::detail::scanForPSComments;
using test_support::operator<<;

// A record, a memory stream and a reader over text; the first line is
// already in the line buffer, as the file scan hands it over.
class Comments : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    InstallHost();
    // A zeroed record lets a test tell a field the scanner left alone from one it set, and gives
    // TearDown a null profile pointer when nothing was extracted.
    memset(&info_, 0, sizeof info_);
  }
  void TearDown() override {
    // The scanner hands the profile over to the record's owner, so it goes back to the host's heap
    // here, before the base class's TearDown runs.
    if (info_.iccProfile != nullptr) OvSDK_Free(info_.iccProfile);
    HostTest::TearDown();
  }
  // The scanner's answer for the first line of text, or -(error code).
  long ScanText(const std::string& text, bool extractIcc = true, size_t* lineLength = nullptr) {
    Util::MemStream stream(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                           Util::MemStream::ReadOnly, Util::TypeBinary);
    Util::StreamBuffer8 buffer(stream, 0);
    LineReader reader(buffer);
    commandbuf line;
    reader.next(line);
    long result;
    try {
      result = scanForPSComments(reader, line, &info_, extractIcc);
    } catch (long code) {
      // The scanner throws its error codes as long. Negating them keeps them apart from the normal
      // answers 0 and 1, so code 6 comes back as -6.
      result = -code;
    }
    // The scanner may change the line it was given, so its length is reported as it stands after
    // the scan, also after a throw.
    if (lineLength != nullptr) *lineLength = line.length;
    return result;
  }
  std::string Profile() const {
    // The length comes from the record because a profile may hold zero bytes, which would end a C
    // string early.
    return std::string(static_cast<const char*>(info_.iccProfile), static_cast<size_t>(info_.iccProfileLength));
  }
  OvSDK_PSFileInfo info_;
};

// Members given as {} in the table are zero, so each row also checks that the line touched no
// field other than those it names.
struct LineCase {
  const char* name;
  const char* line;
  long result;
  double box[4];
  double hiRes[4];
  int pages;
  int plates[5];  // cmyk, c, m, y, k
};

class CommentLines : public Comments, public ::testing::WithParamInterface<LineCase> {};

TEST_P(CommentLines, Dispatch) {
  const LineCase& c = GetParam();
  EXPECT_EQ(ScanText(std::string(c.line) + "\n"), c.result);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(info_.boundingBox[i], c.box[i]) << i;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(info_.hiResBoundingBox[i], c.hiRes[i]) << i;
  EXPECT_EQ(info_.pages, c.pages);
  const int32_t plates[5] = {info_.cmykProcess, info_.cyanPlate, info_.magentaPlate, info_.yellowPlate,
                             info_.blackPlate};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(plates[i], c.plates[i]) << i;
}

// An answer of 1 means the keyword was recognised, not that a value was stored: (atend), three
// numbers instead of four, or a named medium leave the box at zero. Keywords must start the line
// and match in case. A single plate line sets its own flag and cmykProcess as well.
INSTANTIATE_TEST_SUITE_P(
    Table, CommentLines,
    ::testing::Values(
        LineCase{"box", "%%BoundingBox: 0 0 612 792", 1, {0, 0, 612, 792}, {}, 0, {}},
        LineCase{"boxAtend", "%%BoundingBox: (atend)", 1, {}, {}, 0, {}},
        LineCase{"boxThreeNumbers", "%%BoundingBox: 0 0 612", 1, {}, {}, 0, {}},
        LineCase{"boxNoSpace", "%%BoundingBox:10 20 30 40", 1, {10, 20, 30, 40}, {}, 0, {}},
        LineCase{"boxFractions", "%%BoundingBox: -1.5 2.25 3e2 4", 1, {-1.5, 2.25, 300, 4}, {}, 0, {}},
        LineCase{"hiRes", "%%HiResBoundingBox: 1.5 2.5 3.5 4.5", 1, {}, {1.5, 2.5, 3.5, 4.5}, 0, {}},
        LineCase{"media", "%%DocumentMedia: 0 0 595 842", 1, {0, 0, 595, 842}, {}, 0, {}},
        LineCase{"mediaNamed", "%%DocumentMedia: A4 595 842 0 () ()", 1, {}, {}, 0, {}},
        LineCase{"pageBox", "%%PageBoundingBox: 1 2 3 4", 1, {}, {}, 0, {}},
        LineCase{"otherCase", "%%boundingbox: 0 0 1 1", 0, {}, {}, 0, {}},
        LineCase{"leadingSpace", " %%BoundingBox: 0 0 1 1", 0, {}, {}, 0, {}},
        LineCase{"process", "%%DocumentProcessColors: Cyan Magenta Yellow Black", 1, {}, {}, 0, {1, 0, 0, 0, 0}},
        LineCase{"processPartial", "%%DocumentProcessColors: Cyan Magenta", 0, {}, {}, 0, {}},
        LineCase{"cyan", "%%CyanPlate: c.ps", 1, {}, {}, 0, {1, 1, 0, 0, 0}},
        LineCase{"magenta", "%%MagentaPlate: m.ps", 1, {}, {}, 0, {1, 0, 1, 0, 0}},
        LineCase{"yellow", "%%YellowPlate: y.ps", 1, {}, {}, 0, {1, 0, 0, 1, 0}},
        LineCase{"black", "%%BlackPlate: 1", 1, {}, {}, 0, {1, 0, 0, 0, 1}},
        LineCase{"pages", "%%Pages: 3", 1, {}, {}, 3, {}},
        LineCase{"pagesAtend", "%%Pages: (atend)", 1, {}, {}, 0, {}},
        LineCase{"strayEnd", "%%EndICCProfile", 0, {}, {}, 0, {}},
        LineCase{"program", "0 0 moveto clip", 0, {}, {}, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Comments, KeywordLengthsAreSetAtLoad) {
  // The lengths include the leading percent signs and, where there is one, the colon:
  // %%BoundingBox: gives 14. The 50 fits the process colours line with all four names, which is
  // why the table's line with only Cyan and Magenta is not recognised.
  const size_t expected[13] = {14, 16, 18, 19, 8, 11, 50, 12, 15, 14, 13, 18, 15};
  for (int i = 0; i < 13; ++i) EXPECT_EQ(ovsdk::detail::keywordLength(i), expected[i]) << i;
}

TEST_F(Comments, LaterBoxesReplaceEarlierOnes) {
  // Each ScanText call has its own stream but they share info_, so the second call meets the
  // values stored by the first.
  EXPECT_EQ(ScanText("%%BoundingBox: 1 2 3 4\n"), 1);
  EXPECT_EQ(ScanText("%%DocumentMedia: 5 6 7 8\n"), 1);
  EXPECT_EQ(info_.boundingBox[0], 5);
  EXPECT_EQ(info_.boundingBox[3], 8);
}

TEST_F(Comments, OnlyTheFirstNonZeroImageDataCounts) {
  EXPECT_EQ(ScanText("%ImageData: 0 1 1 1 1 1\n"), 1);
  // A first value of 0 leaves the record open for a later line, even though the other numbers of
  // this line were stored.
  EXPECT_EQ(info_.imageData[0], 0);
  EXPECT_EQ(info_.imageData[1], 1);
  EXPECT_EQ(ScanText("%ImageData: 100 200 8 3 0 1 2\n"), 1);
  // The line carries seven numbers but only six are stored, so the last entry stays 0 and not 2.
  const int32_t want[7] = {100, 200, 8, 3, 0, 1, 0};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(info_.imageData[i], want[i]) << i;
  EXPECT_EQ(ScanText("%ImageData: 5 5 5 5 5 5\n"), 1);
  // The first entry is now 100, so the line of fives is recognised, with answer 1, but changes
  // nothing.
  EXPECT_EQ(info_.imageData[0], 100);
}

TEST_F(Comments, NumbersAreReadInTheCLocale) {
  // A host in a decimal-comma locale must not change how files read.
  const char* old = setlocale(LC_NUMERIC, nullptr);
  // The name is copied at once because a later setlocale call may overwrite the string the pointer
  // refers to.
  const std::string saved = old != nullptr ? old : "C";
  const bool haveComma = setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  // Under a decimal comma, a locale-dependent parse of 0.5 would stop at the point and give 0.
  EXPECT_EQ(ScanText("%%HiResBoundingBox: 0.5 1.25 2 3\n"), 1);
  // The locale belongs to the whole process, so it is put back before the checks and for the tests
  // that follow.
  setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(info_.hiResBoundingBox[0], 0.5);
  EXPECT_EQ(info_.hiResBoundingBox[1], 1.25);
  if (!haveComma) GTEST_LOG_(INFO) << "no de_DE locale here; checked in the C locale only";
}

// The expected bytes carry their own length because one row expects four zero bytes.
struct ProfileCase {
  const char* name;
  const char* block;
  bool extract;
  long result;  // 1, or -(error code)
  const char* bytes;
  size_t length;
};

class ProfileBlocks : public Comments, public ::testing::WithParamInterface<ProfileCase> {};

TEST_P(ProfileBlocks, Decode) {
  const ProfileCase& c = GetParam();
  // The start value 99 makes sure that a length of 0 below was really reported by the scan.
  size_t lineLength = 99;
  EXPECT_EQ(ScanText(c.block, c.extract, &lineLength), c.result);
  if (c.result == 1) {
    // A block that was read to its end leaves the line empty, so a caller that copies lines has
    // nothing to write for it.
    EXPECT_EQ(lineLength, 0u);
    EXPECT_EQ(Profile(), std::string(c.bytes, c.length));
    // Even a profile of no bytes gets a heap block, as the row named empty shows. Null means that
    // extraction was off.
    EXPECT_EQ(info_.iccProfile != nullptr, c.extract);
  } else {
    EXPECT_EQ(info_.iccProfile, nullptr);
    // A block allocated before the error was found must have been given back, so the host's heap
    // holds nothing.
    EXPECT_EQ(ovhost::LiveBlocks(), 0u);
  }
}

// The declared length is not enforced: -1 passes, and so does 10 for a two-byte profile. Without a
// named encoding the data is read as ASCII85. A short last group gives one byte fewer than its
// characters: 88/ has the digits 23, 23 and 14 and yields the two bytes Hi. With extraction off
// the data lines are not checked, so a bad one passes, but the end line is still required.
INSTANTIATE_TEST_SUITE_P(
    Table, ProfileBlocks,
    ::testing::Values(
        ProfileCase{"hex", "%%BeginICCProfile: (sRGB) -1 Hex\n% 0A0b\n% 0c\n%%EndICCProfile\n", true, 1,
                    "\x0A\x0B\x0C", 3},
        ProfileCase{"hexCrLf", "%%BeginICCProfile: (sRGB) 3 Hex\r\n% 0A 0B\r\n% 0C\r\n%%EndICCProfile\r\n", true, 1,
                    "\x0A\x0B\x0C", 3},
        ProfileCase{"ascii85", "%%BeginICCProfile: (sRGB) -1 ASCII85\n% &i<X6\n%%EndICCProfile\n", true, 1,
                    "\x12\x34\x56\x78", 4},
        ProfileCase{"ascii85Zero", "%%BeginICCProfile: (p) 4 ASCII85\n% z\n%%EndICCProfile\n", true, 1,
                    "\0\0\0\0", 4},
        ProfileCase{"ascii85Partial", "%%BeginICCProfile: (p) 2 ASCII85\n% 88/\n%%EndICCProfile\n", true, 1, "Hi", 2},
        ProfileCase{"nestedName", "%%BeginICCProfile: (a (b) c) 10\n% 88/\n%%EndICCProfile\n", true, 1, "Hi", 2},
        ProfileCase{"empty", "%%BeginICCProfile: (e) 0 Hex\n%%EndICCProfile\n", true, 1, "", 0},
        ProfileCase{"noSpace", "%%BeginICCProfile: (sRGB) -1 Hex\n%0A0B\n%%EndICCProfile\n", true, -6, "", 0},
        ProfileCase{"noSpaceSkipped", "%%BeginICCProfile: (sRGB) -1 Hex\n%0A0B\n%%EndICCProfile\n", false, 1, "", 0},
        ProfileCase{"noParenthesis", "%%BeginICCProfile: sRGB -1 Hex\n% 00\n%%EndICCProfile\n", true, -6, "", 0},
        ProfileCase{"unmatched", "%%BeginICCProfile: (sRGB -1 Hex\n% 00\n%%EndICCProfile\n", true, -6, "", 0},
        ProfileCase{"unknownEncoding", "%%BeginICCProfile: (p) 1 Binary\n% 00\n%%EndICCProfile\n", true, -6, "", 0},
        ProfileCase{"badDigit", "%%BeginICCProfile: (p) 1 Hex\n% 0G\n%%EndICCProfile\n", true, -6, "", 0},
        ProfileCase{"oddDigits", "%%BeginICCProfile: (p) 1 Hex\n% 0A0\n%%EndICCProfile\n", true, -6, "", 0},
        ProfileCase{"noEnd", "%%BeginICCProfile: (p) 1 Hex\n% 0A\n", true, -6, "", 0},
        ProfileCase{"noEndSkipped", "%%BeginICCProfile: (p) 1 Hex\n% 0A\n", false, -6, "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Comments, SecondProfileFreesTheFirst) {
  const std::string text =
      "%%BeginICCProfile: (a) 1 Hex\n% 01\n%%EndICCProfile\n"
      "%%BeginICCProfile: (b) 2 Hex\n% 0203\n%%EndICCProfile\n";
  Util::MemStream stream(reinterpret_cast<const unsigned char*>(text.data()), text.size(), Util::MemStream::ReadOnly,
                         Util::TypeBinary);
  Util::StreamBuffer8 buffer(stream, 0);
  LineReader reader(buffer);
  commandbuf line;
  reader.next(line);
  EXPECT_EQ(scanForPSComments(reader, line, &info_, true), 1);
  // The first scan stopped right behind its end line, so this call delivers the second header.
  reader.next(line);
  EXPECT_EQ(scanForPSComments(reader, line, &info_, true), 1);
  EXPECT_EQ(Profile(), "\x02\x03");
  // One live block, not two: storing the second profile released the first.
  EXPECT_EQ(ovhost::LiveBlocks(), 1u);
}

TEST_F(Comments, ProfileBlockStaysInsideTheReadersBudget) {
  const std::string block = "%%BeginICCProfile: (p) 1 Hex\n% 0A\n";
  const std::string text = block + "%%EndICCProfile\n";
  Util::MemStream stream(reinterpret_cast<const unsigned char*>(text.data()), text.size(), Util::MemStream::ReadOnly,
                         Util::TypeBinary);
  Util::StreamBuffer8 buffer(stream, 0);
  // The budget ends exactly before the end line. The stream still holds that line, but the reader
  // must act as if the data were over.
  LineReader reader(buffer, block.size());
  commandbuf line;
  reader.next(line);
  EXPECT_THROW(scanForPSComments(reader, line, &info_, true), long);
  EXPECT_EQ(reader.budget(), 0u);
}

TEST_F(Comments, NextLineKeepsTerminatorsAndSplitsCrLf) {
  const std::string text = "a\r\nbc\rd\n\nlast";
  Util::MemStream stream(reinterpret_cast<const unsigned char*>(text.data()), text.size(), Util::MemStream::ReadOnly,
                         Util::TypeBinary);
  Util::StreamBuffer8 buffer(stream, 0);
  commandbuf line;
  std::vector<std::string> lines;
  while (line.nextLine(buffer) > 0) lines.emplace_back(line.data, line.length);
  // A CR ends a line by itself, so the LF of a CR LF pair becomes a line of one byte. The last
  // line needs no terminator.
  EXPECT_EQ(lines, (std::vector<std::string>{"a\r", "\n", "bc\r", "d\n", "\n", "last"}));
  EXPECT_EQ(line.nextLine(buffer), 0);
}

TEST_F(Comments, ReaderAgreesWithNextLineAndHonoursItsBudget) {
  std::string text;
  // Line lengths run from 0 to 96 and every third line ends in CR LF, so line ends fall at many
  // different offsets in the buffer.
  for (int i = 0; i < 3000; ++i) text += std::string(static_cast<size_t>(i % 97), 'x') + (i % 3 ? "\n" : "\r\n");
  text += std::string(10000, 'y');
  // Both ways of reading run over the same text with a bar after each line. The text itself has no
  // bar, so equal results mean equal line breaks and not just equal bytes. The budget matters only
  // when reader is true.
  auto lines = [&](bool reader, size_t budget) {
    Util::MemStream stream(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                           Util::MemStream::ReadOnly, Util::TypeBinary);
    Util::StreamBuffer8 buffer(stream, 0);
    LineReader r(buffer, budget);
    commandbuf line;
    std::string all;
    while ((reader ? static_cast<long>(r.next(line)) : line.nextLine(buffer)) > 0)
      all += std::string(line.data, line.length) + "|";
    return all;
  };
  EXPECT_EQ(lines(true, LineReader::kUnbounded), lines(false, 0));
  const std::string cut = lines(true, 5000);
  std::string joined;
  for (char c : cut)
    if (c != '|') joined += c;
  // The budget counts bytes, terminators included, and may cut a line in the middle. With the bars
  // removed, exactly the first 5000 bytes remain.
  EXPECT_EQ(joined, text.substr(0, 5000));
}

TEST_F(Comments, LineBufferGrowsAndRefusesPastItsLimit) {
  commandbuf line(10000);
  const std::string big(9000, 'z');
  line.append(big.data(), big.size());
  EXPECT_EQ(line.length, 9000u);
  // Capacity must exceed the 9000 bytes of content by at least one.
  EXPECT_GE(line.capacity, 9001u);
  EXPECT_NE(line.data, nullptr);
  // Another 9000 bytes would make 18000, past the limit of 10000 given to the constructor.
  EXPECT_THROW(line.append(big.data(), big.size()), long);
  try {
    // EXPECT_THROW checks only the type, so the append is repeated to look at the code it throws.
    line.append(big.data(), big.size());
  } catch (long code) {
    EXPECT_EQ(code, 6);
  }
  // Two refused appends have left the content length as it was.
  EXPECT_EQ(line.length, 9000u);
}

}  // namespace
