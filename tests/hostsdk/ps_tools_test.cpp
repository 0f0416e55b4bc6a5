// The scanner against files made by real tools: Ghostscript's eps2write,
// ps2write and pdfwrite, its bbox device as the reference for boxes,
// epstool's DOS EPS with a TIFF preview, qpdf's rotation with pdfinfo as the
// reference, and the free ICC profiles embedded in both encodings. Every
// result is also read back through psscan on the shipped plug-in.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "case_name.h"
#include "ps_test_util.h"

namespace {

using ps_test::HaveTool;
using ps_test::ScanTest;
using test_support::operator<<;
using test_support::ReadFileBytes;

// BATCH and NOPAUSE keep Ghostscript from waiting for input, which would hang the test on its
// pipe. The trailing space lets arguments be appended directly.
const char kGs[] = "gs -q -dBATCH -dNOPAUSE -dSAFER ";

// Keeps the shell from splitting or expanding a path; the path itself must not contain a single
// quote.
std::string Quote(const std::string& path) { return "'" + path + "'"; }

class ToolTest : public ScanTest {
 protected:
  void SetUp() override {
    // Comes before the tool check because TearDown also runs for a skipped test and expects the
    // host to be set up.
    ScanTest::SetUp();
    for (const char* tool : {"gs", "epstool", "qpdf", "pdfinfo", "python3"})
      if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed (./build.sh installs it)";
  }

  // Runs a tool and fails the test when it does not succeed.
  std::string Tool(const std::string& command) {
    // Run leaves status untouched when the command cannot be started, so the start value has to
    // count as failure.
    int status = -1;
    std::string out = ps_test::Run(command, &status);
    EXPECT_EQ(status, 0) << command;
    return out;
  }
  // Returns the output path, so a call can stand where the converted file's name is wanted.
  std::string Gs(const std::string& device, const std::string& in, const std::string& out) {
    Tool(kGs + std::string("-sDEVICE=") + device + " -sOutputFile=" + Quote(out) + " " + Quote(in));
    return out;
  }

  // The box Ghostscript's bbox device finds (it reports on stderr).
  std::vector<double> BboxOf(const std::string& file, bool hiRes) {
    // The order of redirections matters: stderr goes to the pipe first, then stdout is dropped;
    // the other way round both would vanish. Run appends its own "2>/dev/null", which now applies
    // to the closing "true" and not to Ghostscript, and "true" also makes the exit status 0.
    const std::string text = ps_test::Run(kGs + std::string("-sDEVICE=bbox ") + Quote(file) + " 2>&1 >/dev/null; true");
    // The leading "%%" keeps the short key from matching inside "%%HiResBoundingBox:".
    const char* key = hiRes ? "%%HiResBoundingBox:" : "%%BoundingBox:";
    // Starts at -1, so a number that could not be parsed does not pass for a real 0.
    std::vector<double> box(4, -1);
    const size_t at = text.find(key);
    if (at == std::string::npos) {
      ADD_FAILURE() << "no box from bbox for " << file << ": " << text;
      return box;
    }
    sscanf(text.c_str() + at + strlen(key), "%lf %lf %lf %lf", &box[0], &box[1], &box[2], &box[3]);
    return box;
  }

  // psscan's fields, by name.
  std::map<std::string, std::string> Psscan(const std::string& file, bool copy) {
    // Runs the program as a process of its own and splits each output line at the first space:
    // "pages 3" becomes fields["pages"] = "3", and a line without a space gets an empty value.
    std::map<std::string, std::string> fields;
    int status = -1;
    const std::string out =
        ps_test::Run(std::string(PSSCAN_EXE) + " " + Quote(file) + (copy ? " --copy" : ""), &status);
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
      const size_t space = line.find(' ');
      fields[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
    }
    // A PDF has only the fields its scan reads, and no copy.
    if (fields["isPdf"] == "1")
      EXPECT_EQ(fields.size(), 4u) << out;
    else
      EXPECT_EQ(fields.size(), copy ? 13u : 12u) << out;
    // Checked after the field counts, because indexing a map adds a missing key and would change
    // its size.
    EXPECT_EQ(status, fields["result"] == "0" ? 0 : 1) << "psscan's exit status";
    return fields;
  }

