// SPDX-License-Identifier: MIT
// The inventory run ("/CHECK"): start-up, discovery, matching and the version policy as usual, then
// the run ends with what an update would do to each drive. Nothing is written to a drive: the
// rules below read the drive (identification, the model probes) and never start a download.
#include "app/ZerdixMain.h"

#include "app/DriveAccess.h"
#include "data/ImageFormats.h"
#include "device/DriveEntry.h"
#include "ui/Texts.h"

namespace zerdix::app {

void TZerdixMain::EndInventoryRun() {
  // No update may start from here on: a silent check must not reach the automatic update either.
  options_.autoStart = false;
  const std::string path(access_->PathName());
  int wouldUpdate = 0;
  int ofTheModel = 0;
  int inUse = 0;
  for (auto& [index, result] : drivesAtStart_) {
    DriveResult::Plan plan;
    const data::DriveEntry* matched = access_->Entry(index);
    const bool matchedAllowed = matched != nullptr && matched->present && matched->allowed;
    // Choosing the drive is what the window does: the command path opens it again and applies the
    // maker's model rules, which may take the permission back.
    const data::DriveEntry* entry = matchedAllowed ? access_->Choose(index) : nullptr;
    if (result.outcome == DriveOutcome::kInUse) {
      // Held by another program: its model is unknown, and its reason says so already.
      ++inUse;
      result.plan = plan;
      continue;
    }
    if (entry == nullptr || !entry->present || !entry->allowed) {
      result.reason = matchedAllowed
                          ? "the maker's rules for this model refuse the package's firmware"
                          : "the package has no firmware for this drive";
      result.plan = plan;
      continue;
    }
    plan.path = path;
    plan.toRevision = package_.NewRevision(entry->imageIndex + 1u);
    const UpdatePlan estimate = PlanFor(*entry);
    plan.method = estimate.method;
    plan.commands = estimate.commands;
    plan.chipOperations = estimate.chipOperations;
    plan.seconds = estimate.seconds;
    ++ofTheModel;
    if (entry->driveNewer && !options_.allowDowngrade && !options_.forceFlash) {
      result.reason = "the drive runs a newer revision than the package's";
    } else if (entry->sameVersion && options_.refuseSameVersion) {
      result.reason = "the drive already runs the package's revision";
    } else {
      plan.wouldUpdate = true;
      ++wouldUpdate;
    }
    result.plan = plan;
  }
  // The console's account: a line per drive.
  for (const auto& [index, result] : drivesAtStart_) {
    // Drives of the low-level paths have no root: their address names them.
    std::string line = result.root.empty() ? result.address : result.root;
    line += " " + result.vendor + " " + result.product + " " + result.revisionBefore + ": ";
    if (result.plan && result.plan->wouldUpdate) {
      line += "would be updated to " + result.plan->toRevision + " (" + result.plan->path + " path). " +
              ui::UpdatePlanLine(ui::Language::kEnglish, result.plan->method,
                                 result.plan->chipOperations > 0 ? result.plan->chipOperations
                                                                 : result.plan->commands,
                                 result.plan->chipOperations > 0, result.plan->seconds);
    } else {
      line += "not updated: " + result.reason;
    }
    planLines_.push_back(line);
  }
  exitCode_ = wouldUpdate > 0  ? kCheckUpdateNeeded
              : ofTheModel > 0 ? kCheckUpToDate
              : inUse > 0      ? kCheckCannotRun
                               : kCheckNoDrive;
  Log("CHECK=" + std::to_string(exitCode_));
  Quit();
}

UpdatePlan TZerdixMain::PlanFor(const data::DriveEntry& drive) const {
  const std::size_t image = drive.imageIndex + 1u;
  UpdatePlanInput input;
  input.path = access_->PathName();
  input.imageBytes = package_.ImageSize(image).value_or(0);
  input.narvImage = package_.NarvImage(image);
  input.legacyModel = device::FieldText(drive.vendorProduct).find(data::image::kLegacyModelProduct) !=
                      std::string_view::npos;
  input.verifyAfterFlash = options_.verifyAfterFlash;
  return EstimateUpdate(input);
}

}  // namespace zerdix::app
