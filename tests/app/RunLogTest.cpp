// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "tests/support/ScratchDir.h"

#include <string>
#include <thread>
#include <vector>

#include "app/RunLog.h"
#include "sim/SimFileSystem.h"
#include "sim/SimSystem.h"

namespace zerdix::app {
namespace {

using sim::SimFileSystem;
using sim::SimSystem;

TEST(RunLog, NothingIsWrittenWithoutTheSwitch) {
  SimFileSystem files;
  SimSystem system;
  RunLog log(files, system);
  // Open(false) leaves the log closed, so the later Line and Close calls write nothing.
  log.Open(false);
  log.Line("SILENT=1");
  log.Close(3);
  EXPECT_FALSE(log.IsOpen());
  EXPECT_FALSE(files.Exists("log.txt"));
}

TEST(RunLog, TwoRunsAppendTwoStartEndPairs) {
  SimFileSystem files;
  SimSystem system;
  for (int exitCode : {0, 259}) {
    // Each run opens a new RunLog on the same files, and the second run's lines follow the first
    // run's, so Open appends.
    RunLog log(files, system);
    log.Open(true);
    log.Line("SILENT=1");
    log.Line("BIN=0");
    log.Close(exitCode);
  }
  // Every written line ends with a space, END carries the code given to Close, and both START
  // lines show the same time because the simulated clock did not move.
  EXPECT_EQ(files.Text("log.txt"),
            ">>> INFO START [2026-12-12 09:30:00] <<< \nSILENT=1 \nBIN=0 \n"
            ">>> INFO END [ERRLEVEL=0]<<< \n"
            ">>> INFO START [2026-12-12 09:30:00] <<< \nSILENT=1 \nBIN=0 \n"
            ">>> INFO END [ERRLEVEL=259]<<< \n");
}

TEST(RunLog, AnUnopenableLogIsNoError) {
  SimFileSystem files;
  SimSystem system;
  // Refusing the file makes Open fail quietly: the log stays closed, and Line and Close still run.
  files.Refuse("log.txt");
  RunLog log(files, system);
  log.Open(true);
  EXPECT_FALSE(log.IsOpen());
  log.Line("XF=1");
  log.Close(0);
  EXPECT_FALSE(files.Exists("log.txt"));
}

TEST(RunLog, LinesFromSeveralThreadsStayWhole) {
  SimFileSystem files;
  SimSystem system;
  RunLog log(files, system);
  log.Open(true);
  std::vector<std::thread> writers;
  // Four threads write 200 lines each into one open log.
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&log, t] {
      for (int i = 0; i < 200; ++i) log.Line("W" + std::to_string(t) + "=" + std::to_string(i));
    });
  }
  for (auto& w : writers) w.join();
  log.Close(0);
  const std::string text = *files.Text("log.txt");
  std::size_t lines = 0;
  for (std::size_t at = text.find('\n'), from = 0; at != std::string::npos;
       from = at + 1, at = text.find('\n', from)) {
    const std::string line = text.substr(from, at - from);
    ++lines;
    if (line.rfind(">>>", 0) == 0) continue;
    // A whole line starts with 'W' and ends with the added space, so a line broken by another
    // thread fails one of these checks.
    EXPECT_EQ(line.front(), 'W') << line;
    EXPECT_EQ(line.back(), ' ') << line;
  }
  // 800 written lines plus the START and END lines.
  EXPECT_EQ(lines, 4u * 200u + 2u);
}

TEST(RunLog, ResultFileBesideTheProgram) {
  SimFileSystem files;
  ASSERT_TRUE(WriteResultFile(files, "C:\\Zerdix", 0));
  // The result file is the folder joined with "\\setup.log", holding the section header and the
  // code given.
  EXPECT_EQ(files.Text("C:\\Zerdix\\setup.log"), "[ResponseResult]\nResultCode =0\n");
  RemoveResultFile(files, "C:\\Zerdix");
  EXPECT_FALSE(files.Exists("C:\\Zerdix\\setup.log"));
  files.Refuse("C:\\Zerdix\\setup.log");
  // WriteResultFile returns false when the file cannot be written.
  EXPECT_FALSE(WriteResultFile(files, "C:\\Zerdix", 4));
}

TEST(RealFileSystem, ReplacesWholeFilesAndAppendsLines) {
  platform::RealFileSystem files;
  const zerdix::test_support::ScratchDir scratch("zerdix-realfs");
  const std::string path = (scratch / "file.bin").string();
  const std::vector<std::uint8_t> first = {1, 2, 3};
  const std::vector<std::uint8_t> second = {9};
  ASSERT_TRUE(files.WriteAll(path, first));
  ASSERT_TRUE(files.WriteAll(path, second));
  // The second WriteAll replaced the first three bytes instead of appending to them.
  EXPECT_EQ(files.ReadAll(path, 10), second);
  // A limit of 0 is below the file's one byte, so ReadAll returns nullopt instead of a partial
  // read.
  EXPECT_EQ(files.ReadAll(path, 0), std::nullopt);  // longer than allowed
  {
    auto log = files.OpenForAppend(path);
    ASSERT_TRUE(log);
    // The appender closes at the end of the block, before the read below, and WriteLine here adds
    // no separator, leaving the file as 9, 'a', 'b'.
    EXPECT_TRUE(log->WriteLine("ab"));
  }
  EXPECT_EQ(files.ReadAll(path, 10), (std::vector<std::uint8_t>{9, 'a', 'b'}));
  EXPECT_TRUE(files.Remove(path));
  EXPECT_FALSE(files.Exists(path));
  // A path inside folders that do not exist fails rather than creating them.
  EXPECT_FALSE(files.WriteAll(testing::TempDir() + "/no/such/folder/x", first));
}

}  // namespace
}  // namespace zerdix::app
