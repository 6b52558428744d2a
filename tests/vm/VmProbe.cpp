// SPDX-License-Identifier: MIT
// A small command-line probe of the Linux pass-through, for the virtual-machine test: it lists the
// drives as the seam sees them and sends single commands, printing the layered outcome and the
// raw SG_IO reply in key=value form.
//
//   zerdix_vm_probe list
//   zerdix_vm_probe batch < LINES    (each: [LABEL:] ROOT in|out|none LENGTH TIMEOUT_S CDB-HEX...)
//   zerdix_vm_probe as-user UID PROGRAM [ARGS...]
//   zerdix_vm_probe hold PATH SECONDS   (keeps PATH open exclusively, as another program would)
//   zerdix_vm_probe bench ROOT download FILE CHUNK | bench ROOT readback COUNT
//       the commands of a download (WRITE BUFFER mode 5, buffer 1, CHUNK bytes each, offsets
//       rising) or of a verify (READ BUFFER mode 1, buffer 1, 128 bytes each, offsets rising)
//       through the program's own transport, timed: "BENCH kind=... commands=N failed=F us=T"
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/LinuxScsi.h"

namespace {

using namespace zerdix::platform;

void PrintHex(const char* key, const std::uint8_t* bytes, std::size_t count) {
  std::printf(" %s=", key);
  for (std::size_t i = 0; i < count; ++i) std::printf("%02X", bytes[i]);
}

int List() {
  LinuxPassThrough passThrough("/sys", "/dev", SystemLinuxIo());
  const auto roots = passThrough.ListCdromRoots();
  if (!roots) {
    std::printf("LIST error=no-sysfs\n");
    return 1;
  }
  for (const LinuxDrive& drive : passThrough.Drives()) {
    const AddressResult address = passThrough.QueryScsiAddress(drive.root);
    std::array<std::uint8_t, kStorageDescriptorBytes> descriptor{};
    const bool described = passThrough.QueryStorageDescriptor(drive.root, descriptor);
    std::printf("DRIVE root=%s address=%d:%d:%d:%d found=%d bus=%s busType=%u sg=%s max=%u\n",
                drive.root.c_str(), address.address.adapter, address.address.path,
                address.address.target, address.address.lun,
                address.outcome == AddressQuery::kFound ? 1 : 0, LinuxBusName(drive.bus),
                described ? static_cast<unsigned>(descriptor[28]) : 0u,
                drive.genericName.empty() ? "-" : drive.genericName.c_str(),
                drive.maxTransferBytes);
  }
  std::printf("LIST count=%zu\n", roots->size());
  return 0;
}

// Sends one command on an open drive: WORDS are ROOT in|out|none LENGTH TIMEOUT_S CDB-HEX...
void Command(ScsiDevice& device, const std::vector<std::string>& words) {
  const auto length = static_cast<std::uint32_t>(std::strtoul(words[2].c_str(), nullptr, 0));
  ScsiRequest request;
  std::size_t at = 0;
  for (std::size_t i = 4; i < words.size() && at < request.cdb.size(); ++i) {
    request.cdb[at++] = static_cast<std::uint8_t>(std::strtoul(words[i].c_str(), nullptr, 16));
  }
  std::vector<std::uint8_t> buffer(length);
  request.direction = words[1] == "in" ? kDataIn : words[1] == "out" ? kDataOut : kDataNone;
  // Data out carries a counting pattern.
  for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<std::uint8_t>(i);
  request.buffer = buffer;
  request.transferLength = length;
  request.timeoutSeconds = static_cast<std::uint32_t>(std::strtoul(words[3].c_str(), nullptr, 0));

  const ScsiOutcome outcome = device.Execute(request);
  const SenseTriple sense = DecodeSense(outcome.sense);
  std::printf("RESULT delivered=%d status=%02X sense=%X/%02X/%02X bytes=%u error=%u timedOut=%d",
              outcome.delivered ? 1 : 0, outcome.scsiStatus, sense.key, sense.asc, sense.ascq,
              outcome.bytesTransferred, outcome.systemError, outcome.timedOut ? 1 : 0);
  if (request.direction == kDataIn) {
    PrintHex("data", buffer.data(), std::min<std::size_t>(outcome.bytesTransferred, 64));
  }
  std::printf("\n");
}

// Reads commands from standard input, one a line (ROOT in|out|none LENGTH TIMEOUT_S CDB-HEX...,
// optionally after a label and a colon), and sends them in order. Each drive is opened once, at
// its first command, and stays open until the end, as during an update.
int Batch() {
  // The kernel's own calls, with the raw reply printed on its way back.
  LinuxIo io = SystemLinuxIo();
  const auto send = io.sgIo;
  io.sgIo = [send](int fd, const SgIoCommand& command) {
    const SgIoReply reply = send(fd, command);
    std::printf("RAW errno=%d status=%02X host=%02X driver=%02X resid=%d senselen=%u ms=%u",
                reply.ioctlErrno, reply.status, reply.hostStatus, reply.driverStatus, reply.resid,
                reply.senseLength, reply.durationMs);
    PrintHex("sense", reply.sense.data(), reply.senseLength);
    std::printf("\n");
    return reply;
  };
  LinuxPassThrough passThrough("/sys", "/dev", io);
  std::map<std::string, std::unique_ptr<ScsiDevice>> open;
  std::string line;
  char chunk[512];
  while (std::fgets(chunk, sizeof chunk, stdin) != nullptr) {
    line = chunk;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    std::string label = "-";
    if (const auto colon = line.find(':'); colon != std::string::npos) {
      label = line.substr(0, colon);
      line = line.substr(colon + 1);
    }
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) words.push_back(word);
    if (words.size() < 5) continue;
    std::printf("CMD label=%s %s\n", label.c_str(), line.c_str());
    auto& device = open[words[0]];
    if (device == nullptr) {
      // A drive's generic node is opened by its path; its block node as a listed root.
      const bool generic = words[0].rfind("/dev/sg", 0) == 0;
      OpenResult opened = generic ? passThrough.OpenPath(words[0]) : passThrough.OpenRoot(words[0]);
      if (opened.device == nullptr) {
        std::printf("OPEN failed error=%u\n", opened.systemError);
        continue;
      }
      device = std::move(opened.device);
    }
    Command(*device, words);
  }
  return 0;
}

