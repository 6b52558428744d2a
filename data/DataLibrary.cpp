// SPDX-License-Identifier: MIT
// Keeps zerdix_data a real library while its folder holds only headers.
namespace zerdix::data {
int DataLibraryAnchor() { return 0; }
}  // namespace zerdix::data
