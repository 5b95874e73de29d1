// The opening of a summary's profile: only a regular file is opened to be read. A FIFO that took
// a profile's place after the folder was looked at is refused at once, where a plain open would
// wait for a writer that never comes. The folder walk itself is checked by summary_folder.sh.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "files/profile_files.h"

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
    std::string message;
  };
  const Case refused[] = {
      {fifo, "not a regular file: a FIFO"},
      {"/dev/null", "not a regular file: a character device"},
      {folder, "a folder"},
      {missing, "cannot open '" + missing + "': No such file or directory"},
  };
  for (const Case& c : refused) {
    std::string message;
    FILE* stream = openRegularFile(Argument{c.file}, &message);
    EXPECT_EQ(stream, nullptr) << c.file;
    EXPECT_EQ(message, c.message);
    if (stream != nullptr) {
      std::fclose(stream);
    }
  }

  std::string message;
  FILE* stream = openRegularFile(Argument{profile}, &message);
  ASSERT_NE(stream, nullptr) << message;
  EXPECT_EQ(fcntl(fileno(stream), F_GETFL) & O_NONBLOCK, 0) << "reads would not wait for data";
  char line[32] = {};
  EXPECT_STREQ(std::fgets(line, sizeof line, stream), "windows 6.1\n");
  std::fclose(stream);
  alarm(0);

  unlink(fifo.c_str());
  unlink(profile.c_str());
  rmdir(folder.c_str());
}

}  // namespace
}  // namespace qcpu
