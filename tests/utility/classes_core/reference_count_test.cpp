// Reference counting: copies share one resource, released exactly once when
// the last copy goes, whatever the order of copies, assignments and
// destructions; assignment over the last copy releases its own resource.

#include <dirent.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "open_descriptors.h"

#include "cu_threads.h"
#include "stream_test_util.h"
#include "temp_dir.h"

namespace {

using test_support::TempDirTest;
using test_support::Wide;

// A stream that counts how often its "resource" is released.
class CountedStream : public Util::Stream {
 public:
  explicit CountedStream(int* releases) : releases_(releases) {}
  CountedStream(const CountedStream&) = default;
  CountedStream& operator=(const CountedStream& o) {
    // This check has to come first: for `a = a` on a sole owner the next line would count a
    // release although the resource lives on.
    if (SharesWith(o)) return *this;
    // The test must run before the base assignment, which joins o's count; afterwards the answer
    // would concern o's resource, not the one given up.
    if (IsLastReference()) ++*releases_;
    Util::Stream::operator=(o);
    // The counter moves with the resource, so a later release through this object is counted where
    // o's resource is counted.
    releases_ = o.releases_;
    return *this;
  }
  ~CountedStream() override {
    // The base destructor has not run yet, so this object still counts as a reference and the test
    // holds just for the final copy.
    if (IsLastReference()) ++*releases_;
  }
  long BlockRead(void*, long) override { return 0; }
  long BlockWrite(const void*, long n) override { return n; }

 private:
  // Not owned; the int must outlive each copy, because the destructor may write to it.
  int* releases_;
};

TEST(ReferenceCount, LastCopyReleasesOnceInAnyOrder) {
  for (int order = 0; order < 6; ++order) {
    int releases = 0;
    auto a = std::make_unique<CountedStream>(&releases);
    auto b = std::make_unique<CountedStream>(*a);
    auto c = std::make_unique<CountedStream>(*b);
    std::unique_ptr<CountedStream>* all[3] = {&a, &b, &c};
    // The 3! = 6 orders of destruction, as indexes into all.
    static const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (int k = 0; k < 3; ++k) {
      // Checked before each reset, so the counter must stay 0 while three, two and one copies
      // remain.
      EXPECT_EQ(releases, 0) << "order " << order;
      all[orders[order][k]]->reset();
    }
    EXPECT_EQ(releases, 1) << "order " << order;
  }
}

TEST(ReferenceCount, AssignmentReleasesTheLastCopyOnly) {
  int first = 0, second = 0;
  {
    CountedStream a(&first);
    CountedStream b(&second);
    CountedStream b2(b);
    a = b;  // a was alone: its resource goes now
    EXPECT_EQ(first, 1);
    a = a;   // self-assignment
    a = b2;  // already shares with b2
    // a, b and b2 share the second resource now, so neither assignment may release it.
    EXPECT_EQ(second, 0);
    EXPECT_TRUE(a.SharesWith(b));
  }
  // Still 1: a's destructor worked on the second resource, since a gave up the first one above.
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
}

TEST(ReferenceCount, SeekAndTellDefaultToMinusOne) {
  int releases = 0;
  CountedStream s(&releases);
  EXPECT_EQ(s.Seek(0, 0), -1);
  EXPECT_EQ(s.Tell(), -1);
}

TEST(SharedOwners, PtrAndArrayDeleteWithTheLastCopy) {
  struct Probe {
    int* deleted;
    ~Probe() { ++*deleted; }
  };
  int deleted = 0;
  {
    Util::SharedPtr<Probe> p(new Probe{&deleted});
    Util::SharedPtr<Probe> q(p);
    Util::SharedPtr<Probe> r;
    r = q;
    // p, q and r; the empty pointer r held before counts for nothing.
    EXPECT_EQ(p.use_count(), 3);
    p = p;
  }
  EXPECT_EQ(deleted, 1);
  deleted = 0;
  {
    Probe* three = new Probe[3];
    // Must happen before any element is destroyed, because ~Probe writes through this pointer and
    // new Probe[3] leaves it unset.
    for (int i = 0; i < 3; ++i) three[i].deleted = &deleted;
    Util::SharedArray<Probe> a(three);
    Util::SharedArray<Probe> b;
    b = a;
    // a gives up its share by taking an empty array; b still holds the elements, so none is
    // deleted.
    a = Util::SharedArray<Probe>();
    EXPECT_EQ(deleted, 0);
  }
  // One count per element, so the array was deleted as an array and once.
  EXPECT_EQ(deleted, 3);
}

using test_support::OpenDescriptors;

class FileAssignmentTest : public TempDirTest {};

TEST_F(FileAssignmentTest, AssigningOverTheLastCopyClosesItsDescriptorAndLock) {
  std::wstring p1 = Wide(dir_.Join("one")), p2 = Wide(dir_.Join("two"));
  int before = OpenDescriptors();
  {
    Util::File a(p1.c_str(), L"w", Util::TypeBinary);
    Util::File b(p2.c_str(), L"w", Util::TypeBinary);
    Util::File b2(b);
    a = b;
    // p1's exclusive lock is gone: another writer gets it without waiting.
    int fd = CuFileLockOpenWrite(p1.c_str(), 0);
    EXPECT_GE(fd, 0);
    // Needed for the descriptor count below to come back to its starting value.
    CuFileLockClose(fd);
    a = a;
    a = b2;
    // a and b2 share one open file and its position, so "y" lands behind "x" instead of over it.
    a.BlockWrite("x", 1);
    b2.BlockWrite("y", 1);
  }
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_EQ(test_support::ReadFileBytes(dir_.Join("two")), "xy");
}

TEST(MemStreamAssignment, AssigningOverTheLastCopyFreesItsBlock) {
  // Leaks show under the sanitizer build.
  Util::MemStream a(Util::MemStream::WriteOnly, Util::TypeBinary);
  Util::MemStream b = stream_test::Mem("abc", Util::TypeBinary);
  a.BlockWrite("zz", 2);
  a = b;
  // The length of "abc"; the two bytes written to a's former block are gone.
  EXPECT_EQ(a.Size(), 3);
  a = a;
  Util::MemStream c(b);
  // c already shares this block through b, so the assignment must leave it alive.
  c = a;
  EXPECT_EQ(c.Size(), 3);
}

}  // namespace