  // Boxes are compared as text, as psscan prints them. %g keeps six significant digits, so 300.0
  // reads "300", and differences beyond the sixth digit do not count.
  static std::string Box(const double* b) {
    char text[128];
    snprintf(text, sizeof text, "%g %g %g %g", b[0], b[1], b[2], b[3]);
    return text;
  }

  // psscan reports what the direct scan of the same file found.
  void ExpectPsscanAgrees(const std::string& file) {
    // Must follow a Scan of the same file, since the expected values come from info_, which the
    // next Scan overwrites.
    auto f = Psscan(file, false);
    EXPECT_EQ(f["result"], "0");
    EXPECT_EQ(f["isPdf"], std::to_string(info_.isPdf));
    EXPECT_EQ(f["boundingBox"], Box(info_.boundingBox));
    if (info_.isPdf) {
      EXPECT_EQ(f["rotate"], std::to_string(info_.rotate));
      // count looks without inserting; indexing would create the very key whose absence is tested.
      EXPECT_EQ(f.count("pages"), 0u);
    } else {
      EXPECT_EQ(f.count("rotate"), 0u);
      EXPECT_EQ(f["pages"], std::to_string(info_.pages));
      EXPECT_EQ(f["hiResBoundingBox"], Box(info_.hiResBoundingBox));
      EXPECT_EQ(f["cmykProcess"], std::to_string(info_.cmykProcess));
      EXPECT_EQ(f["iccProfileLength"], std::to_string(info_.iccProfileLength));
    }
  }
};

// Equal bytes, reported by size and first difference instead of a dump.
#define EXPECT_SAME_BYTES(a, b)                                                                      \
  do {                                                                                               \
    const std::string x_ = (a), y_ = (b);                                                            \
    size_t at_ = 0;                                                                                  \
    while (at_ < x_.size() && at_ < y_.size() && x_[at_] == y_[at_]) ++at_;                          \
    EXPECT_TRUE(x_ == y_) << #a << " (" << x_.size() << " bytes) and " << #b << " (" << y_.size()  \
                          << " bytes) differ from byte " << at_;                                     \
  } while (0)

// want must hold at least four numbers. The slack is absolute, in the units of the box, and
// applies to each side separately.
void ExpectNear(const double* got, const std::vector<double>& want, double slack, const char* what) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[static_cast<size_t>(i)], slack) << what << " " << i;
}

// A page of 300 x 400 with a clipped fill, clip given by its operator.
std::string Program(const std::string& clip, int pages = 1) {
  // The fill covers the whole page, so what shows is exactly what the clip lets through, and the
  // bbox device measures the clip.
  std::string p =
      "%!PS-Adobe-3.0\n%%Pages: " + std::to_string(pages) +
      "\n%%EndComments\n<< /PageSize [300 400] >> setpagedevice\n";
  // Each page restores the graphics state before showpage, so one page's clip does not narrow the
  // next.
  for (int i = 0; i < pages; ++i)
    p += "gsave " + clip + "\n0 0 1 setrgbcolor 0 0 300 400 rectfill grestore showpage\n";
  return p + "%%EOF\n";
}

struct ProgramCase {
  const char* name;
  const char* clip;
};
class Eps2Write : public ToolTest, public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(Eps2Write, BoxesAgreeWithTheBboxDevice) {
  const std::string eps = Gs("eps2write", Put("p.ps", Program(GetParam().clip)), Path("p.eps"));
  EXPECT_EQ(Scan(eps), 0);
  EXPECT_EQ(info_.isPdf, 0);
  EXPECT_EQ(info_.pages, 1);
  // Whole-number boxes may be rounded differently by the two programs, hence a full unit of slack;
  // the high-resolution boxes have to agree within half a unit.
  ExpectNear(info_.boundingBox, BboxOf(eps, false), 1.0, "box");
  ExpectNear(info_.hiResBoundingBox, BboxOf(eps, true), 0.5, "hiRes");
  ExpectPsscanAgrees(eps);
}

