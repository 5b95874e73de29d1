// The 32-bit qcpu-record.exe's start on 64-bit Windows: the facts that record_handover.h decides
// on, asked of Windows, and the 64-bit recorder run in this program's place.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/record_handover.h"

namespace qcpu {
namespace {

using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE process, BOOL* wow64);

// Windows XP before SP2 has no IsWow64Process, and no 64-bit sibling: it is looked up, not
// imported, so that the program still loads there.
bool runsUnderWow64() {
  const HMODULE kernel32 = GetModuleHandleW(L"kernel32");
  if (kernel32 == nullptr) {
    return false;
  }
  // Through void (*)(), the one function type that any other converts to without a warning.
  const auto isWow64Process = reinterpret_cast<IsWow64ProcessFn>(
      reinterpret_cast<void (*)()>(GetProcAddress(kernel32, "IsWow64Process")));
  BOOL wow64 = FALSE;
  return isWow64Process != nullptr && isWow64Process(GetCurrentProcess(), &wow64) != 0 &&
         wow64 != FALSE;
}

std::wstring wide(const char* text) {
  const std::string narrow = text;
  return {narrow.begin(), narrow.end()};
}

bool declined() {
  wchar_t value[2] = {};
  // The length of a value that fits, else the size it needs: 0 only when unset or empty.
  return GetEnvironmentVariableW(wide(kNoHandoverVariable).c_str(), value, 2) != 0;
}

// This program's full path; empty when it cannot be had.
std::wstring ownPath() {
  std::wstring path(MAX_PATH, L'\0');
  while (path.size() <= 32768) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) {
      return L"";
    }
    if (length < path.size()) {  // else cut to the buffer: asked again with a larger one
      path.resize(length);
      return path;
    }
    path.resize(2 * path.size());
  }
  return L"";
}

bool isFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string systemWords(DWORD error) {
  char text[256] = {};
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, error, 0, text, sizeof text, nullptr);
  std::string words(text, length);
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == '.' ||
                            words.back() == ' ')) {
    words.pop_back();
  }
  return words;
}

// A standard handle as the child inherits it: an inheritable copy, which `copies` keeps for
// closing; the handle itself when there is none or it cannot be copied.
HANDLE inheritable(DWORD which, std::vector<HANDLE>* copies) {
  HANDLE handle = GetStdHandle(which);
  HANDLE copy = nullptr;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                      DUPLICATE_SAME_ACCESS) == 0) {
    return handle;
  }
  copies->push_back(copy);
  return copy;
}

// Ctrl+C and Ctrl+Break reach the child too, on the console they share: this program waits for
// the child to decide, and ends with its status.
BOOL WINAPI leaveToChild(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

// Runs `target` with this program's arguments and standard handles, and waits for it. False with
// the system's error when it cannot be started; *status is its exit status, or 1 with a word on
// standard error when that cannot be had.
bool runInstead(const std::wstring& target, const std::vector<std::wstring>& arguments, int* status,
                DWORD* error) {
  const std::wstring line = handoverCommandLine(target, arguments);
  std::vector<wchar_t> writable(line.begin(), line.end());  // CreateProcessW may write to it
  writable.push_back(L'\0');
  std::vector<HANDLE> copies;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inheritable(STD_INPUT_HANDLE, &copies);
  startup.hStdOutput = inheritable(STD_OUTPUT_HANDLE, &copies);
  startup.hStdError = inheritable(STD_ERROR_HANDLE, &copies);
  // The mark that keeps whatever runs there from handing over in turn.
  SetEnvironmentVariableW(wide(kNoHandoverVariable).c_str(), L"1");
  SetConsoleCtrlHandler(leaveToChild, TRUE);
  PROCESS_INFORMATION child = {};
  const BOOL started = CreateProcessW(target.c_str(), writable.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &startup, &child);
  *error = started != 0 ? 0 : GetLastError();
  for (HANDLE copy : copies) {
    CloseHandle(copy);
  }
  if (started == 0) {
    SetConsoleCtrlHandler(leaveToChild, FALSE);
    SetEnvironmentVariableW(wide(kNoHandoverVariable).c_str(), nullptr);
    return false;
  }
  CloseHandle(child.hThread);
  DWORD code = 1;
  if (WaitForSingleObject(child.hProcess, INFINITE) != WAIT_OBJECT_0 ||
      GetExitCodeProcess(child.hProcess, &code) == 0) {
    std::fprintf(stderr, "qcpu-record: the end of %s cannot be told (error %lu)\n", kHandoverTarget,
                 GetLastError());
    code = 1;
  }
  CloseHandle(child.hProcess);
  *status = static_cast<int>(code);
  return true;
}

}  // namespace

Handover handOverToX64(const std::vector<std::wstring>& arguments) {
  Handover handover;
  HandoverFacts facts;
  facts.wow64 = runsUnderWow64();
  facts.declined = facts.wow64 && declined();
  const std::wstring target = facts.wow64 ? handoverTarget(ownPath()) : L"";
  facts.found = !target.empty() && isFile(target);
  switch (handoverStep(facts)) {
    case HandoverStep::Record:
      return handover;
    case HandoverStep::RecordWithNote:
      handover.note =
          recordedAloneNote(facts.declined ? RecordedAlone::Declined : RecordedAlone::Missing);
      return handover;
    case HandoverStep::HandOver:
      break;
  }
  DWORD error = 0;
  handover.ran = runInstead(target, arguments, &handover.status, &error);
  if (!handover.ran) {
    std::fputs(notStartedText(kHandoverTarget, error, systemWords(error)).c_str(), stderr);
    handover.note = recordedAloneNote(RecordedAlone::NotStarted);
  }
  return handover;
}

}  // namespace qcpu
