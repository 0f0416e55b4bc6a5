// The paged file reader: page counts and ends, reading through iterators,
// the locks iterators hold and the reuse of released page buffers.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "util_streams.h"

namespace {

using test_support::Wide;

class Mapfile : public test_support::TempDirTest {
 protected:
  // A file of n bytes whose byte i is (i * 7 + i / 4096) mod 251.
  std::wstring MakeFile(const std::string& name, long n) {
    std::string bytes(static_cast<size_t>(n), '\0');
    for (long i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 7 + i / 4096) % 251);
    FILE* f = fopen(dir_.Join(name).c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f == nullptr) return L"";
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    content_ = bytes;
    return Wide(dir_.Join(name));
  }
  std::string content_;
};

struct SizeCase {
  long size;
  long pages;
  long endPage;
  long endOffset;
};

TEST_F(Mapfile, PagesAndEndsFollowTheSize) {
  const SizeCase cases[] = {{10000, 3, 2, 1808}, {8192, 2, 2, 0}, {0, 0, 0, 0}, {1, 1, 0, 1}};
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.size);
    kf::mapfile m;
    ASSERT_TRUE(m.open(MakeFile("f" + std::to_string(c.size), c.size).c_str()));
    EXPECT_EQ(m.GetSize(), c.size);
    const kf::mapfile_iterator end = m.end();
    EXPECT_EQ(end.position(), c.size);
    EXPECT_TRUE(end == kf::mapfile_iterator(m.GetSlot(c.endPage), nullptr, c.endOffset));
    EXPECT_EQ(m.begin() == end, c.size == 0);
    // The end of a whole last page lies past the pages: it holds no lock.
    if (c.endPage < c.pages) {
      EXPECT_EQ(m.GetUseCount(c.endPage), 1);
    }
  }
}

TEST_F(Mapfile, IteratorsReadEveryByte) {
  kf::mapfile m;
  ASSERT_TRUE(m.open(MakeFile("f", 10000).c_str()));
  std::string read;
  for (kf::mapfile_iterator it = m.begin(), end = m.end(); it != end; ++it) read += static_cast<char>(*it);
  EXPECT_EQ(read, content_);

  std::string back;
  kf::mapfile_iterator it = m.end();
  while (it != m.begin()) back += static_cast<char>(*--it);
  EXPECT_EQ(std::string(back.rbegin(), back.rend()), content_);

  std::mt19937 rng(5);
  kf::mapfile_iterator start = m.begin();
  for (int i = 0; i < 200; ++i) {
    const long to = static_cast<long>(rng() % 10000);
    const kf::mapfile_iterator there = start + to;
    EXPECT_EQ(there.position(), to);
    EXPECT_EQ(*there, static_cast<unsigned char>(content_[to]));
    EXPECT_EQ((there - to).position(), 0);
  }
}

TEST_F(Mapfile, CrossingAPageMovesTheLockAndReleasesTheOldPage) {
  kf::mapfile m;
  ASSERT_TRUE(m.open(MakeFile("f", 10000).c_str()));
  {
    kf::mapfile_iterator it = m.begin() + 4095;
    EXPECT_EQ(m.GetUseCount(0), 1);
    EXPECT_EQ(m.GetUseCount(1), -1);  // never read
    const wchar_t* page0 = m.GetPageBuffer(0);
    ++it;
    EXPECT_EQ(it.position(), 4096);
    EXPECT_EQ(m.GetUseCount(1), 1);
    EXPECT_EQ(m.GetUseCount(0), 0);
    EXPECT_EQ(m.GetFreePageCount(), 1u);

    // The next page read takes the released buffer instead of a new one.
    kf::mapfile_iterator third = it + 4096;
    EXPECT_EQ(m.GetPageBuffer(2), page0);
    EXPECT_EQ(m.GetPageBuffer(0), nullptr);
    EXPECT_EQ(m.GetFreePageCount(), 0u);
    EXPECT_EQ(*third, static_cast<unsigned char>(content_[8192]));

    // Copies take their own lock and give it back when destroyed.
    {
      kf::mapfile_iterator copy(it);
      kf::mapfile_iterator assigned;
      assigned = third;
      EXPECT_EQ(m.GetUseCount(1), 2);
      EXPECT_EQ(m.GetUseCount(2), 2);
    }
    EXPECT_EQ(m.GetUseCount(1), 1);
    EXPECT_EQ(m.GetUseCount(2), 1);
    kf::mapfile_iterator old = it--;
    EXPECT_EQ(old.position(), 4096);
    EXPECT_EQ(it.position(), 4095);
    EXPECT_EQ(*it, static_cast<unsigned char>(content_[4095]));
    EXPECT_EQ(m.GetUseCount(0), 1);
  }
  EXPECT_EQ(m.GetUseCount(0), 0);
  EXPECT_EQ(m.GetUseCount(1), 0);
  EXPECT_EQ(m.GetUseCount(2), 0);
  EXPECT_EQ(m.GetFreePageCount(), 3u);
}

