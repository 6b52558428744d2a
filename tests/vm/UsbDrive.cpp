// SPDX-License-Identifier: MIT
// The simulated PC's emulated drive as a USB mass-storage device: a FunctionFS function (a USB
// gadget whose function runs in user space) speaking the Bulk-Only Transport. Bound to a USB
// device controller (dummy_hcd's, which the same kernel sees as a host controller), the kernel's
// usb-storage drives it and sr binds it as a CD/DVD drive. Each command block the host sends is
// handed whole, all 12 bytes, to the emulated drive of a scenario file (the first drive, with its
// faults, exactly as the simulated PC builds it); its data, status and sense go back through the
// transport.
//
//   zerdix_usb_drive SCENARIO --ffs FOLDER [--expect ADDRESS=FILE]... [--trace]
//
// FOLDER is where the function's functionfs is mounted (ep0 there). The program writes the
// descriptors and strings to ep0, prints "USB-READY", and answers until SIGTERM or SIGINT, then
// prints one line "USB-END ..." (the same fields as zerdix_tcmu_drive's end line). With --trace it
// prints every command ("USB-CMD ...").
//
// How the transport is served:
// - ep0: Get Max LUN answers 0 (one LUN); Bulk-Only Mass Storage Reset ends whatever the transport
//   was doing (a command left unanswered, stalled pipes) and waits for the next wrapper.
// - A wrapper that is not valid and meaningful stalls both bulk pipes until the host resets.
// - Data in: the drive's reply, then fill bytes up to the host's length; the residue says how many
//   bytes were fill. A failed command sends only fill and reports the whole length as residue.
// - Data out: the host's bytes are all taken before the command runs (residue 0).
// - A command whose data would flow the other way than the host announced: not executed, phase
//   error (the host then resets the transport).
// - REQUEST SENSE is answered here from the last command's sense (the host's transport sends it
//   itself after every failed status), since the emulated drive keeps no sense between commands.
// - A command the drive does not answer (a time-out, power lost) gets no status: the host gives
//   up on it and resets the transport.
#include <fcntl.h>
#include <linux/usb/functionfs.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/vm/ScenarioDrive.h"
#include "tests/vm/UsbBot.h"

