// The audio service is all in its header: SpeakerOut does the opening and the waiting.
#include "host/sdl/audio.h"
