#pragma once

// What the Windows tests share: a second process of this program and a registry value that is
// put back as it was.

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

namespace deckhort::test {

// The second process's side of the lock test: holds the catalog's write lock, says "locked" on
// standard output and keeps the lock until its standard input closes.
int hold_catalog_lock(const char* catalog_path);

// This program started again with the arguments; its standard input stays open until release().
class SecondProcess {
 public:
  explicit SecondProcess(const std::wstring& arguments);
  ~SecondProcess();
  SecondProcess(const SecondProcess&) = delete;
  SecondProcess& operator=(const SecondProcess&) = delete;

  // Reads standard output until the line arrives; false when the process ended first.
  bool wait_for_line(const std::string& line);
  // Closes its standard input and waits for it to end; returns its exit status.
  int release();

 private:
  PROCESS_INFORMATION process_{};
  HANDLE input_ = nullptr;
  HANDLE output_ = nullptr;
};

// A value under HKEY_CURRENT_USER\Software\VirtualDJ, saved when the test starts and put back
// (or removed, with the key when the test made it) when it ends: a developer's real VirtualDJ
// setting survives the tests.
class SavedVirtualDjValue {
 public:
  explicit SavedVirtualDjValue(const wchar_t* name);
  ~SavedVirtualDjValue();
  SavedVirtualDjValue(const SavedVirtualDjValue&) = delete;
  SavedVirtualDjValue& operator=(const SavedVirtualDjValue&) = delete;

  void set(DWORD type, const std::wstring& text) const;
  void set_number(DWORD number) const;
  void remove() const;

 private:
  std::wstring name_;
  bool key_existed_ = false;
  std::optional<DWORD> type_;
  std::string data_;
};

// A variable of the environment, put back when the test ends.
class SavedVariable {
 public:
  explicit SavedVariable(const char* name);
  ~SavedVariable();
  SavedVariable(const SavedVariable&) = delete;
  SavedVariable& operator=(const SavedVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> value_;
};

// True when a file with the read-only attribute in the folder refuses to be opened for writing,
// as on Windows. Wine keeps the attribute as missing write permission bits of the Linux file,
// which root (as in CI) is not held to: there a read-only file is written like any other.
bool read_only_attribute_enforced(const std::filesystem::path& folder);

// Text in the "\\?\" form, for creating what the C runtime cannot reach past MAX_PATH.
std::wstring long_form(const std::filesystem::path& absolute);

}  // namespace deckhort::test
