/*
 * Decides whether VirtualDJ is running by matching each process's short name and its program file
 * against virtualdj.exe and virtualdj, ignoring ASCII case. The form without arguments runs the
 * same check over the system's process list.
 */
#include "deckhort/platform/vdj_running.h"

#include <algorithm>
#include <array>
#include <string>

namespace deckhort {

namespace {

// Only A to Z are folded, so other bytes, including non-ASCII letters, must match exactly. The
// four-iterator std::equal also returns false when the lengths differ.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

bool is_virtualdj_name(std::string_view name) {
  constexpr std::array<std::string_view, 2> names = {"virtualdj.exe", "virtualdj"};
  return std::any_of(names.begin(), names.end(),
                     [name](std::string_view known) { return equals_ignoring_ascii_case(name, known); });
}

}  // namespace

bool is_virtualdj_running(const std::vector<platform::RunningProcess>& processes) {
  return std::any_of(processes.begin(), processes.end(), [](const platform::RunningProcess& process) {
    return is_virtualdj_name(process.name) || is_virtualdj_name(process.executable);
  });
}

bool is_virtualdj_running() { return is_virtualdj_running(platform::running_processes()); }

}  // namespace deckhort
