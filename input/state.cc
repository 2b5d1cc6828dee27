#include "input/state.h"

#include "input/key_codes.h"

namespace input {

State::State(EventServices& services)
    : services(services),
      source(services.createSource(kHidSystemState)),
      keyCodes(makeKeyCodes()) {}

}  // namespace input