int AsUser(int argc, char** argv) {
  if (argc < 4) return 2;
  const auto uid = static_cast<uid_t>(std::strtoul(argv[2], nullptr, 10));
  if (::setgid(static_cast<gid_t>(uid)) != 0 || ::setuid(uid) != 0) {
    std::perror("setuid");
    return 1;
  }
  ::execv(argv[3], argv + 3);
  std::perror("execv");
  return 127;
}

int Hold(int argc, char** argv) {
  if (argc < 4) return 2;
  const int fd = ::open(argv[2], O_RDONLY | O_NONBLOCK | O_EXCL | O_CLOEXEC);
  if (fd < 0) {
    std::perror("open");
    return 1;
  }
  std::printf("HOLD path=%s\n", argv[2]);
  ::sleep(static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)));
  ::close(fd);
  return 0;
}

std::vector<std::uint8_t> ReadFile(const char* path) {
  std::vector<std::uint8_t> bytes;
  if (std::FILE* file = std::fopen(path, "rb")) {
    std::uint8_t chunk[65536];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
      bytes.insert(bytes.end(), chunk, chunk + got);
    }
    std::fclose(file);
  }
  return bytes;
}

int Bench(int argc, char** argv) {
  if (argc < 5) return 2;
  const std::string kind = argv[3];
  LinuxPassThrough passThrough("/sys", "/dev", SystemLinuxIo());
  OpenResult opened = passThrough.OpenRoot(argv[2]);
  if (opened.device == nullptr) {
    std::printf("BENCH open-failed error=%u\n", opened.systemError);
    return 1;
  }
  std::vector<std::uint8_t> data;
  std::uint32_t chunk = 128;
  std::uint32_t count = 0;
  if (kind == "download") {
    if (argc < 6) return 2;
    data = ReadFile(argv[4]);
    chunk = static_cast<std::uint32_t>(std::strtoul(argv[5], nullptr, 0));
    if (chunk == 0) return 2;
    count = static_cast<std::uint32_t>((data.size() + chunk - 1) / chunk);
  } else if (kind == "readback") {
    count = static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 0));
    data.assign(128, 0);
  } else {
    return 2;
  }
  int failed = 0;
  const auto start = std::chrono::steady_clock::now();
  for (std::uint32_t i = 0; i < count; ++i) {
    ScsiRequest request;
    const std::uint32_t offset = i * chunk;
    const bool download = kind == "download";
    const std::uint32_t length =
        download ? std::min<std::uint32_t>(chunk, static_cast<std::uint32_t>(data.size()) - offset)
                 : 128;
    request.cdb = {download ? std::uint8_t{0x3B} : std::uint8_t{0x3C},
                   download ? std::uint8_t{0x05} : std::uint8_t{0x01},
                   0x01,
                   static_cast<std::uint8_t>(offset >> 16),
                   static_cast<std::uint8_t>(offset >> 8),
                   static_cast<std::uint8_t>(offset),
                   static_cast<std::uint8_t>(length >> 16),
                   static_cast<std::uint8_t>(length >> 8),
                   static_cast<std::uint8_t>(length),
                   0, 0, 0};
    request.direction = download ? kDataOut : kDataIn;
    request.buffer = download ? std::span<std::uint8_t>(data).subspan(offset, length)
                              : std::span<std::uint8_t>(data);
    request.transferLength = length;
    request.timeoutSeconds = 30;
    const ScsiOutcome outcome = opened.device->Execute(request);
    if (!outcome.delivered || outcome.scsiStatus != kStatusGood) ++failed;
  }
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  std::printf("BENCH kind=%s commands=%u failed=%d us=%lld\n", kind.c_str(), count, failed,
              static_cast<long long>(us));
  return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc < 2) return 2;
  const std::string verb = argv[1];
  if (verb == "list") return List();
  if (verb == "batch") return Batch();
  if (verb == "as-user") return AsUser(argc, argv);
  if (verb == "hold") return Hold(argc, argv);
  if (verb == "bench") return Bench(argc, argv);
  return 2;
}
