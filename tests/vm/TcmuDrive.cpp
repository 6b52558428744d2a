// SPDX-License-Identifier: MIT
// The simulated PC's emulated drive as a real SCSI device: a user-space handler of the kernel's
// TCMU backstore (target_core_user, reached through /dev/uioN). The kernel puts each command the
// initiator sends (tcm_loop's SCSI host, where sr and sg bind) into a ring in shared memory; this
// program hands it unchanged to the emulated drive of a scenario file (the first drive, with its
// faults, exactly as the simulated PC builds it) and writes the drive's status, sense and data back.
//
//   zerdix_tcmu_drive SCENARIO [--uio /dev/uioN] [--expect ADDRESS=FILE]... [--trace]
//
// It runs until SIGTERM or SIGINT, then prints one line "TCMU-END ..." with the drive's running
// revision, the commands it answered, the faults that changed something, the vendor-opcode
// commands (C0h-FFh) it received, and whether the flash holds each FILE at its ADDRESS. With
// --trace it prints every command ("TCMU-CMD ...").
//
// What the ring cannot carry, and how it is bridged:
// - The initiator's data direction is not in the ring entry: the direction is the one the drive's
//   opcode table gives the command (data in when the table has no entry and data is moved).
// - A command the drive does not answer (a time-out, power lost mid-command) stays in the ring
//   unanswered until the kernel aborts it (a TMR notification), the host sends its next command
//   (the backstore's cmd_time_out has ended it) or two minutes pass.
// - The ring holds only the CDB bytes SCSI gives the opcode's group (10 for 0x20-0x5F and
//   0xC0-0xFF): the drive sees bytes 10-11 of such 12-byte commands as zero, because they never
//   reached the backstore.
// - A data-in reply shorter than the host's buffer is reported with its real length
//   (TCMU_UFLAG_READ_LEN), as a drive ends its data phase early.
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tests/vm/ScenarioDrive.h"
#include "tests/vm/TcmuRing.h"

namespace {

using namespace zerdix::platform;
using namespace zerdix::sim;
using namespace zerdix::tcmu_drive;

std::atomic<bool> stopRequested{false};

void OnSignal(int) { stopRequested = true; }

std::string ReadLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The first uio device of a TCMU backstore (named "tcm-user/HBA/DEVICE/CONFIG").
std::string FindUio() {
  DIR* dir = ::opendir("/sys/class/uio");
  if (dir == nullptr) return {};
  std::string found;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.rfind("uio", 0) != 0) continue;
    if (ReadLine("/sys/class/uio/" + name + "/name").rfind("tcm-user/", 0) == 0) {
      found = "/dev/" + name;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  zerdix::vm_drive::Options options;
  if (!zerdix::vm_drive::ParseOptions(argc, argv, "zerdix_tcmu_drive", {"--uio"}, options)) {
    std::fprintf(stderr,
                 "usage: zerdix_tcmu_drive SCENARIO [--uio /dev/uioN] [--expect ADDRESS=FILE]... "
                 "[--trace]\n");
    return 2;
  }
  std::string uio = options.values[0];
  const bool trace = options.trace;
  zerdix::vm_drive::ScenarioDrive served;
  if (!served.Load(options.scenario, "zerdix_tcmu_drive")) return 1;
  EmulatedDrive& drive = served.Drive();

  if (uio.empty()) uio = FindUio();
  if (uio.empty()) {
    std::fprintf(stderr, "zerdix_tcmu_drive: no TCMU backstore in /sys/class/uio\n");
    return 1;
  }
  const std::string sysName = uio.substr(uio.rfind('/') + 1);
  const std::size_t mapSize =
      std::stoul(ReadLine("/sys/class/uio/" + sysName + "/maps/map0/size"), nullptr, 0);
  const int fd = ::open(uio.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    std::perror(("zerdix_tcmu_drive: " + uio).c_str());
    return 1;
  }
  void* map = ::mmap(nullptr, mapSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) {
    std::perror("zerdix_tcmu_drive: mmap");
    return 1;
  }
  auto* shared = static_cast<std::uint8_t*>(map);
  const auto version = tcmu::Get<std::uint16_t>(shared, tcmu::kVersion);
  if (version != tcmu::kMailboxVersion) {
    std::fprintf(stderr, "zerdix_tcmu_drive: mailbox version %u\n", version);
    return 1;
  }
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  const auto flags = tcmu::Get<std::uint16_t>(shared, tcmu::kFlags);
  std::printf("TCMU-READY uio=%s map=%zu ring=%u read-length=%d tmr=%d\n", uio.c_str(), mapSize,
              tcmu::Get<std::uint32_t>(shared, tcmu::kRingSize),
              (flags & tcmu::kCapReadLength) != 0 ? 1 : 0, (flags & tcmu::kCapTmr) != 0 ? 1 : 0);
  std::fflush(stdout);

  RingHandler ring(shared, mapSize, served.Device(), drive, trace);
  while (!stopRequested) {
    pollfd waiting{fd, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, 200);
    if (ready > 0 && (waiting.revents & POLLIN) != 0) {
      std::uint32_t events = 0;
      if (::read(fd, &events, sizeof(events)) != static_cast<ssize_t>(sizeof(events))) {
        std::perror("zerdix_tcmu_drive: read");
        break;
      }
    }
    if (ring.Service()) {
      const std::uint32_t kick = 1;
      if (::write(fd, &kick, sizeof(kick)) != static_cast<ssize_t>(sizeof(kick))) {
        std::perror("zerdix_tcmu_drive: write");
        break;
      }
    }
  }

  served.PrintEnd("TCMU-END", ring.Answered(), ring.Unanswered(), options.expectations);
  ::munmap(map, mapSize);
  ::close(fd);
  return 0;
}