// In the evenOdd row the frame is stroked before eoclip takes effect, so the drawn area joins
// frame and triangle: it reaches up to about 110, although the triangle ends at 90.
INSTANTIATE_TEST_SUITE_P(Programs, Eps2Write,
                         ::testing::Values(ProgramCase{"rect", "20 30 180 220 rectclip"},
                                           ProgramCase{"path", "newpath 50 60 moveto 250 60 lineto 150 350 lineto closepath clip"},
                                           ProgramCase{"evenOdd", "newpath 10 10 100 100 rectstroke 5 5 moveto 120 5 lineto 120 90 lineto closepath eoclip"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToolTest, Ps2WritePagesAndPageBox) {
  // The clip equals the page, so the expected box is the page itself and can be compared exactly.
  const std::string ps = Gs("ps2write", Put("m.ps", Program("0 0 300 400 rectclip", 3)), Path("m2.ps"));
  EXPECT_EQ(Scan(ps), 0);
  EXPECT_EQ(info_.pages, 3);
  const double page[4] = {0, 0, 300, 400};
  EXPECT_EQ(Box(info_.boundingBox), Box(page));
  ExpectPsscanAgrees(ps);
}

TEST_F(ToolTest, DocumentCommentsOfARenderableProgram) {
  // The high-resolution box is the one really drawn: 10.5 + 99.25 = 109.75 and 20.25 + 199.25 =
  // 219.5. This lets Ghostscript confirm a hand-written comment.
  const std::string program =
      "%!PS-Adobe-3.0\n%%BoundingBox: 10 20 110 220\n%%HiResBoundingBox: 10.5 20.25 109.75 219.5\n"
      "%%DocumentMedia: 0 0 300 400\n%%Pages: 1\n"
      "%%DocumentProcessColors: Cyan Magenta Yellow Black\n%%CyanPlate: (c)\n%%BlackPlate: (k)\n"
      "%ImageData: 100 200 8 3 0 1 2\n%%EndComments\n"
      "10.5 20.25 99.25 199.25 rectclip 0 0 0 1 setcmykcolor 0 0 300 400 rectfill showpage\n%%EOF\n";
  const std::string file = Put("dsc.ps", program);
  EXPECT_EQ(Scan(file), 0);
  // DocumentMedia comes after BoundingBox and wins.
  const double media[4] = {0, 0, 300, 400};
  EXPECT_EQ(Box(info_.boundingBox), Box(media));
  ExpectNear(info_.hiResBoundingBox, BboxOf(file, true), 0.5, "hiRes");
  EXPECT_EQ(info_.cmykProcess, 1);
  EXPECT_EQ(info_.cyanPlate, 1);
  // Magenta is among the process colors but has no plate comment of its own, so its flag stays 0.
  EXPECT_EQ(info_.magentaPlate, 0);
  EXPECT_EQ(info_.blackPlate, 1);
  EXPECT_EQ(info_.imageData[0], 100);
  EXPECT_EQ(info_.imageData[5], 1);
  auto f = Psscan(file, false);
  EXPECT_EQ(f["cyanPlate"], "1");
  EXPECT_EQ(f["blackPlate"], "1");
  // Six numbers are taken from the line; its seventh, 2, is not, and that entry stays 0.
  EXPECT_EQ(f["imageData"], "100 200 8 3 0 1 0");
  ExpectPsscanAgrees(file);
}

// The copy of a program without profile blocks, line by line with the
// oracle: comment lines and lines of one byte stay as they are.
std::string ExpectedCopy(const std::string& program) {
  std::string out;
  for (size_t start = 0; start < program.size();) {
    size_t end = program.find_first_of("\r\n", start);
    // The last line may lack a line end; it then runs to the end of the program, and the loop
    // still finishes.
    end = end == std::string::npos ? program.size() : end + 1;
    const std::string line = program.substr(start, end - start);
    out += line.size() > 1 && line[0] != '%' ? ps_test::OracleInitclip(line) : line;
    start = end;
  }
  return out;
}

// The PostScript section of a DOS EPS, as its header gives it.
std::string Section(const std::string& dos) {
  // Puts the bytes together from the highest down: 1E 00 00 00 gives 30. The cast to unsigned char
  // keeps bytes of 0x80 and above from being sign-extended into the result.
  auto le = [&](size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(dos[at + static_cast<size_t>(i)]);
    return static_cast<size_t>(v);
  };
  // Twelve bytes are needed because the second word ends there. Anything that is not a DOS EPS
  // gives an empty string, which no scannable section is.
  if (dos.size() < 12 || dos.compare(0, 4, "\xC5\xD0\xD3\xC6") != 0) return "";
  return dos.substr(le(4), le(8));
}

TEST_F(ToolTest, DosEpsWithTiffPreviewScansAndCopiesItsSection) {
  const std::string eps = Gs("eps2write", Put("t.ps", Program("40 50 100 120 rectclip")), Path("t.eps"));
  const std::string dos = Path("t-dos.eps");
  Tool("epstool --quiet --add-tiff-preview --device tiffg3 " + Quote(eps) + " " + Quote(dos));
  // epstool rewrites the header comments: the reference is the section itself.
  const std::string section = Section(ReadFileBytes(dos));
  ASSERT_FALSE(section.empty());
  // Stored as a plain file, the section goes through the same scan without a header, and its
  // results become the reference for the DOS file.
  const std::string plainFile = Put("section.eps", section);

  std::string plainCopy, dosCopy;
  EXPECT_EQ(Scan(plainFile, true, true, &plainCopy), 0);
  // Kept by value, because the next Scan writes its results into the same info_.
  const OvSDK_PSFileInfo plain = info_;
  EXPECT_EQ(Scan(dos, true, true, &dosCopy), 0);
  EXPECT_EQ(Box(info_.boundingBox), Box(plain.boundingBox));
  EXPECT_EQ(Box(info_.hiResBoundingBox), Box(plain.hiResBoundingBox));
  EXPECT_EQ(info_.pages, plain.pages);
  // The copy holds the section only: no header, no preview.
  EXPECT_SAME_BYTES(ReadFileBytes(dosCopy), ReadFileBytes(plainCopy));
  EXPECT_SAME_BYTES(ReadFileBytes(dosCopy), ExpectedCopy(section));
  EXPECT_NE(ReadFileBytes(dosCopy).find("rectclip initclip"), std::string::npos);
  ExpectNear(info_.boundingBox, BboxOf(eps, false), 1.0, "box");
  ExpectPsscanAgrees(dos);
}

TEST_F(ToolTest, DosEpsSectionWithoutAFinalLineEnd) {
  const std::string eps = Gs("eps2write", Put("n.ps", Program("0 0 50 50 rectclip")), Path("n.eps"));
  const std::string made = Path("n-tool.eps");
  Tool("epstool --quiet --add-tiff-preview --device tiffg3 " + Quote(eps) + " " + Quote(made));
  // epstool keeps a section that ends with a line end, so one is taken off:
  // the section's last 6 bytes "%%EOF\n" become "\nclip" and the section one
  // byte shorter. The byte left behind is a digit: read with the section it
  // would turn "clip" into "clip2", which takes no initclip.
  std::string dos = ReadFileBytes(made);
  const std::string section = Section(dos);
  ASSERT_EQ(section.substr(section.size() - 6), "%%EOF\n");
  const size_t offset = dos.find(section), length = section.size();
  // Six bytes replace six, so the preview behind the section does not move and the header's
  // offsets stay right.
  dos.replace(offset + length - 6, 6, "\nclip2");
  const uint32_t shorter = static_cast<uint32_t>(length - 1);
  // Writes the new length, lowest byte first, over the header's second word at bytes 8 to 11.
  for (int i = 0; i < 4; ++i) dos[8 + static_cast<size_t>(i)] = static_cast<char>(shorter >> (8 * i));
  const std::string file = Put("n-dos.eps", dos);
  ASSERT_GT(dos.size(), offset + length + 30) << "a preview follows the section";

  std::string copy;
  EXPECT_EQ(Scan(file, true, true, &copy), 0);
  const std::string copied = ReadFileBytes(copy);
  // The tail is 18 bytes long; a shorter copy would make the subtraction below wrap around.
  ASSERT_GE(copied.size(), 20u);
  // The first newline ends the line "end"; the second is the one written in place of "%%EOF".
  const std::string tail = "end\n\nclip initclip";
  EXPECT_EQ(copied.substr(copied.size() - tail.size()), tail);
  EXPECT_SAME_BYTES(copied, ExpectedCopy(dos.substr(offset, length - 1)));
  auto f = Psscan(file, true);
  EXPECT_SAME_BYTES(ReadFileBytes(f["copy"]), copied);
  // psscan leaves its copy in a folder outside this fixture's reach, so the test removes both: the
  // file first, as rmdir takes only an empty folder.
  const std::string folder = f["copy"].substr(0, f["copy"].rfind('/'));
  remove(f["copy"].c_str());
  rmdir(folder.c_str());
}

// Another test file has a PdfCase with other fields; the unnamed namespace keeps the two types
// apart.
struct PdfCase {
  const char* name;
  const char* rotation;  // for qpdf, or empty
};
class PdfWrite : public ToolTest, public ::testing::WithParamInterface<PdfCase> {};

TEST_P(PdfWrite, MediaBoxAndRotateAgreeWithPdfinfo) {
  std::string pdf = Gs("pdfwrite", Put("d.ps", Program("10 10 100 100 rectclip")), Path("d.pdf"));
  if (*GetParam().rotation != 0) {
    const std::string rotated = Path("r.pdf");
    Tool(std::string("qpdf --rotate=") + GetParam().rotation + " " + Quote(pdf) + " " + Quote(rotated));
    pdf = rotated;
  }
  const std::string info = Tool("pdfinfo -box " + Quote(pdf));
  // Start values that pdfinfo would not report here, so a failed sscanf shows up as a mismatch.
  int rot = -1;
  double box[4] = {-1, -1, -1, -1};
  const size_t rotAt = info.find("Page rot:");
  const size_t boxAt = info.find("MediaBox:");
  // Both positions must be real before they are added to a pointer below.
  ASSERT_NE(rotAt, std::string::npos) << info;
  ASSERT_NE(boxAt, std::string::npos) << info;
  // A blank in the format matches any run of blanks, so the padding of pdfinfo's columns does not
  // matter.
  sscanf(info.c_str() + rotAt, "Page rot: %d", &rot);
  sscanf(info.c_str() + boxAt, "MediaBox: %lf %lf %lf %lf", &box[0], &box[1], &box[2], &box[3]);

  std::string copy = "unset";
  EXPECT_EQ(Scan(pdf, true, true, &copy), 0);
  EXPECT_EQ(info_.isPdf, 1);
  EXPECT_EQ(info_.rotate, rot);
  EXPECT_EQ(Box(info_.boundingBox), Box(box));
  EXPECT_EQ(copy, "");
  ExpectPsscanAgrees(pdf);
  auto f = Psscan(pdf, true);
  EXPECT_EQ(f.count("copy"), 0u) << "a PDF is never copied";
}

// The plus sign makes qpdf add the angle to the page's present rotation instead of setting it.
INSTANTIATE_TEST_SUITE_P(Rotations, PdfWrite,
                         ::testing::Values(PdfCase{"plain", ""}, PdfCase{"quarter", "+90"},
                                           PdfCase{"half", "+180"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct IccCase {
  const char* name;
  const char* profile;
  bool hex;
};
class EmbeddedProfiles : public ToolTest, public ::testing::WithParamInterface<IccCase> {};

TEST_P(EmbeddedProfiles, DecodeToTheProfileFile) {
  const std::string profilePath = std::string("/usr/share/color/icc/") + GetParam().profile;
  const std::string profile = ReadFileBytes(profilePath);
  if (profile.empty()) GTEST_SKIP() << profilePath << " missing (icc-profiles-free)";
  std::string encoded;
  if (GetParam().hex) {
    static const char digits[] = "0123456789ABCDEF";
    // Unsigned, because a negative char would index outside digits. 0x7F is written as "7F".
    for (unsigned char c : profile) {
      encoded += digits[c >> 4];
      encoded += digits[c & 15];
    }
  } else {
    // a85encode adds no start or end marks by default, so the block holds only the encoded
    // characters.
    encoded = Tool("python3 -c \"import base64,sys; sys.stdout.write(base64.a85encode(open(sys.argv[1],'rb')"
                   ".read()).decode())\" " + Quote(profilePath));
  }
  // The number given is the size of the decoded profile, not of the text that encodes it.
  std::string block = std::string("%%BeginICCProfile: (") + GetParam().profile + ") " +
                      std::to_string(profile.size()) + (GetParam().hex ? " Hex\n" : " ASCII85\n");
  // 64 characters are 32 bytes in hex, but 12 groups of five and four more characters in ASCII85,
  // so a group can run over into the next line and must be carried across the "% " prefix.
  for (size_t at = 0; at < encoded.size(); at += 64) block += "% " + encoded.substr(at, 64) + "\n";
  block += "%%EndICCProfile\n";
  const std::string before = "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 300 400\n%%EndComments\n";
  const std::string after = "0 0 300 400 rectclip 1 0 0 setrgbcolor 0 0 300 400 rectfill showpage\n";
  const std::string file = Put("icc.ps", before + block + after);
  // Still a program Ghostscript draws: the block is only comments.
  EXPECT_NEAR(BboxOf(file, false)[2], 300, 1);

  std::string copy;
  EXPECT_EQ(Scan(file, true, true, &copy), 0);
  EXPECT_EQ(Profile(), profile);
  // The block leaves no trace in the copy. The part before it is all comments and stays as it is;
  // the part after is a single line, so one call of the oracle covers it.
  EXPECT_SAME_BYTES(ReadFileBytes(copy), before + ps_test::OracleInitclip(after));
  auto f = Psscan(file, false);
  EXPECT_EQ(f["iccProfileLength"], std::to_string(profile.size()));
  // Without extraction the same file gives no profile. The earlier one is not lost when info_ is
  // overwritten, as Scan has kept its pointer for TearDown.
  EXPECT_EQ(Scan(file, false), 0);
  EXPECT_EQ(info_.iccProfile, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Profiles, EmbeddedProfiles,
                         ::testing::Values(IccCase{"sRGBHex", "sRGB.icc", true},
                                           IccCase{"sRGBAscii85", "sRGB.icc", false},
                                           IccCase{"grayHex", "Gray.icc", true},
                                           IccCase{"adobeAscii85", "compatibleWithAdobeRGB1998.icc", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToolTest, CopyUndoesTheClipForTheBboxDevice) {
  const std::string file = Put("c.ps", Program("newpath 20 30 moveto 200 30 lineto 200 250 lineto closepath clip"));
  // The triangle spans 20 to 200 and 30 to 250. The reference is one unit wider on each side and
  // the slack 1.5, which allows for rounding outward.
  ExpectNear(BboxOf(file, false).data(), {19, 29, 201, 251}, 1.5, "clipped");
  std::string copy;
  EXPECT_EQ(Scan(file, true, true, &copy), 0);
  const std::vector<double> whole = BboxOf(copy, false);
  const double page[4] = {0, 0, 300, 400};
  // With initclip behind the clip, the fill reaches the whole page again, so the copy's box is the
  // page and no longer the triangle.
  ExpectNear(page, whole, 1.0, "unclipped");
  // The same through psscan, whose copy is left in place.
  auto f = Psscan(file, true);
  // Must hold before the name is used, since the folder removed below is cut out of it.
  ASSERT_FALSE(f["copy"].empty());
  EXPECT_SAME_BYTES(ReadFileBytes(f["copy"]), ReadFileBytes(copy));
  const std::string folder = f["copy"].substr(0, f["copy"].rfind('/'));
  remove(f["copy"].c_str());
  rmdir(folder.c_str());
}

}  // namespace
