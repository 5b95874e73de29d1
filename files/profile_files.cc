#include "files/profile_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
// CreateFileW, GetFileType and GetFileInformationByHandle alone: the C library of Windows tells
// neither a link from its target nor which file a name is (its st_ino is 0).
#include <windows.h>
#else
#include <dirent.h>
#include <unistd.h>
#endif

namespace qcpu {
namespace {

// What a name is, once links are followed.
enum class Kind {
  Unknown,  // nothing there, or nothing that can be looked at: the reader's open says which
  File,     // a regular file
  Folder,
  Odd,  // neither: the problem says what
};

// Which file a name is: the device and the inode natively, the volume's serial number and the
// file's index on it on Windows.
struct FileId {
  uint64_t volume = 0;
  uint64_t index = 0;

  bool operator<(const FileId& other) const {
    return std::tie(volume, index) < std::tie(other.volume, other.index);
  }
};

struct Examined {
  Kind kind = Kind::Unknown;
  std::string problem;  // Odd: why it is no profile
  FileId id;            // File: which file
};

const char kDanglingLink[] = "a dangling link";
const char kLoopingLink[] = "a link that loops";
const char kFolder[] = "a folder";
const char kFolderLink[] = "a link to a folder";

Examined odd(const std::string& problem) { return Examined{Kind::Odd, problem, {}}; }

std::string notRegular(const char* what) { return std::string("not a regular file: ") + what; }

std::string errnoText(int error) { return error != 0 ? std::strerror(error) : "unknown error"; }

std::string noProfileIn(const Argument& folder) {
  return "no " + std::string(kProfileExtension) + " file in folder '" + folder.text + "'";
}

// The suffix compared in ASCII without regard to case, the same on every system (so that a
// folder gives the same profiles wherever it is summarised); a name that is the suffix alone, as
// the shell's start-up file ".profile" is, is none.
template <typename Char>
bool endsWithExtension(const std::basic_string<Char>& name) {
  const size_t length = std::strlen(kProfileExtension);
  if (name.size() <= length) {
    return false;
  }
  for (size_t i = 0; i < length; ++i) {
    Char c = name[name.size() - length + i];
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<Char>(c - 'A' + 'a');
    }
    if (c != static_cast<Char>(kProfileExtension[i])) {
      return false;
    }
  }
  return true;
}

// The operands as they are walked: what each gives, and the files already given.
class Walk {
 public:
  // An operand, or a folder's entry that looks like a profile, as it was found; a folder, which
  // only an operand may be, is walked before it comes here.
  void add(const Argument& file, const Examined& examined) {
    if (examined.kind == Kind::Odd) {
      addProblem(file, examined.problem);
      return;
    }
    if (examined.kind == Kind::File) {
      const auto found = seen_.emplace(examined.id, operands_.profiles.size());
      if (!found.second) {
        operands_.repeats.push_back({file, operands_.profiles[found.first->second].file, operand_});
        return;
      }
    }
    operands_.profiles.push_back({file, ""});
  }

  void addProblem(const Argument& file, const std::string& problem) {
    operands_.profiles.push_back({file, problem});
  }

  // The operand whose files come next.
  void startOperand(const Argument& operand) {
    operand_ = operand;
    profilesBefore_ = operands_.profiles.size();
    repeatsBefore_ = operands_.repeats.size();
  }
  // Its files have come: a folder given again, each of whose profiles was given before, is one
  // repeat.
  void endOperand() {
    std::vector<RepeatedFile>& repeats = operands_.repeats;
    const size_t again = repeats.size() - repeatsBefore_;
    if (operands_.profiles.size() == profilesBefore_ && again > 1) {
      repeats.resize(repeatsBefore_);
      repeats.push_back({operand_, operand_, operand_, again});
    }
  }

  ProfileOperands take() { return std::move(operands_); }

 private:
  ProfileOperands operands_;
  Argument operand_;
  size_t profilesBefore_ = 0;
  size_t repeatsBefore_ = 0;
  std::map<FileId, size_t> seen_;  // a file's place in operands_.profiles
};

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

Argument inFolder(const std::wstring& folder, const std::wstring& name) {
  Argument file;
  file.wide = joined(folder, name);
  file.text = narrowed(file.wide);
  return file;
}

// The names a pattern matches in its folder, "." and ".." aside, in the order of their names
// as Windows lists them (without regard to case); with errno set when there are none.
std::vector<std::wstring> search(const std::wstring& pattern) {
  std::vector<std::wstring> names;
  _wfinddata_t data;
  errno = 0;
  const intptr_t handle = _wfindfirst(pattern.c_str(), &data);
  if (handle == -1) {
    return names;
  }
  do {
    const std::wstring name = data.name;
    if (name != L"." && name != L"..") {
      names.push_back(name);
    }
  } while (_wfindnext(handle, &data) == 0);
  _findclose(handle);
  std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
    const int folded = _wcsicmp(a.c_str(), b.c_str());
    return folded != 0 ? folded < 0 : a < b;
  });
  return names;
}

