#include "screens/picture_store.h"

#include <cstring>

#include "data/pictures.h"
#include "data/program_state.h"
#include "data/tunes.h"
#include "gfx/gfx.h"
#include "pc/cga.h"
#include "pc/dos.h"
#include "screens/tune_menu.h"
#include "sound/players.h"
#include "sound/tune_list.h"

namespace cgapiano {

std::uint8_t*& TitleBuffer = program_state.title_buffer;
std::uint8_t*& KeyboardBuffer = program_state.keyboard_buffer;
std::uint8_t*& MenuBuffer = program_state.menu_buffer;
std::uint8_t*& ExitBuffer = program_state.exit_buffer;
std::uint8_t*& SaveUnderBuffer = program_state.save_under_buffer;

namespace {

// A buffer holds the rows in order; video memory holds even rows in one bank, odd in the other.
constexpr std::size_t BANK_OFFSETS[2] = {0, pc::CGA_ODD_BANK};
constexpr std::size_t ROW_BYTES = pc::CGA_BYTES_PER_ROW;

void release(std::uint8_t*& buffer) {
  if (buffer) pc::dos_free(buffer);
  buffer = nullptr;
}

}  // namespace

std::int16_t show_picture(const std::uint8_t* buffer) {
  std::uint8_t* video = pc::cga_memory();
  for (std::size_t k = 0; k < 100; ++k) {
    std::memcpy(video + BANK_OFFSETS[0] + ROW_BYTES * k, buffer + 2 * ROW_BYTES * k, ROW_BYTES);
    std::memcpy(video + BANK_OFFSETS[1] + ROW_BYTES * k, buffer + 2 * ROW_BYTES * k + ROW_BYTES,
                ROW_BYTES);
  }
  return 0;
}

void load_pictures() {
  TitleBuffer = pc::dos_allocate(PICTURE_BUFFER_BYTES);
  KeyboardBuffer = pc::dos_allocate(PICTURE_BUFFER_BYTES);
  MenuBuffer = pc::dos_allocate(PICTURE_BUFFER_BYTES);
  ExitBuffer = pc::dos_allocate(PICTURE_BUFFER_BYTES);
  SaveUnderBuffer = pc::dos_allocate(SAVE_UNDER_BYTES);
  if (!TitleBuffer || !KeyboardBuffer || !MenuBuffer || !ExitBuffer || !SaveUnderBuffer) {
    // Without its pictures the piano cannot run: leave as cleanly as after a Quit.
    free_pictures();
    gfx_set_video_mode(3);
    pc::dos_exit(0);
  }
  decode_rle(TitlePicture, TitleBuffer,
             static_cast<std::int16_t>(picture_length(PictureIndex::Title)));
  decode_rle(KeyboardPicture, KeyboardBuffer,
             static_cast<std::int16_t>(picture_length(PictureIndex::Keyboard)));
  decode_rle(MenuPicture, MenuBuffer,
             static_cast<std::int16_t>(picture_length(PictureIndex::Menu)));
  decode_rle(ExitPicture, ExitBuffer,
             static_cast<std::int16_t>(picture_length(PictureIndex::Exit)));
}

void free_pictures() {
  release(KeyboardBuffer);
  release(TitleBuffer);
  release(MenuBuffer);
  release(ExitBuffer);
  release(SaveUnderBuffer);
}

void show_screen(std::int16_t which) {
  switch (which) {
    case 0:
      load_pictures();
      build_tune_list("SND");
      show_picture(TitleBuffer);
      play_tune_plain(StartupTune);
      show_picture(KeyboardBuffer);
      break;
    case 1:
      show_picture(KeyboardBuffer);
      break;
    case 2:
      show_picture(MenuBuffer);
      fill_menu_page();
      break;
    case 3:
      fill_menu_page();
      break;
    default:
      break;
  }
}

}  // namespace cgapiano