namespace {

using namespace zerdix::platform;
using namespace zerdix::sim;
using namespace zerdix::usb_drive;

std::atomic<bool> stopRequested{false};
// Counts the host's Bulk-Only resets (and the gadget's disconnects): the bulk loop gives up a
// stalled or unanswered transport when it changes.
std::atomic<unsigned> resets{0};
std::atomic<bool> enabled{false};

void OnSignal(int) { stopRequested = true; }

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(fd, data, size);
    if (put < 0) {
      if (errno == EINTR && !stopRequested) continue;
      return false;
    }
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

// Reads exactly `size` bytes from the bulk-out pipe (the host may split them into packets).
bool ReadAll(int fd, std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t got = ::read(fd, data, size);
    if (got <= 0) {
      if (got < 0 && errno == EINTR && !stopRequested) continue;
      return false;
    }
    data += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// ep0: the gadget's events and the class requests (run on its own thread).
void ServeEp0(int ep0, bool trace) {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  usb_functionfs_event events[4];
  for (;;) {
    const ssize_t got = ::read(ep0, events, sizeof(events));
    if (got < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (std::size_t i = 0; i < static_cast<std::size_t>(got) / sizeof(events[0]); ++i) {
      const usb_functionfs_event& event = events[i];
      if (trace) std::printf("USB-EVENT %u\n", event.type);
      switch (event.type) {
        case FUNCTIONFS_ENABLE:
          enabled = true;
          break;
        case FUNCTIONFS_DISABLE:
        case FUNCTIONFS_UNBIND:
          enabled = false;
          ++resets;
          break;
        case FUNCTIONFS_SETUP: {
          const usb_ctrlrequest& setup = event.u.setup;
          const bool classInterface = (setup.bRequestType & 0x7F) == 0x21;
          const bool in = (setup.bRequestType & 0x80) != 0;
          if (classInterface && in && setup.bRequest == kRequestGetMaxLun &&
              setup.wValue == 0 && setup.wLength == 1) {
            const std::uint8_t maxLun = 0;
            if (::write(ep0, &maxLun, 1) != 1) std::perror("zerdix_usb_drive: ep0");
          } else if (classInterface && !in && setup.bRequest == kRequestReset &&
                     setup.wValue == 0 && setup.wLength == 0) {
            ++resets;
            if (trace) std::printf("USB-RESET\n");
            // A zero-length read acknowledges the request (its status stage).
            if (::read(ep0, nullptr, 0) < 0) std::perror("zerdix_usb_drive: ep0");
          } else if (in) {
            // Anything else is refused: a read on ep0 answers an IN request with a stall.
            if (::read(ep0, nullptr, 0) >= 0) std::fprintf(stderr, "ep0 stall not taken\n");
          } else {
            if (::write(ep0, nullptr, 0) >= 0) std::fprintf(stderr, "ep0 stall not taken\n");
          }
          break;
        }
        default:
          break;
      }
      if (trace) std::fflush(stdout);
    }
  }
}

// Waits until the host resets the transport (or the program is told to stop).
void AwaitReset(unsigned seen) {
  while (!stopRequested && resets.load() == seen) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

Phase PhaseOf(std::uint8_t direction) {
  return direction == kDataIn ? Phase::kIn : direction == kDataOut ? Phase::kOut : Phase::kNone;
}

}  // namespace

int main(int argc, char** argv) {
  zerdix::vm_drive::Options options;
  if (!zerdix::vm_drive::ParseOptions(argc, argv, "zerdix_usb_drive", {"--ffs"}, options) ||
      options.values[0].empty()) {
    std::fprintf(stderr,
                 "usage: zerdix_usb_drive SCENARIO --ffs FOLDER [--expect ADDRESS=FILE]... "
                 "[--trace]\n");
    return 2;
  }
  const std::string folder = options.values[0];
  const bool trace = options.trace;
  zerdix::vm_drive::ScenarioDrive served;
  if (!served.Load(options.scenario, "zerdix_usb_drive")) return 1;
  EmulatedDrive& drive = served.Drive();
  ScsiDevice& device = served.Device();

  const int ep0 = ::open((folder + "/ep0").c_str(), O_RDWR | O_CLOEXEC);
  if (ep0 < 0) {
    std::perror(("zerdix_usb_drive: " + folder + "/ep0").c_str());
    return 1;
  }
  const auto descriptors = FunctionDescriptors();
  const auto strings = FunctionStrings();
  if (!WriteAll(ep0, descriptors.data(), descriptors.size()) ||
      !WriteAll(ep0, strings.data(), strings.size())) {
    std::perror("zerdix_usb_drive: writing the descriptors to ep0");
    return 1;
  }
  const int bulkIn = ::open((folder + "/ep1").c_str(), O_RDWR | O_CLOEXEC);
  const int bulkOut = ::open((folder + "/ep2").c_str(), O_RDWR | O_CLOEXEC);
  if (bulkIn < 0 || bulkOut < 0) {
    std::perror("zerdix_usb_drive: the bulk endpoints");
    return 1;
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;  // no SA_RESTART: a blocked read ends with EINTR
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  std::thread(ServeEp0, ep0, trace).detach();
  std::printf("USB-READY ffs=%s\n", folder.c_str());
  std::fflush(stdout);

  int answered = 0;
  int unanswered = 0;
  std::array<std::uint8_t, 18> lastSense{};  // fixed format; zero: no sense
  std::vector<std::uint8_t> wrapper(512);
  while (!stopRequested) {
    const unsigned resetsBefore = resets.load();
    const ssize_t got = ::read(bulkOut, wrapper.data(), wrapper.size());
    if (got < 0) {
      if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    const auto cbw = ParseCbw(std::span<const std::uint8_t>(wrapper.data(),
                                                            static_cast<std::size_t>(got)));
    if (!cbw) {
      if (trace) std::printf("USB-BAD-CBW bytes=%zd\n", got);
      // Stall both pipes: a read on the IN endpoint and a write on the OUT endpoint halt them.
      std::uint8_t none = 0;
      (void)!::read(bulkIn, &none, 0);
      (void)!::write(bulkOut, &none, 0);
      AwaitReset(resetsBefore);
      continue;
    }
    ScsiRequest request;
    std::copy_n(cbw->cdb.begin(), std::min(cbw->cdb.size(), request.cdb.size()),
                request.cdb.begin());
    const Phase host = cbw->dataLength == 0 ? Phase::kNone : cbw->dataIn ? Phase::kIn : Phase::kOut;
    std::vector<std::uint8_t> buffer(cbw->dataLength, 0);
    if (host == Phase::kOut && !ReadAll(bulkOut, buffer.data(), buffer.size())) continue;

    const auto table = drive.CommandDataPhase(request.cdb);
    std::optional<Phase> commandPhase;
    if (table) commandPhase = PhaseOf(table->direction);
    std::uint8_t status = kCswPassed;
    std::uint32_t residue = 0;
    std::size_t moved = 0;
    bool delivered = true;
    const char* what = "good";
    SenseTriple senseTriple{};
    if (DirectionsConflict(host, commandPhase)) {
      status = kCswPhaseError;
      residue = cbw->dataLength;
      what = "phase-error";
    } else if (request.cdb[0] == 0x03) {
      // REQUEST SENSE, from the last command's sense.
      moved = std::min<std::size_t>({buffer.size(), lastSense.size(), request.cdb[4]});
      if (lastSense[0] == 0) {
        lastSense[0] = 0x70;
        lastSense[7] = 10;
      }
      std::copy_n(lastSense.begin(), moved, buffer.begin());
      lastSense.fill(0);
      residue = static_cast<std::uint32_t>(buffer.size() - moved);
    } else {
      request.direction = host == Phase::kIn ? kDataIn : host == Phase::kOut ? kDataOut : kDataNone;
      if (host != Phase::kNone) {
        request.buffer = buffer;
        request.transferLength = cbw->dataLength;
      }
      const ScsiOutcome outcome = device.Execute(request);
      delivered = outcome.delivered;
      lastSense.fill(0);
      if (!delivered) {
        what = "none";
      } else if (outcome.scsiStatus != kStatusGood) {
        status = kCswFailed;
        residue = cbw->dataLength;
        what = "check";
        senseTriple = DecodeSense(outcome.sense);
        std::copy_n(outcome.sense.begin(), std::min(outcome.sense.size(), lastSense.size()),
                    lastSense.begin());
        if (lastSense[0] == 0) {
          lastSense[0] = 0x70;
          lastSense[2] = senseTriple.key;
          lastSense[7] = 10;
          lastSense[12] = senseTriple.asc;
          lastSense[13] = senseTriple.ascq;
        }
      } else if (host == Phase::kIn) {
        moved = std::min<std::size_t>(outcome.bytesTransferred, buffer.size());
        residue = static_cast<std::uint32_t>(buffer.size() - moved);
      }
    }
    if (trace) {
      std::printf("USB-CMD tag=%u cdb=", cbw->tag);
      for (const std::uint8_t b : cbw->cdb) std::printf("%02X", b);
      std::printf(" dir=%s len=%u status=%s", host == Phase::kIn ? "in" : host == Phase::kOut ? "out" : "none",
                  cbw->dataLength, what);
      if (status == kCswFailed) {
        std::printf(" sense=%02X/%02X/%02X", senseTriple.key, senseTriple.asc, senseTriple.ascq);
      }
      if (host == Phase::kIn) std::printf(" moved=%zu", moved);
      std::printf("\n");
      std::fflush(stdout);
    }
    if (!delivered) {
      // No status: the host gives up on the command and resets the transport.
      ++unanswered;
      AwaitReset(resetsBefore);
      continue;
    }
    ++answered;
    if (host == Phase::kIn) {
      // The reply, then fill (zeros past `moved`; a failed command sends only fill).
      if (status != kCswPassed) std::fill(buffer.begin(), buffer.end(), 0);
      if (!WriteAll(bulkIn, buffer.data(), buffer.size())) continue;
    }
    const auto csw = MakeCsw(cbw->tag, residue, status);
    if (!WriteAll(bulkIn, csw.data(), csw.size())) continue;
    if (status == kCswPhaseError) AwaitReset(resetsBefore);
  }

  served.PrintEnd("USB-END", answered, unanswered, options.expectations);
  std::_Exit(0);
}
