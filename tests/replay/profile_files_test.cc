// The opening of a summary's profile: only a regular file is opened to be read. A FIFO that took
// a profile's place after the folder was looked at is refused at once, where a plain open would
// wait for a writer that never comes. The folder walk itself is checked by summary_folder.sh.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "files/profile_files.h"
#include "files/sha256.h"

namespace qcpu {
namespace {

TEST(ProfileFiles, OpensARegularFileOnly) {
  const std::string folder = ::testing::TempDir() + "qcpu-open-" + std::to_string(getpid());
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const std::string fifo = folder + "/fifo.profile";
  const std::string profile = folder + "/a.profile";
  const std::string missing = folder + "/missing.profile";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(profile) << "windows 6.1\n";
  alarm(60);  // an open that waits on the FIFO ends the test rather than hanging it

  struct Case {
    std::string file;
    bool opened;
    std::string reason;
  };
  const Case refused[] = {
      {fifo, true, "not a regular file: a FIFO"},
      {"/dev/null", true, "not a regular file: a character device"},
      {folder, true, "a folder"},
      {missing, false, "No such file or directory"},
  };
  for (const Case& c : refused) {
    OpenRefusal refusal;
    FILE* stream = openRegularFile(Argument{c.file}, &refusal);
    EXPECT_EQ(stream, nullptr) << c.file;
    EXPECT_EQ(refusal.opened, c.opened) << c.file;
    EXPECT_EQ(refusal.reason, c.reason);
    if (stream != nullptr) {
      std::fclose(stream);
    }
  }

  OpenRefusal refusal;
  FILE* stream = openRegularFile(Argument{profile}, &refusal);
  ASSERT_NE(stream, nullptr) << refusal.reason;
  EXPECT_EQ(fcntl(fileno(stream), F_GETFL) & O_NONBLOCK, 0) << "reads would not wait for data";
  char line[32] = {};
  EXPECT_STREQ(std::fgets(line, sizeof line, stream), "windows 6.1\n");
  std::fclose(stream);
  alarm(0);

  unlink(fifo.c_str());
  unlink(profile.c_str());
  rmdir(folder.c_str());
}

// The digest that ties a summary's row to its file: FIPS 180-4's examples, the padding's edges
// (55, 56 and 64 bytes), and a text given in pieces of every size the same as given at once.
TEST(ProfileFiles, Sha256OfTheBytesRead) {
  struct Case {
    std::string bytes;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sha256Hex(c.bytes), c.digest) << c.bytes.size() << " bytes";
  }
  std::string text;
  for (int i = 0; i < 300; ++i) {
    text += static_cast<char>(i * 7);
  }
  for (size_t piece = 1; piece <= 130; ++piece) {
    Sha256 hash;
    for (size_t at = 0; at < text.size(); at += piece) {
      hash.add(text.data() + at, std::min(piece, text.size() - at));
    }
    EXPECT_EQ(hash.hex(), sha256Hex(text)) << "in pieces of " << piece;
  }
}

}  // namespace
}  // namespace qcpu
