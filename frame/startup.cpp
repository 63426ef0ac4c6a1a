#include "frame/startup.h"

#include "data/program_state.h"
#include "data/tunes.h"
#include "frame/main_loop.h"
#include "gfx/gfx.h"
#include "gfx/pointer.h"
#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/mouse.h"
#include "screens/picture_store.h"
#include "screens/tune_menu.h"
#include "sound/key_mapping.h"
#include "sound/players.h"
#include "sound/tune_list.h"

namespace cgapiano {

namespace {

constexpr std::uint8_t MOUSE_INTERRUPT = 0x33;
constexpr std::uint8_t IRET = 0xCF;
constexpr std::uint16_t MONOCHROME_BITS = 0x30;

// The first failing test prints its message; nothing else is changed before the program ends.
bool machine_fits() {
  if ((pc::bios_equipment_list() & MONOCHROME_BITS) == MONOCHROME_BITS) {
    console_printf("%s", MESSAGE_MONOCHROME);
    return false;
  }
  const pc::FarPtr vector = pc::dos_get_vector(MOUSE_INTERRUPT);
  if ((vector.segment == 0 && vector.offset == 0) || pc::peek(vector) == IRET) {
    console_printf("%s", MESSAGE_NO_DRIVER);
    return false;
  }
  pc::MouseRegs reset;
  reset.ax = 0;
  pc::int33(reset);
  if (reset.ax == 0) {
    console_printf("%s", MESSAGE_NO_MOUSE);
    return false;
  }
  return true;
}

void install_pointer() {
  pc::MouseRegs ratio;
  ratio.ax = 15;
  ratio.cx = MICKEYS_X;
  ratio.dx = MICKEYS_Y;
  pc::int33(ratio);
  build_pointer_shape();
  pc::MouseRegs shape;
  shape.ax = 9;
  shape.bx = POINTER_HOT_SPOT_X;
  shape.cx = POINTER_HOT_SPOT_Y;
  shape.es_dx = PointerMasks;
  pc::int33(shape);
}

// What loading the program from disk gives. A host that runs the program more than once in a
// process starts each run from here.
void load_program() {
  program_state = ProgramState{};
}

void shut_down() {
  pointer_hide();
  gfx_set_video_mode(6);
  show_picture(ExitBuffer);
  play_tune_plain(ExitTune);
  gfx_set_video_mode(3);
  free_pictures();
}

}  // namespace

void end_program() {
  pc::dos_exit(0);
}

void piano_main() {
  load_program();
  if (!machine_fits()) end_program();
  gfx_set_video_mode(5);
  install_pointer();
  show_screen(0);
  SavedPointer = {START_POINTER_X, START_POINTER_Y};
  pointer_show_at_saved();
  run_main_loop();
  shut_down();
  end_program();
}

}  // namespace cgapiano