std::string notRegular(DWORD type) {
  switch (type) {
    case FILE_TYPE_PIPE:
      return notRegular("a pipe");
    case FILE_TYPE_CHAR:
      return notRegular("a character device");
    default:
      return "not a regular file";
  }
}

Examined examine(const std::wstring& path) {
  // Attributes only: nothing is read, and a folder opens too.
  const HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_CANT_RESOLVE_FILENAME) {
      return odd(kLoopingLink);
    }
    // The link's own attributes: there is a link, and nothing where it points.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      return Examined{};
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)) {
      return odd(kDanglingLink);
    }
    // A drive's current folder ("C:") may have attributes and open as nothing.
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Examined{Kind::Folder, "", {}}
                                                        : Examined{};
  }
  Examined examined;
  BY_HANDLE_FILE_INFORMATION information{};
  const DWORD type = GetFileType(handle);
  if (type != FILE_TYPE_DISK) {
    examined = odd(notRegular(type));
  } else if (GetFileInformationByHandle(handle, &information) == 0) {
    examined = Examined{};
  } else if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    examined.kind = Kind::Folder;
  } else {
    examined.kind = Kind::File;
    examined.id.volume = information.dwVolumeSerialNumber;
    examined.id.index =
        (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  }
  CloseHandle(handle);
  return examined;
}

void addFolder(const Argument& folder, Walk* walk) {
  std::vector<std::wstring> names = search(joined(folder.wide, L"*"));
  if (names.empty() && errno != 0 && errno != ENOENT) {
    walk->addProblem(folder, "cannot list folder '" + folder.text + "': " + errnoText(errno));
    return;
  }
  names.erase(std::remove_if(names.begin(), names.end(),
                             [](const std::wstring& name) { return !endsWithExtension(name); }),
              names.end());
  if (names.empty()) {
    walk->addProblem(folder, noProfileIn(folder));
  }
  for (const std::wstring& name : names) {
    const Argument file = inFolder(folder.wide, name);
    const Examined examined = examine(file.wide);
    if (examined.kind == Kind::Folder) {
      const DWORD attributes = GetFileAttributesW(file.wide.c_str());
      const bool link =
          attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      walk->addProblem(file, link ? kFolderLink : kFolder);
    } else {
      walk->add(file, examined);
    }
  }
}

// An operand: a pattern's matches each as an operand of its own, as a shell would give them.
void addOperand(const Argument& operand, Walk* walk, bool patterns = true) {
  const std::wstring& path = operand.wide;
  const size_t last = path.find_last_of(L"\\/:");
  const size_t nameStart = last == std::wstring::npos ? 0 : last + 1;
  if (patterns && path.find_first_of(L"*?", nameStart) != std::wstring::npos) {
    const std::vector<std::wstring> names = search(path);
    if (names.empty()) {
      walk->addProblem(operand, "no file matches '" + operand.text + "'");
    }
    for (const std::wstring& name : names) {
      addOperand(inFolder(path.substr(0, nameStart), name), walk, false);
    }
    return;
  }
  const Examined examined = examine(path);
  if (examined.kind == Kind::Folder) {
    addFolder(operand, walk);
  } else {
    walk->add(operand, examined);
  }
}

#else

