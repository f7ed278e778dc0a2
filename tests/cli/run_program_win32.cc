#include "tests/cli/run_program.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "file/file_key.h"

namespace devicesieve {
namespace {

namespace fs = std::filesystem;

// The tests' texts are UTF-8; one that is not has no wide form to pass.
std::wstring WideFromUtf8(std::string_view utf8) {
  if (utf8.empty()) {
    return {};
  }
  const int utf8Length = static_cast<int>(utf8.size());
  const int length =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), utf8Length, nullptr, 0);
  if (length == 0) {
    throw std::runtime_error("an argument is not UTF-8, so Windows cannot pass it");
  }
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), utf8Length, wide.data(),
                        length);
  return wide;
}

// Quotes one argument so that the child's CommandLineToArgvW gives it back
// unchanged: backslashes count only before a quote, where they are doubled.
void AppendQuoted(std::wstring& commandLine, std::wstring_view argument) {
  commandLine.push_back(L'"');
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      backslashes = backslashes * 2 + 1;
    }
    commandLine.append(backslashes, L'\\');
    backslashes = 0;
    commandLine.push_back(c);
  }
  commandLine.append(backslashes * 2, L'\\');
  commandLine.push_back(L'"');
}

// A bare program name is looked for beside the test program, where the build puts
// every program.
fs::path ProgramPath(const std::string& program) {
  const fs::path path(std::u8string(program.begin(), program.end()));
  if (path.has_parent_path()) {
    return path;
  }
  wchar_t self[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  return fs::path(self).parent_path() / path;
}

// The parent's environment block without the file key variable, whose name
// Windows compares in either case, then the given key.
std::wstring ChildEnvironment(const std::optional<std::string>& fileKey) {
  const std::wstring prefix = WideFromUtf8(std::string(kFileKeyVariable) + "=");
  std::wstring block;
  wchar_t* const environment = ::GetEnvironmentStringsW();
  for (const wchar_t* entry = environment; *entry != L'\0';) {
    const std::wstring_view text(entry);
    const bool isKey =
        text.size() >= prefix.size() &&
        ::CompareStringOrdinal(text.data(), static_cast<int>(prefix.size()), prefix.data(),
                               static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
    if (!isKey) {
      block.append(text).push_back(L'\0');
    }
    entry += text.size() + 1;
  }
  ::FreeEnvironmentStringsW(environment);
  if (fileKey) {
    block.append(prefix + WideFromUtf8(*fileKey)).push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

class Handle {
 public:
  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Close(); }

  HANDLE* Out() { return &handle_; }
  HANDLE Get() const { return handle_; }
  void Close() {
    if (handle_ != nullptr) {
      ::CloseHandle(handle_);
      handle_ = nullptr;
    }
  }

 private:
  HANDLE handle_ = nullptr;
};

// A pipe whose child end is inherited and whose parent end is not, so that the
// child's end of an output pipe is the only writer left once the test closes its
// own copy.
struct Pipe {
  Pipe() {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (::CreatePipe(read.Out(), write.Out(), &inherited, 0) == 0) {
      throw std::runtime_error("CreatePipe failed");
    }
  }
  Handle read;
  Handle write;
};

void KeepFromChild(const Handle& end) {
  ::SetHandleInformation(end.Get(), HANDLE_FLAG_INHERIT, 0);
}

void ReadAll(HANDLE from, std::string& into) {
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(from, buffer, sizeof buffer, &got, nullptr) != 0 && got > 0) {
    into.append(buffer, got);
  }
}

// A child that stops reading breaks the pipe; what it did is the result.
void WriteAll(HANDLE to, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD put = 0;
    if (::WriteFile(to, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) == 0) {
      return;
    }
    bytes.remove_prefix(put);
  }
}

}  // namespace

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input, const std::optional<std::string>& fileKey) {
  const fs::path path = ProgramPath(program);
  std::wstring commandLine;
  AppendQuoted(commandLine, path.wstring());
  for (const std::string& arg : args) {
    commandLine.push_back(L' ');
    AppendQuoted(commandLine, WideFromUtf8(arg));
  }
  std::wstring environment = ChildEnvironment(fileKey);

  Pipe in;
  Pipe out;
  Pipe err;
  KeepFromChild(in.write);
  KeepFromChild(out.read);
  KeepFromChild(err.read);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in.read.Get();
  startup.hStdOutput = out.write.Get();
  startup.hStdError = err.write.Get();
  PROCESS_INFORMATION info{};
  // Wine's server, when the machine is busy, now and then refuses a new process with
  // ERROR_INTERNAL_ERROR; the same start a moment later succeeds. Any other error is real.
  constexpr int kStartAttempts = 5;
  for (int attempt = 1;; ++attempt) {
    if (::CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                         CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, environment.data(), nullptr,
                         &startup, &info) != 0) {
      break;
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_INTERNAL_ERROR || attempt == kStartAttempts) {
      throw std::runtime_error("cannot start " + program + ": error " + std::to_string(error));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200 * attempt));
  }
  ::CloseHandle(info.hThread);
  in.read.Close();
  out.write.Close();
  err.write.Close();

  // The input is fed and the outputs drained at once, so that a child blocked on
  // a full pipe never deadlocks the test.
  ProgramResult result;
  std::thread feeder([&] {
    WriteAll(in.write.Get(), input);
    in.write.Close();
  });
  std::thread errors([&] { ReadAll(err.read.Get(), result.err); });
  ReadAll(out.read.Get(), result.out);
  feeder.join();
  errors.join();

  ::WaitForSingleObject(info.hProcess, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(info.hProcess, &code);
  ::CloseHandle(info.hProcess);
  result.exitCode = static_cast<int>(code);
  return result;
}

}  // namespace devicesieve
