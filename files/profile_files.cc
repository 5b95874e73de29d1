#include "files/profile_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>

#include <cwchar>
#else
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace qcpu {
namespace {

std::vector<ProfileOperand> problem(const Argument& operand, const std::string& why) {
  return {ProfileOperand{operand, why}};
}

#ifdef _WIN32

// A name's text for messages: ASCII, '?' for any other character.
std::string narrowed(const std::wstring& name) {
  std::string text;
  for (const wchar_t c : name) {
    text += c < 0x80 ? static_cast<char>(c) : '?';
  }
  return text;
}

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// A name in a folder: "folder\name", without a second separator; "C:name" on a drive's own
// folder.
std::wstring joined(const std::wstring& folder, const std::wstring& name) {
  if (folder.empty() || isSeparator(folder.back()) || folder.back() == L':') {
    return folder + name;
  }
  return folder + L"\\" + name;
}

struct Found {
  std::wstring name;
  bool folder;
};

// What a pattern matches in its folder, "." and ".." aside; false when it matches nothing or
// cannot be searched.
bool search(const std::wstring& pattern, std::vector<Found>* found) {
  _wfinddata_t data;
  const intptr_t handle = _wfindfirst(pattern.c_str(), &data);
  if (handle == -1) {
    return false;
  }
  do {
    const std::wstring name = data.name;
    if (name != L"." && name != L"..") {
      found->push_back({name, (data.attrib & _A_SUBDIR) != 0});
    }
  } while (_wfindnext(handle, &data) == 0);
  _findclose(handle);
  return true;
}

bool endsWithExtension(const std::wstring& name) {
  const std::wstring extension(kProfileExtension,
                               kProfileExtension + std::strlen(kProfileExtension));
  return name.size() > extension.size() &&
         _wcsicmp(name.c_str() + name.size() - extension.size(), extension.c_str()) == 0;
}

// The files found, in the order of their names as Windows lists them (without regard to case),
// each as an operand in `folder`.
std::vector<ProfileOperand> files(const std::wstring& folder, std::vector<Found> found,
                                  bool profilesOnly) {
  found.erase(std::remove_if(found.begin(), found.end(),
                             [profilesOnly](const Found& f) {
                               return f.folder || (profilesOnly && !endsWithExtension(f.name));
                             }),
              found.end());
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    const int folded = _wcsicmp(a.name.c_str(), b.name.c_str());
    return folded != 0 ? folded < 0 : a.name < b.name;
  });
  std::vector<ProfileOperand> operands;
  for (const Found& f : found) {
    Argument file;
    file.wide = joined(folder, f.name);
    file.text = narrowed(file.wide);
    operands.push_back({file, ""});
  }
  return operands;
}

std::vector<ProfileOperand> expand(const Argument& operand) {
  const std::wstring& path = operand.wide;
  const size_t last = path.find_last_of(L"\\/:");
  const size_t nameStart = last == std::wstring::npos ? 0 : last + 1;
  std::vector<Found> found;
  if (path.find_first_of(L"*?", nameStart) != std::wstring::npos) {
    // A pattern: the files it matches, in the folder it names.
    search(path, &found);
    std::vector<ProfileOperand> matched = files(path.substr(0, nameStart), found, false);
    return matched.empty() ? problem(operand, "no file matches '" + operand.text + "'") : matched;
  }
  if (!search(joined(path, L"*"), &found)) {
    return {ProfileOperand{operand, ""}};  // a file, or nothing: the reader says which
  }
  std::vector<ProfileOperand> profiles = files(path, found, true);
  return profiles.empty() ? problem(operand, "no " + std::string(kProfileExtension) +
                                                 " file in folder '" + operand.text + "'")
                          : profiles;
}

#else

bool endsWithExtension(const std::string& name) {
  const size_t length = std::strlen(kProfileExtension);
  return name.size() > length && name.compare(name.size() - length, length, kProfileExtension) == 0;
}

std::string joined(const std::string& folder, const std::string& name) {
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool isFolder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::vector<ProfileOperand> expand(const Argument& operand) {
  const std::string& path = operand.text;
  if (path.empty() || !isFolder(path)) {
    return {ProfileOperand{operand, ""}};  // a file, or nothing: the reader says which
  }
  errno = 0;
  DIR* folder = opendir(path.c_str());
  if (folder == nullptr) {
    return problem(operand, "cannot list folder '" + path +
                                "': " + (errno != 0 ? std::strerror(errno) : "unknown error"));
  }
  // As the shell's *.profile: no name that starts with a dot, and only files.
  std::vector<std::string> names;
  while (const dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    if (name[0] != '.' && endsWithExtension(name) && isFile(joined(path, name))) {
      names.push_back(name);
    }
  }
  closedir(folder);
  if (names.empty()) {
    return problem(operand,
                   "no " + std::string(kProfileExtension) + " file in folder '" + path + "'");
  }
  std::sort(names.begin(), names.end());
  std::vector<ProfileOperand> operands(names.size());
  std::transform(names.begin(), names.end(), operands.begin(), [&path](const std::string& name) {
    return ProfileOperand{Argument{joined(path, name)}, ""};
  });
  return operands;
}

#endif

}  // namespace

std::vector<ProfileOperand> profileOperands(const std::vector<Argument>& operands) {
  std::vector<ProfileOperand> profiles;
  for (const Argument& operand : operands) {
    if (operand.text == "-") {
      profiles.push_back({operand, ""});
      continue;
    }
    const std::vector<ProfileOperand> expanded = expand(operand);
    profiles.insert(profiles.end(), expanded.begin(), expanded.end());
  }
  return profiles;
}

}  // namespace qcpu
