// Running the programs of the build for the tests, with Windows' processes: what
// processes.cpp does with POSIX ones. Arguments, folder and environment are UTF-8 and go
// to the program as UTF-16; its output is read as the bytes it writes.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cwctype>
#include <string>
#include <thread>
#include <vector>

#include "pc/utf16_windows.h"
#include "support/test_support.h"

namespace testing_support {

namespace {

// A run that does not end by itself is a fault of its own; it must not stall the suite.
constexpr auto RunTimeLimit = std::chrono::seconds(300);

// A command line holds 32767 characters; the program's path and the other arguments take
// some of them.
constexpr std::size_t LongestCommandLine = 32767;

class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  ~OwnedHandle() { Close(); }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  HANDLE Get() const { return handle_; }
  HANDLE* Out() { return &handle_; }
  void Close() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

// One argument as the C library's parser of a command line takes it back apart:
// quotes around it when it has a blank or a quote, a backslash before each quote, and
// the backslashes before a quote doubled.
std::wstring Quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

std::wstring CommandLine(const std::string& binary, const std::vector<std::string>& args) {
  std::wstring line = Quoted(Utf16(binary));
  for (const std::string& arg : args) line += L" " + Quoted(Utf16(arg));
  return line;
}

bool SameName(std::wstring_view a, std::wstring_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](wchar_t x, wchar_t y) { return std::towupper(x) == std::towupper(y); });
}

// The environment block of this process with `changes` applied ("NAME=VALUE" sets,
// "NAME" removes; names in any case are the same name, as on Windows).
std::wstring EnvironmentBlock(const std::vector<std::string>& changes) {
  std::vector<std::wstring> entries;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
      entries.emplace_back(entry);
    }
    FreeEnvironmentStringsW(block);
  }
  for (const std::string& change : changes) {
    const std::wstring wide = Utf16(change);
    const std::wstring name = wide.substr(0, wide.find(L'='));
    std::erase_if(entries, [&](const std::wstring& entry) {
      // Entries such as "=C:=C:\folder" hold the current folders of the drives.
      const std::size_t equals = entry.find(L'=', 1);
      return equals != std::wstring::npos &&
             SameName(std::wstring_view(entry).substr(0, equals), name);
    });
    if (wide.find(L'=') != std::wstring::npos) entries.push_back(wide);
  }
  std::wstring block;
  for (const std::wstring& entry : entries) block += entry + L'\0';
  return block + L'\0';
}

// Reads a pipe to its end on a thread of its own, so that neither output can fill up
// while the other is read.
std::thread Collect(HANDLE pipe, std::string& sink) {
  return std::thread([pipe, &sink] {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0)
      sink.append(buffer, got);
  });
}

}  // namespace

RunResult RunProgramFile(const std::string& binary, const std::vector<std::string>& args,
                         const std::string& workDir, const std::vector<std::string>& environment) {
  RunResult result;
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  OwnedHandle outRead, outWrite, errRead, errWrite;
  if (!CreatePipe(outRead.Out(), outWrite.Out(), &inherited, 0) ||
      !CreatePipe(errRead.Out(), errWrite.Out(), &inherited, 0)) {
    ADD_FAILURE() << "pipe: " << SystemMessage(GetLastError());
    return result;
  }
  // Only the child's ends are inherited.
  SetHandleInformation(outRead.Get(), HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead.Get(), HANDLE_FLAG_INHERIT, 0);
  OwnedHandle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &inherited, OPEN_EXISTING, 0, nullptr));

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.Get();
  startup.hStdOutput = outWrite.Get();
  startup.hStdError = errWrite.Get();
  std::wstring command = CommandLine(binary, args);
  if (command.size() >= LongestCommandLine) {
    ADD_FAILURE() << "a command line of " << command.size() << " characters: Windows takes "
                  << LongestCommandLine - 1 << " at most";
    return result;
  }
  std::wstring block = EnvironmentBlock(environment);
  const std::wstring folder = Utf16(workDir);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(Utf16(binary).c_str(), command.data(), nullptr, nullptr, TRUE,
                      CREATE_UNICODE_ENVIRONMENT, block.data(), folder.c_str(), &startup,
                      &process)) {
    ADD_FAILURE() << "could not start " << binary << " in " << workDir << ": "
                  << SystemMessage(GetLastError());
    return result;
  }
  OwnedHandle child(process.hProcess);
  CloseHandle(process.hThread);
  outWrite.Close();
  errWrite.Close();
  input.Close();

  std::thread out = Collect(outRead.Get(), result.out);
  std::thread err = Collect(errRead.Get(), result.err);
  const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(RunTimeLimit);
  const bool inTime =
      WaitForSingleObject(child.Get(), static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
  if (!inTime) TerminateProcess(child.Get(), 1);
  WaitForSingleObject(child.Get(), INFINITE);
  // A program the child started may still hold the pipes; they end with it.
  out.join();
  err.join();
  DWORD code = 0;
  GetExitCodeProcess(child.Get(), &code);
  if (!inTime) {
    ADD_FAILURE() << binary << " did not end within " << RunTimeLimit.count() << " s";
    result.exitCode = -1;
  } else {
    result.exitCode = static_cast<int>(code);
  }
  return result;
}

std::size_t LongestArgument() {
  return LongestCommandLine - 1024;
}

bool MakeLink(const std::string&, const std::string&) {
  return false;
}

void RemoveEnvironmentVariable(const char* name) {
  // Both copies: the system's, which SDL reads and children inherit, and the C library's.
  SetEnvironmentVariableW(Utf16(name).c_str(), nullptr);
  _wputenv_s(Utf16(name).c_str(), L"");
}

std::string NullDevice() {
  return "NUL";
}

}  // namespace testing_support
