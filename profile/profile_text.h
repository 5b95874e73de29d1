// The text layer of a machine profile, everything below its statements: the bytes as they
// arrive, in whatever encoding a byte-order mark names, checked as ASCII and bounded in length;
// the lines they make, with LF or CR LF ends; each line cut into its fields up to a comment; and
// a field read as a number. What a line says is the reader's (profile_reader.h).
#ifndef QCPU_PROFILE_PROFILE_TEXT_H_
#define QCPU_PROFILE_PROFILE_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qcpu {

// What is wrong with a profile, and where.
struct ProfileError {
  uint64_t line = 0;    // 1-based line number; 0 for the whole profile
  std::string message;  // for example "cpuid: CPU 9000 is out of range 0..8191"
};

// The longest profile read, 28 MiB: what the recorder writes for the largest machine the format
// names, 8192 processors, with every statement it can write for each (the arithmetic is in
// profile/machine_profile.md). A machine of 32 processors takes some 13 KB, 384 processors some
// 260 KB; anything longer is refused, so that what the reader holds stays bounded whatever it
// is given.
constexpr size_t kMaxProfileBytes = size_t{28} * 1024 * 1024;

// A line that holds a statement, cut into its fields: up to a comment ('#'), separated by blanks
// and tabs. Only the first fields are kept, as many as the longest statement has; the others
// are counted.
class ProfileLine {
 public:
  uint64_t number() const { return number_; }  // 1-based
  size_t size() const { return count_; }       // every field, kept or only counted
  // Field `index`, one of the kept ones.
  const std::string& operator[](size_t index) const { return fields_[index]; }

 private:
  friend class ProfileText;
  uint64_t number_ = 0;
  size_t count_ = 0;
  std::vector<std::string> fields_;  // kept fields; strings of earlier lines reused beyond count_
};

// Takes a profile as it arrives, a piece at a time, and hands each line that holds a statement
// to its sink as soon as the line is complete; blank lines and comments go no further. A
// byte-order mark at the start names the text's encoding: UTF-8 (EF BB BF), or UTF-16
// little-endian (FF FE) or big-endian (FE FF), as Windows editors and PowerShell's ">" save it;
// the text after the mark is read as if it had been saved as ASCII, a code unit split across two
// pieces included. Either way the text must be ASCII, and kMaxProfileBytes counts its characters
// after the mark.
class ProfileText {
 public:
  // Where the lines go. Whatever it throws goes through read() and finish() to their caller,
  // after which the text is read no further.
  class LineSink {
   public:
    virtual void line(const ProfileLine& line) = 0;

   protected:
    ~LineSink() = default;
  };

  // `keptFields`: how many fields of a line are kept, the most that a statement has.
  ProfileText(LineSink& sink, size_t keptFields);

  // Takes the next `size` bytes. False when they are not a profile's text, with error() filled;
  // the rest of the input need not be read.
  bool read(const char* bytes, size_t size);
  // The end of the input: bytes that might have begun a mark, then the last line when the text
  // does not end with a line feed. False as read() is.
  bool finish();
  const ProfileError& error() const { return error_; }
  // The number of the last line read whole, whatever it holds (0 before the first): after
  // finish(), the text's last line, with or without a line feed.
  uint64_t lastLine() const { return lastLine_; }

 private:
  void takeAll(const char* text, size_t size);
  void check(char previous, uint32_t c) const;
  [[noreturn]] void refuseCharacter(char previous, uint32_t c) const;
  void byte(unsigned char b);
  void decide();
  void plain();
  void take(uint32_t c);
  void endLine();
  std::string notAscii(uint32_t c) const;

  // How the text is written, as its first bytes say.
  enum class Encoding { Undecided, Plain, Utf8, Utf16Le, Utf16Be };

  LineSink& sink_;
  size_t keptFields_;
  Encoding encoding_ = Encoding::Undecided;
  std::string start_;  // the first bytes, while they may still be a byte-order mark
  int oddByte_ = -1;   // UTF-16: the first byte of a code unit whose second has not come
  uint64_t line_ = 1;
  uint64_t lastLine_ = 0;
  size_t characters_ = 0;  // of the text, after any mark
  std::string pending_;    // the current line as far as it has come, checked as it comes
  ProfileLine fields_;     // the last complete line, cut into its fields
  ProfileError error_;
};

// Reads an unsigned decimal or 0x/0X hexadecimal number. False when the text is not a number;
// *tooBig when it is one but exceeds 64 bits.
bool parseNumber(const std::string& text, uint64_t* value, bool* tooBig);

}  // namespace qcpu

#endif  // QCPU_PROFILE_PROFILE_TEXT_H_
