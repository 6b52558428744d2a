// SPDX-License-Identifier: MIT
#include "platform/CdromDevices.h"

namespace zerdix::platform {

CdromsTakenAway::CdromsTakenAway(CdromDevices& devices, CdromHandOver how)
    : devices_(devices), how_(how) {
  takenAway_ = how_ == CdromHandOver::kStopStart ? devices_.StopCdromDevices()
                                                 : devices_.RemoveCdromDevices();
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
    giveBackResult_ = devices_.StartCdromDevices();
  } else {
    const bool controllers = devices_.ReenumerateControllers();
    const bool tree = devices_.RescanDevices();
    giveBackResult_ = controllers && tree;
  }
  return giveBackResult_;
}

}  // namespace zerdix::platform
