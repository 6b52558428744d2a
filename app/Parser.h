// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "app/ThreadParameter.h"
#include "platform/Clock.h"
#include "platform/MessagePump.h"
#include "services/HiTimer.h"

namespace zerdix::app {

// The flash worker of one drive, on a thread of its own: it prepares the session's image copy,
// chooses the download path and protocol, runs it, checks and post-processes the drive, writes its
// step tokens to the run log and leaves a result code (Result(): 0 success).
//
// The session creates it with the drive's record, then Start()s it with the handler it wants to
// run when the work is done; that handler runs on the worker thread as its very last action, so the
// session posts it on to its own thread and there Join()s the worker before it reads the result or
// destroys the worker. Nothing leaves the thread as an exception. The worker's own waits go through
// `clock` and process `pump`, a pump the worker thread may use.
class Parser {
 public:
  using FinishedHandler = std::function<void(Parser&)>;
  enum class Path : std::uint8_t { kKernelDriver, kPortIo, kCommand };

  Parser(const _STRUCT_THREAD_PARAMETER& parameter, platform::Clock& clock,
         platform::MessagePump& pump = platform::NoMessages());
  // Joins a thread still running.
  ~Parser();
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // Starts the thread. 0 when it is already started or cannot be created (then nothing ran and the
  // handler is not called).
  [[nodiscard]] bool Start(FinishedHandler onFinished);
  // Waits for the thread to end; at once when it never started or has been joined.
  void Join();
  // True once the body and the handler have run.
  [[nodiscard]] bool Finished() const { return finished_.load(); }

  // The thread body, run on the calling thread (Start runs it on the worker's thread).
  void Execute();
  // Writes `text` as one line of the run log when the record asks for a log and has one.
  void WriteStepLog(std::string_view text);

  [[nodiscard]] Path EnginePath() const { return path_; }
  // 0 when the drive was updated. Command path: the drive's flashResult (42 without a drive);
  // low-level paths: their engine's result (kEngineUnavailable when the worker has no engine).
  [[nodiscard]] int Result() const;
  [[nodiscard]] const _STRUCT_THREAD_PARAMETER& Parameter() const { return parameter_; }

 private:
  // The steps of Execute.
  [[nodiscard]] bool IsLegacyModel() const;
  // Hands the image to the kernel-driver engine and runs it; its result becomes the worker's.
  void RunKernelDriverPath();
  // The family test and, unless an exception holds, the unscramble step. 0 when the image cannot
  // be used (no image, or a scramble to remove without its table): nothing may be sent then.
  [[nodiscard]] bool PrepareImage(bool legacyModel);
  [[nodiscard]] bool RunCommandPath(bool legacyModel);
  void RunPortIoPath();
  [[nodiscard]] bool DownloadOnCommandPath(bool legacyModel);
  [[nodiscard]] bool LegacyModelDownload();
  [[nodiscard]] bool StandardDownload();
  // After a successful download: unlock, tray cycles, revision, verify, post-flash steps. 0 when
  // the thread ends without its end token (revision or verify failed).
  [[nodiscard]] bool AfterDownload();
  [[nodiscard]] bool RevisionMatches();
  void PostFlashResetA();
  void PostFlashResetB();
  void PowerOptionSettings();
  void WaitReady();
  void SetResult(std::uint8_t code);
  [[nodiscard]] std::span<std::uint8_t> Image() const;
  [[nodiscard]] std::span<const std::uint8_t> ExternalProfile() const;
  // The thread: the body, then the handler; nothing escapes.
  void Run() noexcept;

  _STRUCT_THREAD_PARAMETER parameter_;
  lowlevel::MtkDriver* mtkDriver_ = nullptr;
  lowlevel::TSerialDriver* serialDriver_ = nullptr;
  device::AtapiDevice* drive_ = nullptr;
  Path path_ = Path::kCommand;
  int engineResult_ = 0;
  services::HiTimer timer_;      // the waits
  services::HiTimer stopwatch_;  // the tray poll's limit
  // The image as it was before the download, for the verify: the W1 download enciphers one bank
  // of the image it sends in place.
  std::vector<std::uint8_t> verifyImage_;

  std::thread thread_;
  FinishedHandler onFinished_;
  std::atomic<bool> finished_{false};
};

}  // namespace zerdix::app