std::string joined(const std::string& folder, const std::string& name) {
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string notRegular(mode_t mode) {
  if (S_ISFIFO(mode)) {
    return notRegular("a FIFO");
  }
  if (S_ISSOCK(mode)) {
    return notRegular("a socket");
  }
  if (S_ISCHR(mode)) {
    return notRegular("a character device");
  }
  if (S_ISBLK(mode)) {
    return notRegular("a block device");
  }
  return "not a regular file";
}

// stat() alone opens nothing, so a FIFO or a device is told without waiting on it.
Examined examine(const std::string& path) {
  struct stat information {};
  if (stat(path.c_str(), &information) != 0) {
    const int error = errno;
    if (error == ELOOP) {
      return odd(kLoopingLink);
    }
    struct stat link {};
    if ((error == ENOENT || error == ENOTDIR) && lstat(path.c_str(), &link) == 0 &&
        S_ISLNK(link.st_mode)) {
      return odd(kDanglingLink);
    }
    return Examined{};
  }
  if (S_ISREG(information.st_mode)) {
    return Examined{Kind::File, "",
                    FileId{static_cast<uint64_t>(information.st_dev),
                           static_cast<uint64_t>(information.st_ino)}};
  }
  if (S_ISDIR(information.st_mode)) {
    return Examined{Kind::Folder, "", {}};
  }
  return odd(notRegular(information.st_mode));
}

void addFolder(const Argument& folder, Walk* walk) {
  const std::string& path = folder.text;
  errno = 0;
  DIR* listing = opendir(path.c_str());
  if (listing == nullptr) {
    walk->addProblem(folder, "cannot list folder '" + path + "': " + errnoText(errno));
    return;
  }
  std::vector<std::string> names;
  int error = 0;  // readdir()'s, where it ended before the last entry
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(listing);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    const std::string name = entry->d_name;
    if (endsWithExtension(name)) {
      names.push_back(name);
    }
  }
  closedir(listing);
  // As Windows lists them: without regard to case, so that a folder gives its profiles in one
  // order wherever it is summarised.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const auto folded = [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    const auto differ = std::mismatch(a.begin(), a.end(), b.begin(), b.end(),
                                      [&folded](char x, char y) { return folded(x) == folded(y); });
    if (differ.first == a.end() || differ.second == b.end()) {
      return a.size() != b.size() ? a.size() < b.size() : a < b;
    }
    return static_cast<unsigned char>(folded(*differ.first)) <
           static_cast<unsigned char>(folded(*differ.second));
  });
  if (error != 0) {
    walk->addProblem(folder, "cannot list folder '" + path + "' to its end: " + errnoText(error));
  } else if (names.empty()) {
    walk->addProblem(folder, noProfileIn(folder));
  }
  for (const std::string& name : names) {
    const Argument file{joined(path, name)};
    const Examined examined = examine(file.text);
    if (examined.kind == Kind::Folder) {
      struct stat link {};
      const bool isLink = lstat(file.text.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
      walk->addProblem(file, isLink ? kFolderLink : kFolder);
    } else {
      walk->add(file, examined);
    }
  }
}

void addOperand(const Argument& operand, Walk* walk) {
  const Examined examined = operand.text.empty() ? Examined{} : examine(operand.text);
  if (examined.kind == Kind::Folder) {
    addFolder(operand, walk);
  } else {
    walk->add(operand, examined);
  }
}

#endif

}  // namespace

ProfileOperands profileOperands(const std::vector<Argument>& operands) {
  Walk walk;
  for (const Argument& operand : operands) {
    walk.startOperand(operand);
    if (operand.text == "-") {
      walk.add(operand, Examined{});
    } else {
      addOperand(operand, &walk);
    }
    walk.endOperand();
  }
  return walk.take();
}

#ifdef _WIN32

FILE* openRegularFile(const Argument& file, OpenRefusal* refusal) {
  // Opening does not wait on a pipe or a device of Windows: reading would.
  errno = 0;
  const int descriptor = _wopen(file.wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (descriptor < 0) {
    *refusal = OpenRefusal{false, errnoText(errno)};
    return nullptr;
  }
  const DWORD type = GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)));
  if (type != FILE_TYPE_DISK) {
    *refusal = OpenRefusal{true, notRegular(type)};
  } else if (FILE* stream = _fdopen(descriptor, "rb")) {
    return stream;
  } else {
    *refusal = OpenRefusal{false, errnoText(errno)};
  }
  _close(descriptor);
  return nullptr;
}

#else

FILE* openRegularFile(const Argument& file, OpenRefusal* refusal) {
  // O_NONBLOCK: a FIFO opens at once, without a writer, to be told by fstat() and closed unread.
  errno = 0;
  const int descriptor = open(file.text.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) {
    *refusal = OpenRefusal{false, errnoText(errno)};
    return nullptr;
  }
  struct stat information {};
  const bool looked = fstat(descriptor, &information) == 0;
  if (looked && !S_ISREG(information.st_mode)) {
    *refusal =
        OpenRefusal{true, S_ISDIR(information.st_mode) ? kFolder : notRegular(information.st_mode)};
    close(descriptor);
    return nullptr;
  }
  // Back to reads that wait, as a plain open's, though a regular file's never do.
  const int flags = looked ? fcntl(descriptor, F_GETFL) : -1;
  FILE* stream = flags != -1 && fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == 0
                     ? fdopen(descriptor, "rb")
                     : nullptr;
  if (stream == nullptr) {
    *refusal = OpenRefusal{false, errnoText(errno)};
    close(descriptor);
  }
  return stream;
}

#endif

bool readRegularFile(const Argument& file, std::string* bytes, OpenRefusal* refusal) {
  FILE* stream = openRegularFile(file, refusal);
  if (stream == nullptr) {
    return false;
  }
  bytes->clear();
  char buffer[65536];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, stream)) > 0) {
    bytes->append(buffer, got);
  }
  const bool failed = std::ferror(stream) != 0;
  std::fclose(stream);
  if (failed) {
    refusal->opened = true;
    refusal->reason = "could not be read to its end";
    return false;
  }
  return true;
}

}  // namespace qcpu
