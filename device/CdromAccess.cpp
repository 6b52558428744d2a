// SPDX-License-Identifier: MIT
#include "device/CdromAccess.h"

namespace zerdix::device {

CdromsTakenAway::CdromsTakenAway(CdromAccess& access, CdromHandOver how)
    : access_(access), how_(how) {
  takenAway_ = how_ == CdromHandOver::kStopStart ? access_.StopCdromDevices()
                                                 : access_.RemoveCdromDevices();
}

CdromsTakenAway::~CdromsTakenAway() {
  // A destructor that throws while an exception unwinds ends the program; the devices must come
  // back all the same, so a failure here is only a failed give-back.
  try {
    GiveBack();
  } catch (...) {
    giveBackResult_ = false;
  }
}

bool CdromsTakenAway::GiveBack() {
  if (givenBack_) return giveBackResult_;
  givenBack_ = true;
  if (how_ == CdromHandOver::kStopStart) {
    giveBackResult_ = access_.StartCdromDevices();
  } else {
    const bool controllers = access_.ReenumerateControllers();
    const bool tree = access_.RescanDevices();
    giveBackResult_ = controllers && tree;
  }
  return giveBackResult_;
}

}  // namespace zerdix::device
