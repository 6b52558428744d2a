// SPDX-License-Identifier: MIT
#include "app/RunLogSink.h"

namespace zerdix::app {

void RunLogSink::Write(std::string_view text) {
  // RunLog::Line adds the " \n" ending itself: take off the one the writer put there.
  constexpr std::string_view kLineEnd = " \n";
  if (text.ends_with(kLineEnd)) {
    text.remove_suffix(kLineEnd.size());
  } else if (text.ends_with('\n')) {
    text.remove_suffix(1);
  }
  log_.Line(text);
}

}  // namespace zerdix::app