TEST_F(Mapfile, SlotsOutsideThePagesAreIgnored) {
  kf::mapfile m;
  ASSERT_TRUE(m.open(MakeFile("f", 5000).c_str()));
  m.lock(m.GetSlot(2));  // the slot past the last page
  m.unlock(m.GetSlot(2));
  m.lock(nullptr);
  m.unlock(m.GetSlot(0));  // never locked: nothing to give back
  EXPECT_EQ(m.GetUseCount(0), -1);
  EXPECT_EQ(m.GetFreePageCount(), 0u);
}

TEST_F(Mapfile, OnlyRegularFilesOpen) {
  kf::mapfile m;
  EXPECT_FALSE(m.open(Wide(dir_.path()).c_str()));
  EXPECT_FALSE(m.is_open());
  EXPECT_FALSE(m.open(Wide(dir_.Join("missing")).c_str()));
  EXPECT_FALSE(m.open(nullptr));
  ASSERT_EQ(mkfifo(dir_.Join("fifo").c_str(), 0644), 0);
  // Opened without waiting for a writer, then refused as not regular.
  const int keep = open(dir_.Join("fifo").c_str(), O_RDWR | O_NONBLOCK);
  EXPECT_FALSE(m.open(Wide(dir_.Join("fifo")).c_str()));
  close(keep);
  EXPECT_EQ(m.begin() == m.end(), true);
}

TEST_F(Mapfile, AFifoWithoutAWriterIsRefusedWithoutWaiting) {
  ASSERT_EQ(mkfifo(dir_.Join("lonely").c_str(), 0644), 0);
  const std::wstring path = Wide(dir_.Join("lonely"));
  // In a child with a deadline: an open that waits for a writer never returns.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(10);
    kf::mapfile m;
    _exit(m.open(path.c_str()) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "open did not return";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(Mapfile, OpenClosesTheFileItHadFirst) {
  static_assert(!std::is_copy_constructible<kf::mapfile>::value, "one owner of the pages");
  static_assert(!std::is_copy_assignable<kf::mapfile>::value, "one owner of the pages");
  kf::mapfile m;
  ASSERT_TRUE(m.open(MakeFile("big", 9000).c_str()));
  { kf::mapfile_iterator it = m.begin(); }
  ASSERT_TRUE(m.open(MakeFile("small", 10).c_str()));
  EXPECT_EQ(m.GetSize(), 10);
  EXPECT_EQ(m.GetFreePageCount(), 0u);
  EXPECT_EQ(*m.begin(), static_cast<unsigned char>(content_[0]));
  m.close();
  EXPECT_FALSE(m.is_open());
  m.close();
}

TEST_F(Mapfile, AShortReadZeroFillsThePage) {
  kf::mapfile m;
  ASSERT_TRUE(m.open(MakeFile("f", 6000).c_str()));
  // The file shrinks after the size was taken: page 1 has 1,904 bytes left
  // to read but finds 904.
  ASSERT_EQ(truncate(dir_.Join("f").c_str(), 5000), 0);
  kf::mapfile_iterator it = m.begin() + 4096;
  EXPECT_EQ(*(it + 903), static_cast<unsigned char>(content_[4999]));
  EXPECT_EQ(*(it + 904), 0);
  EXPECT_EQ(*(it + 1903), 0);
}

}  // namespace
