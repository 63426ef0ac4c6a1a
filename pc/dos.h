// DOS services (int 21h) that the program uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace cgapiano::pc {

struct FarPtr {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
};

// AH=35h: the vector of an interrupt.
FarPtr dos_get_vector(std::uint8_t interrupt);
// One byte of the machine's memory.
std::uint8_t peek(FarPtr address);

// AH=0Bh: is a keystroke waiting?
bool dos_key_waiting();
// AH=08h: read one byte without echo, waiting if none is there. A cursor or function key reads
// as two bytes: 0, then its scan code.
std::uint8_t dos_read_key();

struct DosTime {
  std::uint8_t hours = 0, minutes = 0, seconds = 0, hundredths = 0;
};
// AH=2Ch.
DosTime dos_get_time();

// AH=40h on handle 1: standard output, the machine's console.
void dos_write_stdout(std::string_view bytes);

// AH=4Ch: end the program. Does not return.
[[noreturn]] void dos_exit(std::uint8_t status);

// AH=48h / AH=49h: conventional memory. Returns nullptr when the memory is not there.
std::uint8_t* dos_allocate(std::size_t bytes);
void dos_free(std::uint8_t* block);

// Directory search (AH=4Eh / AH=4Fh) over the current directory.
struct FindData {
  std::uint8_t attribute = 0;
  std::uint32_t size = 0;
  char name[13] = {};  // 8.3 name, upper case, zero-terminated
  // The search's own place, as DOS keeps it in the reserved part of the DTA.
  std::uint32_t next_index = 0;
  char pattern[13] = {};
  std::uint8_t search_attribute = 0;
};
inline constexpr int DOS_NO_MORE_FILES = 18;
inline constexpr int DOS_FILE_NOT_FOUND = 2;
// Returns 0 when a file was found, else a DOS error code.
int dos_find_first(std::string_view pattern, std::uint8_t attribute, FindData& found);
int dos_find_next(FindData& found);

// AH=3Dh (read-only), AH=3Fh, AH=3Eh. Open returns a handle (5 or above) or -(error code);
// read returns the number of bytes read (0 at the end) or -(error code).
int dos_open_read(std::string_view name);
int dos_read(int handle, std::uint8_t* buffer, std::size_t count);
void dos_close(int handle);

}  // namespace cgapiano::pc
