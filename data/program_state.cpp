#include "data/program_state.h"

namespace cgapiano {

ProgramState program_state;

}  // namespace cgapiano
