/*
 * Implements the Windows test helpers: a child copy of this executable driven through two pipes, a
 * registry value under HKEY_CURRENT_USER\Software\VirtualDJ and an environment variable that are
 * each saved in their constructor and put back in their destructor, a probe of whether the
 * read-only attribute is enforced, and the "\\?\" long form. SecondProcess and hold_catalog_lock
 * form one handshake: the child writes "locked" and then blocks reading its standard input. The
 * parent calls wait_for_line first, and release ends the child by closing that input.
 */
#include "windows_test_support.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "deckhort/options_catalog/file_lock.h"
#include "deckhort/base/text.h"
#include "support/test_support.h"

namespace deckhort::test {

namespace {

constexpr const wchar_t* VIRTUALDJ_KEY = L"Software\\VirtualDJ";

std::wstring own_executable() {
  // 32768 wide characters covers the longest path Windows allows; the returned length bounds the
  // string.
  wchar_t buffer[32768];
  const DWORD length = GetModuleFileNameW(nullptr, buffer, 32768);
  return std::wstring(buffer, length);
}

}  // namespace

int hold_catalog_lock(const char* catalog_path) {
  // The lock lives until return. The flush sends "locked" through the pipe at once, and the read
  // loop then blocks until the parent closes the pipe or reading fails.
  const catalog_internal::CatalogWriteLock lock(path_from_utf8(catalog_path));
  std::fputs("locked\n", stdout);
  std::fflush(stdout);
  char buffer[64];
  DWORD got = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) && got > 0) {
  }
  return 0;
}

SecondProcess::SecondProcess(const std::wstring& arguments) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE child_input = nullptr;
  HANDLE child_output = nullptr;
  // The child reads child_input while the parent writes input_; the parent reads output_ while the
  // child writes child_output. Both pipes are made inheritable.
  if (!CreatePipe(&child_input, &input_, &inherit, 0) || !CreatePipe(&output_, &child_output, &inherit, 0)) {
    throw std::runtime_error("CreatePipe failed");
  }
  // The parent's ends must not be inherited: a child holding the write end of its own input would
  // never see that input end.
  SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = child_input;
  startup.hStdOutput = child_output;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  const std::wstring executable = own_executable();
  // The command line starts with the quoted executable as argv[0], so the child sees argc 3.
  // CreateProcessW may write into the command line, hence a mutable buffer.
  std::wstring command_line = L"\"" + executable + L"\" " + arguments;
  const BOOL started = CreateProcessW(executable.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &process_);
  // Closed here whether or not the start succeeded; if the parent kept the output's write end
  // open, wait_for_line would never see the child end.
  CloseHandle(child_input);
  CloseHandle(child_output);
  if (!started) throw std::runtime_error("CreateProcessW failed: " + std::to_string(GetLastError()));
}

SecondProcess::~SecondProcess() {
  // release sets input_ to null, so it runs here only when the test did not call it.
  if (input_ != nullptr) release();
  CloseHandle(output_);
  CloseHandle(process_.hProcess);
  CloseHandle(process_.hThread);
}

bool SecondProcess::wait_for_line(const std::string& line) {
  std::string seen;
  char c = 0;
  DWORD got = 0;
  // One byte at a time, so nothing past the wanted line is taken. Carriage returns are dropped so
  // CRLF lines compare equal. A failed or empty read means the child closed its output.
  while (ReadFile(output_, &c, 1, &got, nullptr) && got == 1) {
    if (c == '\r') continue;
    if (c != '\n') {
      seen += c;
      continue;
    }
    if (seen == line) return true;
    seen.clear();
  }
  return false;
}

int SecondProcess::release() {
  CloseHandle(input_);
  input_ = nullptr;
  // Waits at most 30 seconds; a child still running then reports STILL_ACTIVE, not 0.
  WaitForSingleObject(process_.hProcess, 30000);
  DWORD code = 0;
  GetExitCodeProcess(process_.hProcess, &code);
  return static_cast<int>(code);
}

SavedVirtualDjValue::SavedVirtualDjValue(const wchar_t* name) : name_(name) {
  HKEY key = nullptr;
  key_existed_ = RegOpenKeyExW(HKEY_CURRENT_USER, VIRTUALDJ_KEY, 0, KEY_READ, &key) == ERROR_SUCCESS;
  if (!key_existed_) return;
  DWORD type = 0;
  DWORD size = 0;
  // The first query only learns the type and size. type_ is set only when the value existed, which
  // decides in the destructor between writing it back and removing it.
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
    data_.resize(size);
    RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data_.data()), &size);
    type_ = type;
  }
  RegCloseKey(key);
}

SavedVirtualDjValue::~SavedVirtualDjValue() {
  if (!key_existed_) {
    // When the key did not exist at the start, deleting the whole key undoes what the test wrote
    // under it.
    RegDeleteKeyW(HKEY_CURRENT_USER, VIRTUALDJ_KEY);
    return;
  }
  if (type_) {
    RegSetKeyValueW(HKEY_CURRENT_USER, VIRTUALDJ_KEY, name_.c_str(), *type_, data_.data(),
                    static_cast<DWORD>(data_.size()));
  } else {
    remove();
  }
}

void SavedVirtualDjValue::set(DWORD type, const std::wstring& text) const {
  // The size is in bytes and includes the terminating null.
  const auto bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
  if (RegSetKeyValueW(HKEY_CURRENT_USER, VIRTUALDJ_KEY, name_.c_str(), type, text.c_str(), bytes) != ERROR_SUCCESS) {
    throw std::runtime_error("RegSetKeyValueW failed");
  }
}

void SavedVirtualDjValue::set_number(DWORD number) const {
  if (RegSetKeyValueW(HKEY_CURRENT_USER, VIRTUALDJ_KEY, name_.c_str(), REG_DWORD, &number, sizeof number) !=
      ERROR_SUCCESS) {
    throw std::runtime_error("RegSetKeyValueW failed");
  }
}

void SavedVirtualDjValue::remove() const { RegDeleteKeyValueW(HKEY_CURRENT_USER, VIRTUALDJ_KEY, name_.c_str()); }

SavedVariable::SavedVariable(const char* name) : name_(name) {
  // An unset variable stays nullopt, which the destructor passes on to set_environment, as the
  // tests do to clear a variable.
  if (const char* value = std::getenv(name)) value_ = value;
}

SavedVariable::~SavedVariable() { set_environment(name_, value_); }

bool read_only_attribute_enforced(const std::filesystem::path& folder) {
  const std::filesystem::path probe = folder / "read-only probe";
  write_file(probe, "probe");
  SetFileAttributesW(probe.c_str(), FILE_ATTRIBUTE_READONLY);
  // Opening for writing fails only when the attribute is enforced. The attribute is cleared again
  // before DeleteFileW, which does not delete a read-only file.
  const HANDLE handle = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  const bool enforced = handle == INVALID_HANDLE_VALUE;
  if (!enforced) CloseHandle(handle);
  SetFileAttributesW(probe.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(probe.c_str());
  return enforced;
}

std::wstring long_form(const std::filesystem::path& absolute) {
  // The copy is made preferred, turning slashes into backslashes, because the "\\?\" form is not
  // normalised.
  return LR"(\\?\)" + std::filesystem::path(absolute).make_preferred().native();
}

}  // namespace deckhort::test
