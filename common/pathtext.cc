/*
 * Edits and examines C strings that serve as paths and messages. JoinPath assembles its text in a
 * buffer of its own with the help of SqueezeBlanks, and HelpFileFor starts from what FileNamePart
 * finds. IsDiskFile is the one function here that touches the file system.
 */
#include "common/pathtext.h"

#include <cstring>

#include "platform/dos/file.h"

// The local path separator ("\" on OS/2).
static const char kLocalSeparator = '/';

char* SqueezeBlanks(char* text) {
  char* out = text;
  for (const char* in = text; *in; ++in)
    if (*in != ' ') *out++ = *in;
  *out = '\0';
  return text;
}

char* JoinPath(const char* base, const char* tail, char separator, char* result) {
  size_t baseLength = base ? std::strlen(base) : 0;
  size_t tailLength = tail ? std::strlen(tail) : 0;
  // The 2 is for the separator and the terminator; the zero fill terminates the text even when
  // base is null.
  char* work = new char[baseLength + 2 + tailLength]();
  if (base) std::memcpy(work, base, baseLength);
  // Blanks go before the separator test, so "/UPD  " is seen to end in "D" and gains its
  // separator.
  SqueezeBlanks(work);
  size_t length = std::strlen(work);
  if (length > 0 && work[length - 1] != separator) {
    work[length++] = separator;
    work[length] = '\0';
  }
  if (tail) {
    std::memcpy(work + length, tail, tailLength + 1);
    SqueezeBlanks(work);
  }
  if (result == nullptr) return work;
  // result is written only now because it may be base itself, which had to be read first.
  std::memmove(result, work, std::strlen(work) + 1);
  delete[] work;
  return result;
}

const char* FileNamePart(const char* path) {
  if (const char* separator = std::strrchr(path, kLocalSeparator)) return separator + 1;
  if (const char* colon = std::strrchr(path, ':')) return colon + 1;
  return path;
}

char* FileNamePart(char* path) {
  return const_cast<char*>(FileNamePart(static_cast<const char*>(path)));
}

char* HelpFileFor(const char* programPath) {
  const char* name = FileNamePart(programPath);
  size_t length = std::strlen(name);
  // The 5 is ".HLP" plus the terminator, enough even when the name has no period to cut at.
  char* help = new char[length + 5];
  std::memcpy(help, name, length + 1);
  if (char* period = std::strrchr(help, '.')) *period = '\0';
  std::strcat(help, ".HLP");
  return help;
}

BOOL IsDiskFile(const char* path) {
  HFILE file = 0;
  ULONG action = 0;
  if (DosOpen(path, &file, &action, 0, FILE_NORMAL,
              OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
              OPEN_SHARE_DENYNONE | OPEN_ACCESS_READONLY, nullptr) != NO_ERROR)
    return FALSE;
  ULONG type = 0, attributes = 0;
  BOOL result = TRUE;
  // Only the low two bits tell the kind of handle. If the query fails, a file that could be opened
  // still counts as a disk file.
  if (DosQueryHType(file, &type, &attributes) == NO_ERROR) result = (type & 0x03) == HANDTYPE_FILE;
  DosClose(file);
  return result;
}

bool HasControlCharacter(const char* text) {
  // Read as unsigned, a byte such as 0xE9 is not mistaken for a negative value below 0x20.
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c)
    if (*c < 0x20 || *c == 0x7F) return true;
  return false;
}

// Copies format into out (outSize bytes, terminated), putting argument in
// place of each "%s" and "%" in place of "%%"; any other "%" stays as it
// is, so that a text can never read arguments it was not given.
void FormatWithText(const char* format, const char* argument, char* out, size_t outSize) {
  // used stays below outSize, which keeps room for the terminator; outSize must be at least 1.
  size_t used = 0;
  auto put = [&](char c) {
    if (used + 1 < outSize) out[used++] = c;
  };
  for (const char* p = format; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      for (const char* a = argument; *a != '\0'; ++a) put(*a);
      ++p;
    } else if (p[0] == '%' && p[1] == '%') {
      put('%');
      ++p;
    } else {
      put(*p);
    }
  }
  out[used] = '\0';
}
