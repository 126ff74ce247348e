// Bounded copies and formatting, and the unique-name rule that gives custom-data
// layers names such as "UVMap.001".
#include "support/strings.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Sequence length from the lead byte; stray continuation bytes count as one.
inline size_t utf8_sequence_length(unsigned char lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF8) return 4;
  if (lead < 0xFC) return 5;
  if (lead < 0xFE) return 6;
  return 1;
}

// Bytes of whole sequences of `src` (at most `len` bytes) that fit in `capacity`
// together with a NUL. A sequence cut short by a NUL or by `len` does not count, and
// nothing past either is read.
size_t utf8_fitting_bytes(const char* src, size_t len, size_t capacity) {
  size_t used = 0;
  while (used < len && src[used] != '\0') {
    const size_t k = utf8_sequence_length(static_cast<unsigned char>(src[used]));
    if (capacity - used <= k) break;
    size_t i = 1;
    while (i < k && used + i < len && src[used + i] != '\0') i++;
    if (i < k) break;
    used += k;
  }
  return used;
}

inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

char* string_copy_bounded(char* dst, const char* src, size_t capacity) {
  if (capacity == 0) return dst;
  size_t i = 0;
  for (; i + 1 < capacity && src[i] != '\0'; i++) dst[i] = src[i];
  dst[i] = '\0';
  return dst;
}

int string_vformat(char* buf, size_t capacity, const char* format, va_list args) {
  if (capacity == 0) return vsnprintf(nullptr, 0, format, args);
  const int n = vsnprintf(buf, capacity, format, args);
  if (n < 0 || size_t(n) >= capacity) buf[capacity - 1] = '\0';
  return n;
}

int string_format(char* buf, size_t capacity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = string_vformat(buf, capacity, format, args);
  va_end(args);
  return n;
}

size_t string_copy_utf8(char* dst, const char* src, size_t capacity) {
  if (capacity == 0) return 0;
  const size_t n = utf8_fitting_bytes(src, SIZE_MAX, capacity);
  memcpy(dst, src, n);
  dst[n] = '\0';
  return n;
}

size_t string_length_bounded(const char* s, size_t max) { return strnlen(s, max); }

size_t string_split_name_number(const char* name, char delim, int64_t* r_number) {
  const size_t len = strlen(name);
  *r_number = 0;
  if (len >= 2 && name[len - 1] == delim) return len;
  size_t i = len;
  while (i > 0 && is_ascii_digit(name[i - 1])) i--;
  if (i == 0 || name[i - 1] != delim) return len;
  // The digits' value cut to 32 bits, as the host reads it.
  uint32_t value = 0;
  for (size_t j = i; j < len; j++) value = value * 10u + uint32_t(name[j] - '0');
  const int32_t number = static_cast<int32_t>(value);
  *r_number = number < 0 ? 0 : number;
  return i - 1;
}

bool string_make_unique(StringTakenFn is_taken, void* data, const char* default_name, char delim,
                        char* name, size_t capacity) {
  if (capacity == 0) return false;
  if (name[0] == '\0') string_copy_bounded(name, default_name, capacity);
  if (!is_taken(data, name)) return false;

  int64_t number;
  const size_t base_len = string_split_name_number(name, delim, &number);
  const std::string base(name, base_len);
  std::vector<char> candidate(capacity);
  // Counted in 64 bits so that "a.2147483647" moves on to "a.2147483648".
  for (;;) {
    number++;
    char suffix[16];
    const int slen = snprintf(suffix, sizeof(suffix), "%c%03lld", delim, (long long)number);
    if (capacity > size_t(slen) + 1 && base_len != 0) {
      const size_t cut = utf8_fitting_bytes(base.data(), base_len, capacity - (size_t(slen) + 1));
      memcpy(candidate.data(), base.data(), cut);
      memcpy(candidate.data() + cut, suffix, size_t(slen) + 1);
    }
    else {
      string_copy_bounded(candidate.data(), suffix, capacity);
    }
    if (!is_taken(data, candidate.data())) break;
  }
  string_copy_bounded(name, candidate.data(), capacity);
  return true;
}
