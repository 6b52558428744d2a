// SPDX-License-Identifier: MIT
#include "app/RunLog.h"

#include <string>

namespace zerdix::app {

namespace {
constexpr char kResultFileName[] = "setup.log";
}

void RunLog::Open(bool enabled) {
  if (!enabled) return;
  file_ = files_.OpenForAppend(kFileName);
  if (!file_) return;
  // The START line carries the local date and time; Line and Close test file_, so they write
  // nothing unless this open succeeded.
  file_->WriteLine(">>> INFO START [" + system_.LocalDateTimeText() + "] <<< \n");
}

void RunLog::Line(std::string_view text) {
  if (!file_) return;
  std::string line(text);
  // The blank before the line feed matches the trailing " \n" of the START and END lines.
  line += " \n";
  file_->WriteLine(line);
}

void RunLog::Close(int exitCode) {
  if (!file_) return;
  file_->WriteLine(">>> INFO END [ERRLEVEL=" + std::to_string(exitCode) + "]<<< \n");
  // Resetting file_ closes the log, so later Line or Close calls write nothing.
  file_.reset();
}

bool WriteResultFile(platform::FileSystem& files, const std::string& programFolder, int exitCode) {
  // With exit code 3 the text is "[ResponseResult]\nResultCode =3\n", handed to WriteAll in a
  // single call.
  const std::string text = "[ResponseResult]\nResultCode =" + std::to_string(exitCode) + "\n";
  return files.WriteAll(files.Join(programFolder, kResultFileName),
                        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void RemoveResultFile(platform::FileSystem& files, const std::string& programFolder) {
  files.Remove(files.Join(programFolder, kResultFileName));
}

}  // namespace zerdix::app
