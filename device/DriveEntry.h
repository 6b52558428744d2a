// SPDX-License-Identifier: MIT
#pragma once

// The drive record lives with the data every layer shares; the drive objects use it by this name.
#include "data/DriveEntry.h"

namespace zerdix::device {

using data::DriveEntry;
using data::FieldText;
using data::SetField;

}  // namespace zerdix::device
